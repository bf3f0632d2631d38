#include "desktop/desktop_menu.hpp"

#include <fmt/format.h>

#include "shell/app_context.hpp"
#include "desktop/desktop_settings.hpp"
#include "desktop/neighbours.hpp"
#include "platform/shell_web.hpp"
#include "velmora/log.hpp"
#include "velmora/support_dir.hpp"

namespace velmora_ui::desktop {

namespace json = velmora::json;
using shell::MenuRef;
using shell::SystemItem;

namespace {

struct ActionItem {
  const char* action;
  const char* label;
  const char* accelerator;  // null: none
};

// The program's own items: "app::" + action, all enabled.
constexpr ActionItem kActions[] = {
    {"settings", "설정…", "CmdOrCtrl+,"},
    {"import-video", "영상 가져오기…", "CmdOrCtrl+O"},
    {"import-package", "패키지 가져오기…", nullptr},
    {"library", "라이브러리", "CmdOrCtrl+1"},
    {"keyboard", "키보드", "CmdOrCtrl+2"},
    {"windows", "창 관리", "CmdOrCtrl+3"},
    {"add", "배경 추가", "CmdOrCtrl+N"},
    {"refresh", "새로고침", "CmdOrCtrl+R"},
    {"toggle-playback", "재생 / 일시정지", "CmdOrCtrl+Shift+P"},
};

MenuRef action_item(std::string_view action) {
  for (const auto& a : kActions)
    if (action == a.action)
      return shell::menu_item(std::string(kMenuIdPrefix) + a.action, a.label, true,
                              a.accelerator ? std::optional<std::string>(a.accelerator) : std::nullopt);
  return nullptr;
}

// The action of one of the program's own menu identifiers.
std::optional<std::string_view> action_of(std::string_view id) {
  if (!id.starts_with(kMenuIdPrefix)) return std::nullopt;
  std::string_view action = id.substr(std::string_view(kMenuIdPrefix).size());
  for (const auto& a : kActions)
    if (action == a.action) return action;
  return std::nullopt;
}

void on_app_menu(shell::App& app, const std::string& id) {
  auto action = action_of(id);
  if (!action) return;
  if (auto st = app_menu::dispatch_action(app, *action); !st)
    velmora::log::warn(kMenuLogTarget, fmt::format(kMenuFailedFormat, *action, st.error()));
}

void on_tray(shell::App& app, const std::string& id) {
  if (id == kTrayOpenId) {
    if (auto w = app.window(app_context::kMainWindow)) {
      w->show();
      w->focus();
    }
  } else if (id == kTrayQuitId) {
    app.exit(0);
  } else if (id == kTrayKeyboardId) {
    // Not awaited: it talks to the keyboard remapper's process.
    (void)app.pool().submit([&app] { neighbours().keyboard_toggle_from_tray(app); });
  }
}

bool is_true(const json::Value* v) { return v && v->is_bool() && v->as_bool(); }

}  // namespace

namespace app_menu {

std::vector<MenuRef> build() {
  using shell::separator;
  using shell::submenu;
  using shell::system_item;
  return {
      submenu("Velmora",
              {system_item(SystemItem::about, "Velmora에 관하여", shell::AboutInfo{"Velmora", app_context::kVersion}),
               separator(), action_item("settings"), separator(), system_item(SystemItem::services, "서비스"),
               separator(), system_item(SystemItem::hide, "Velmora 가리기"),
               system_item(SystemItem::hide_others, "기타 가리기"), system_item(SystemItem::show_all, "모두 보기"),
               separator(), system_item(SystemItem::quit, "Velmora 종료")}),
      submenu("파일", {action_item("import-video"), action_item("import-package"), separator(),
                       system_item(SystemItem::close_window, "창 닫기")}),
      submenu("편집", {system_item(SystemItem::undo, "실행 취소"), system_item(SystemItem::redo, "다시 실행"),
                       separator(), system_item(SystemItem::cut, "오려두기"), system_item(SystemItem::copy, "복사하기"),
                       system_item(SystemItem::paste, "붙여넣기"), system_item(SystemItem::select_all, "전체 선택")}),
      submenu("배경", {action_item("library"), action_item("add"), action_item("refresh"), separator(),
                       action_item("toggle-playback")}),
      submenu("윈도우",
              {action_item("keyboard"), action_item("windows"), separator(), system_item(SystemItem::minimize, "최소화"),
               system_item(SystemItem::zoom, "확대 / 축소"), system_item(SystemItem::fullscreen, "전체 화면 전환")},
              true, shell::kWindowMenuId),
  };
}

void setup(shell::App& app) {
  app.set_menu(build());
  app.on_menu_event(on_app_menu);
}

velmora::Status dispatch_action(shell::App& app, std::string_view action) {
  auto w = app.window(app_context::kMainWindow);
  if (!w) return {};
  w->show();
  w->unminimize();
  w->focus();
  return app.emit_to(app_context::kMainWindow, kMenuEvent, shell::json_quote(action));
}

}  // namespace app_menu

velmora::Status setup(shell::App& app, const DesktopOptions& options) {
  app_menu::setup(app);

  auto keyboard_item = shell::menu_item(kTrayKeyboardId, kKeyboardPreparingLabel, false);
  std::vector<MenuRef> tray_menu = {shell::menu_item(kTrayOpenId, "Velmora 열기"), keyboard_item, shell::separator(),
                                    shell::menu_item(kTrayQuitId, "Velmora 종료")};
  const auto& icon = app.context().default_window_icon;
  if (icon.empty()) return velmora::fail(kNoIconText);
  shell::TrayConfig tray;
  tray.id = kTrayId;
  tray.tooltip = kTrayTooltip;
  tray.menu = std::move(tray_menu);
  tray.icon_rgba = icon;
  tray.icon_as_template = false;
  tray.menu_on_left_click = true;
  app.add_tray(std::move(tray), on_tray);
  app.manage(std::make_shared<KeyboardTray>(KeyboardTray{keyboard_item}));

  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  if (auto st = apply_settings(app, read_settings_at(*root)); !st) return st;
  return start_helpers(app, options.helpers);
}

void reopen(shell::App& app) {
  auto w = app.window(app_context::kMainWindow);
  if (!w) return;
  w->show();
  w->unminimize();
  w->focus();
}

std::string keyboard_label(const json::Value& doc) {
  const json::Value* status = doc.is_object() ? doc.find("status") : nullptr;
  if (status && !status->is_object()) status = nullptr;
  if (status && is_true(status->find("enabled"))) return kKeyboardPauseLabel;
  const json::Value* state = status ? status->find("state") : nullptr;
  if (doc.is_object() && is_true(doc.find("ok")) && state && state->is_string() && state->as_string() == "paused")
    return kKeyboardStartLabel;
  return kKeyboardCheckLabel;
}

void update_keyboard_tray(shell::App& app, const json::Value& status) {
  auto tray = app.try_state<KeyboardTray>();
  if (!tray) return;
  std::string label = keyboard_label(status);
  // run_on_main runs at once when the caller is the main thread itself (the
  // keyboard's setup failure is reported from there), instead of waiting on
  // itself.
  (void)app.run_on_main([&] { tray->item->set_text(label); });
  tray->item->set_enabled(true);
}

}  // namespace velmora_ui::desktop
