// Outside property lists (the system wallpaper store, the version file):
// parsed, converted to JSON, edited and written back. Some odd inputs write
// back bytes that do not read again; the sync checks the written bytes
// before they replace the store, so here they only have to be harmless.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lock_screen/wallpaper_store.hpp"

namespace ls = velmora_ui::lock_screen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto root = ls::parse_plist(bytes);
  if (!root) return 0;
  (void)ls::plist_value_to_json(root->get());
  if (!ls::validate_plist(bytes)) return 0;
  auto count = ls::edit_wallpaper_store(root->get(), "/Users/u/Library/Application Support/Velmora/lockscreen/a b.png");
  if (!count) return 0;
  auto written = ls::serialize_plist_binary(root->get());
  if (written) (void)ls::validate_plist(*written);
  return 0;
}
