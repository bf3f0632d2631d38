#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Lossy decoding always yields valid text, and leaves valid text unchanged.
  const std::string out = velmora::utf8::lossy(in);
  if (!velmora::utf8::valid(out)) std::abort();
  if (velmora::utf8::valid(in) && out != in) std::abort();
  return 0;
}
