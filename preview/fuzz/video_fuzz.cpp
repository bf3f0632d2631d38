// Feeds arbitrary bytes through the whole preview path, from the container
// probe to the PNG, from memory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "thumbnail.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)velmora::preview::previewPng(
      velmora::preview::MediaSource::memory(std::span<const uint8_t>(data, size)));
  return 0;
}
