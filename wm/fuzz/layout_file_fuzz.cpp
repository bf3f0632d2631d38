// layout.ron from anywhere (hand-edited, truncated, chosen by the user): read
// or refused with a message, never a crash or a hang. A file that reads is
// used the way the window manager uses it first (its windows' places, a
// window removed everywhere), and what it writes reads back to a text of the
// same length (hash maps inside layout systems may change their order).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "layout_engine/persistence/layout_file.hpp"
#include "velmora/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarn_wm::layout;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!velmora::utf8::valid(text)) return 0;
  auto read = persistence::read_layout_text(text);
  if (!read) return 0;
  LayoutEngine& engine = read->first;
  const std::string written = engine.serialize_to_string();
  auto again = persistence::read_layout_text(written);
  if (!again || again->first.serialize_to_string() != written) std::abort();
  for (const auto& [window, fingerprint] : engine.restore_state.persisted_windows) {
    (void)engine.window_placements(window);
    engine.remove_window_from_all_systems(window);
  }
  return 0;
}
