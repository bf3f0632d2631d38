// Image bytes from outside (artwork, icons) through the one decoder.
#include <cstddef>
#include <cstdint>

#include "platform/image_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = velmora::platform::decodeImage({data, size});
  if (image && image->rgba.size() != static_cast<size_t>(image->width) * image->height * 4) __builtin_trap();
  return 0;
}
