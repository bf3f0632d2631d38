#pragma once
// The key equivalents the status menu shows beside its items, taken from the
// configuration's key bindings: the first binding of a command wins, and a
// key without a one-character equivalent (Return, Tab, Space, F-keys…) shows
// none.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/config.hpp"
#include "platform/ui/menu.hpp"

namespace quarn_wm::ui::menu_bar {

using KeyBindings = std::vector<std::pair<config::Hotkey, config::WmCommand>>;

struct MenuHotkeys {
  std::optional<config::Hotkey> tiling, next_workspace, prev_workspace, reload_config, quit;
  std::map<std::uint64_t, config::Hotkey> by_index;
  std::map<std::string, config::Hotkey> by_name;

  static MenuHotkeys collect(const KeyBindings& keys);
  // The index's hotkey, else the name's, else none.
  std::optional<config::Hotkey> for_workspace(std::uint64_t index, const std::string& name) const;
};

// The one-character equivalent of a key code (0 "a", 1 "s", …); none for keys
// without one.
std::optional<std::string> key_equivalent_character(std::uint8_t key_code);
// The toolkit's modifier mask for a hotkey's modifiers (either side counts).
std::uint64_t key_equivalent_modifier_mask(const sys::hotkey::Modifiers& modifiers);
// Sets the item's key equivalent and mask from the hotkey (empty and 0 without one).
void set_key_equivalent(velmora::ui::MenuItem& item, const std::optional<config::Hotkey>& hotkey);

}  // namespace quarn_wm::ui::menu_bar
