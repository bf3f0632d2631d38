#include "velmora/not_available.hpp"

#include <cstdio>
#include <cstdlib>

namespace velmora {

void exit_not_available(const char* program) {
  std::fprintf(stderr, "%s: not available yet\n", program);
  std::fflush(stderr);
  std::exit(kNotAvailableExit);
}

}  // namespace velmora
