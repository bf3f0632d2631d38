// The toolkit's control commands beside snapshot and views: drag,
// set_appearance, set_reduce_motion, set_default, click_menu_item,
// menu_items and script_panel.
#include <fmt/format.h>

#include "platform/desktop_control.hpp"
#include "platform/desktop_settings.hpp"
#include "platform/ui/drag.hpp"
#include "platform/ui/menu.hpp"
#include "ui_main.hpp"

namespace velmora::ui::detail {

namespace {

using platform::DesktopSettings;

Result<json::Object> setAppearanceCommand(const json::Object& command) {
  const json::Value* v = command.find("appearance");
  if (!v || !v->is_string() || (v->as_string() != "light" && v->as_string() != "dark"))
    return fail("\"appearance\" must be \"light\" or \"dark\"");
  bool dark = v->as_string() == "dark";
  DesktopSettings::shared().setDark(dark);
  // Answered once the application has applied it.
  return onMainLoop([] { return Result<json::Object>(json::Object{}); });
}

Result<json::Object> setReduceMotionCommand(const json::Object& command) {
  const json::Value* v = command.find("on");
  if (!v || !v->is_bool()) return fail("\"on\" must be a boolean");
  DesktopSettings::shared().setReduceMotion(v->as_bool());
  return onMainLoop([] { return Result<json::Object>(json::Object{}); });
}

Result<json::Object> setDefaultCommand(const json::Object& command) {
  platform::keepUserDefaultsInPropertyLists();
  const json::Value* key = command.find("key");
  if (!key || !key->is_string() || key->as_string().empty()) return fail("\"key\" must be a non-empty text");
  const json::Value* value = command.find("value");
  if (!value) return fail("\"value\" is missing (null removes the key)");
  if (value->is_null()) {
    DesktopSettings::shared().setDefault(key->as_string(), std::nullopt);
    return json::Object{};
  }
  auto v = platform::defaultFromJson(*value, "value");
  if (!v) return std::unexpected(v.error());
  DesktopSettings::shared().setDefault(key->as_string(), std::move(*v));
  return json::Object{};
}

}  // namespace

void addToolkitCommands(platform::DesktopControl& control) {
  control.add_command("drag", dragCommand);
  control.add_command("set_appearance", setAppearanceCommand);
  control.add_command("set_reduce_motion", setReduceMotionCommand);
  control.add_command("set_default", setDefaultCommand);
  control.add_command("click_menu_item", clickMenuItemCommand);
  control.add_command("menu_items", menuItemsCommand);
  control.add_command("script_panel", scriptPanelCommand);
}

}  // namespace velmora::ui::detail
