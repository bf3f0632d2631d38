// Outside registry index documents: read as a list of entries, and every
// list read written back and read again to the same list.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "imports/wallpaper_registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entries = velmora_ui::read_registry_index(text);
  if (!entries) return 0;
  auto written = velmora::serde::to_json_text(*entries);
  if (!written) abort();
  auto again = velmora_ui::read_registry_index(*written);
  if (!again || *again != *entries) abort();
  return 0;
}
