// The control socket's menu click: a command of the simulated desktop's
// socket that needs the shell's application, kept with the shell so a
// program that only drives the desktop does not link the shell.
#include <fmt/format.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop_control.hpp"
#include "platform/shell.hpp"
#include "velmora/json.hpp"

namespace velmora::platform {

namespace {

// How long a menu click waits for the application's main thread: only an
// application that is ending and no longer runs its queue takes this long.
constexpr auto kMainThreadWait = std::chrono::seconds(10);

}  // namespace

DesktopControl::Command DesktopControl::menu_click(shell::App& app) {
  return [&app](const json::Object& o) -> Result<json::Object> {
    const json::Value* item = o.find("item");
    const json::Value* tray = o.find("tray");
    if (!item || !item->is_string()) return fail("item: expected a string");
    if (tray && !tray->is_string()) return fail("tray: expected a string");
    std::string id = item->as_string();
    std::optional<std::string> tray_id;
    if (tray) tray_id = tray->as_string();
    auto done = std::make_shared<std::promise<bool>>();
    auto clicked = done->get_future();
    bool queued = app.post_main([&app, done, id, tray_id] {
      done->set_value(tray_id ? app.click_tray_item(*tray_id, id) : app.click_menu_item(id));
    });
    if (!queued) return fail(shell::App::kEndedText);
    if (clicked.wait_for(kMainThreadWait) != std::future_status::ready)
      return fail("the application's main thread did not answer");
    bool found = false;
    try {
      found = clicked.get();
    } catch (const std::future_error&) {
      return fail(shell::App::kEndedText);  // dropped by an application that ended
    }
    if (!found)
      return fail(tray_id ? fmt::format("no enabled item \"{}\" in tray \"{}\"", id, *tray_id)
                          : fmt::format("no enabled menu item \"{}\"", id));
    return json::Object{};
  };
}

}  // namespace velmora::platform
