#pragma once
// The inbox messages of the menu-bar and stack-line overlays that the
// reactor sends, reduced to what the reactor sends so far: a copy of the
// configuration in force. The overlays grow their state updates.
#include <variant>

#include "common/config.hpp"

namespace quarn_wm::ui {

namespace menu_bar {
struct ConfigUpdated {
  config::Config config;
};
using Event = std::variant<ConfigUpdated>;
}  // namespace menu_bar

namespace stack_line {
struct ConfigUpdated {
  config::Config config;
};
using Event = std::variant<ConfigUpdated>;
}  // namespace stack_line

// The drop-preview overlay window; the overlays define it.
class DragPreview;

}  // namespace quarn_wm::ui
