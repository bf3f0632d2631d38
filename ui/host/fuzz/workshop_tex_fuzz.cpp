// Outside TEX textures through the decoder, and the same bytes as raw pixel
// data of a small picture whose format and size the first bytes choose.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "workshop/workshop_tex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);

  if (auto tex = velmora_ui::decode_tex(bytes)) {
    if (tex->frames.size() > velmora_ui::kTexSpriteFramesMax) abort();
    if (tex->data.empty()) abort();
  }

  if (size >= 3) {
    static constexpr uint32_t kFormats[] = {0, 4, 6, 7, 8, 9, 5};
    const uint32_t format = kFormats[data[0] % 7];
    const uint32_t width = data[1] % 40, height = data[2] % 40;
    if (auto rgba = velmora_ui::decode_raw_texture(format, width, height, bytes.subspan(3)))
      if (rgba->size() != size_t(width) * height * 4) abort();
  }
  velmora_ui::sniff_container_kind(bytes);
  return 0;
}
