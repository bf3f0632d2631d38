#include <string>
#include <vector>

#include "run_modes.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return velmora::keyboard::runMain(arguments);
}
