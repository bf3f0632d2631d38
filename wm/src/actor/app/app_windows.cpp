// Which of an application's accessibility windows the actor manages, how it
// describes them, and how accessibility notifications become reactor events.
#include <fmt/format.h>

#include <algorithm>

#include "actor/app/app_platform.hpp"
#include "actor/app/app_state.hpp"
#include "sys/event.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::actor::app {

namespace log = velmora::log;
using velmora::platform::AxElement;
using velmora::platform::AxErrorValue;
using velmora::platform::AxValue;
using velmora::platform::Rect;

namespace {

constexpr std::string_view kNames[] = {
    "", "AXApplicationActivated", "AXApplicationDeactivated", "AXApplicationHidden", "AXApplicationShown",
    "AXMainWindowChanged", "AXWindowCreated", "AXMenuOpened", "AXMenuClosed", "AXUIElementDestroyed",
    "AXWindowMoved", "AXWindowResized", "AXWindowMiniaturized", "AXWindowDeminiaturized", "AXTitleChanged",
};

constexpr AxNotificationKind kWindowNotifications[] = {
    AxNotificationKind::UIElementDestroyed, AxNotificationKind::WindowMoved, AxNotificationKind::WindowResized,
    AxNotificationKind::WindowMiniaturized, AxNotificationKind::WindowDeminiaturized,
};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string optional_debug(const std::optional<std::string>& s) {
  return s ? fmt::format("Some(\"{}\")", *s) : "None";
}


// The parent window number of a window (0: none), or none when the
// iterator cannot be made.
std::optional<uint32_t> parent_of(uint32_t wsid) {
  const WindowServerId ids[] = {WindowServerId{wsid}};
  auto it = sys::window_server::WindowIterator::create(ids);
  if (!it || !it->advance()) return std::nullopt;
  return it->current().parentId;
}

bool is_root_window(std::optional<WindowServerId> wsid) {
  if (!wsid) return true;
  auto parent = parent_of(wsid->value);
  return !parent || *parent == 0;
}

// The value of a batch entry, or the error it stands for.
AxResult<AxValue> entry(const AxValue& v) {
  if (const auto* err = v.get<AxErrorValue>()) return std::unexpected(Error::ax(err->code));
  if (v.empty()) return std::unexpected(Error::not_found());
  return v;
}

template <class T>
AxResult<T> typed(const AxResult<AxValue>& v) {
  if (!v) return std::unexpected(v.error());
  if (const T* t = v->get<T>()) return *t;
  return std::unexpected(Error::ax(sys::axuielement::kAXErrorFailure));
}

}  // namespace

std::string_view notification_name(AxNotificationKind kind) { return kNames[size_t(kind)]; }

std::optional<AxNotification> decode_notification(int32_t pid, AXUIElement element, uint64_t data) {
  const uint64_t code = data & 0xFF;
  if (code < 1 || code > 14) return std::nullopt;
  const auto idx = uint32_t(data >> 8);
  std::optional<WindowId> wid;
  if (idx != 0) wid = WindowId{pid, idx};
  return AxNotification{std::move(element), AxNotificationKind(code), wid};
}

uint32_t State::next_counter_index() {
  // Counter indices live above the window-server numbers; never 0.
  if (last_window_idx_ < kFirstCounterIndex - 1) last_window_idx_ = kFirstCounterIndex - 1;
  return ++last_window_idx_;
}

MouseState State::mouse_state() const {
  return sys::event::get_mouse_state() == sys::event::MouseState::Down ? MouseState::Down : MouseState::Up;
}

std::optional<WindowServerInfo> State::query_one(std::optional<WindowServerId> wsid) const {
  if (!wsid) return std::nullopt;
  return sys::window_server::get_window(*wsid);
}

AxResult<WindowInfo> State::window_info_from_ax(const AXUIElement& element, SnapshotEntry& snapshot,
                                                WsidCache& hint) {
  AxResult<Rect> frame = std::unexpected(Error::not_found());
  AxResult<std::string> role = std::unexpected(Error::not_found()), subrole = std::unexpected(Error::not_found());
  bool minimized = false;
  std::string title;
  auto batch = element.copy_multiple(sys::axuielement::window_info_attribute_names(), false);
  const bool fallback =
      (!batch && (batch.error().is_ax(kAXErrorNotImplemented) || batch.error().is_ax(-25205) ||
                  batch.error().is_ax(kAXErrorIllegalArgument))) ||
      (batch && batch->size() != 5);
  if (!batch && !fallback) return std::unexpected(batch.error());
  if (!fallback) {
    const auto& v = *batch;
    frame = typed<Rect>(entry(v[0]));
    role = typed<std::string>(entry(v[1]));
    subrole = typed<std::string>(entry(v[2]));
    if (const bool* b = v[3].get<bool>()) minimized = *b;
    if (const std::string* t = v[4].get<std::string>()) title = *t;
  } else {
    frame = element.frame();
    role = element.role();
    subrole = element.subrole();
    minimized = element.bool_attribute("AXMinimized").value_or(false);
    title = element.title().value_or("");
  }
  if (!frame) return std::unexpected(frame.error());
  if (!role) return std::unexpected(role.error());
  if (!subrole) return std::unexpected(subrole.error());

  WindowInfo info;
  info.frame = *frame;
  info.ax_role = *role;
  info.ax_subrole = *subrole;
  // While the application is hidden its windows count as minimised, as the
  // hide reported them: their own flag still reads false, and a description
  // saying so would put them back into the tiling while nobody sees them.
  info.is_minimized = minimized || is_hidden_;
  info.title = std::move(title);
  info.is_standard = *role == "AXWindow" && *subrole == "AXStandardWindow";

  std::optional<uint32_t> number;
  if (snapshot && *snapshot) number = (*snapshot)->id.value;
  if (!number && hint) number = *hint;
  if (!number)
    if (auto n = element.window_id()) number = *n;
  if (number && *number == 0) number.reset();
  if (number) {
    hint = *number;
    info.sys_id = WindowServerId{*number};
  }
  info.is_resizable = element.is_settable("AXSize").value_or(true);

  if (*role == "AXWindow") {
    if (!(snapshot && *snapshot) && info.sys_id) snapshot = SnapshotEntry(query_one(info.sys_id));
    if (snapshot && *snapshot) {
      const WindowServerInfo& record = **snapshot;
      if (auto bundle = app_bundle_info(record.pid)) {
        info.bundle_id = bundle->bundle_id;
        info.path = bundle->url;
      }
      if (record.min_frame.width > 0 || record.min_frame.height > 0) info.min_size = record.min_frame;
      if (record.max_frame.width > 0 || record.max_frame.height > 0) info.max_size = record.max_frame;
    }
  }
  info.is_root = is_root_window(info.sys_id);
  return info;
}

void State::apply_fixups(const AXUIElement& element, WindowInfo& info) const {
  if (bundle_id_ == "com.googlecode.iterm2" || bundle_id_ == "com.apple.TextInputUI.xpc.CursorUIViewService") {
    auto title_element = element.attribute("AXTitleUIElement");
    if (!title_element && !title_element.error().is_ax(sys::axuielement::kAXErrorNoValue) &&
        !title_element.error().is_not_found())
      info.is_standard = false;
  }
  if (!info.sys_id) {
    info.is_root = true;
    return;
  }
  info.is_root = is_root_window(info.sys_id);
  if (bundle_id_ == "com.google.Chrome" && !info.is_standard && !info.is_resizable) {
    log::trace(kLogTarget, "Ignoring Chrome non-standard non-resizable window by marking it non-root",
               {{"wsid", std::to_string(info.sys_id->value)},
                {"title", info.title},
                {"role", optional_debug(info.ax_role)},
                {"subrole", optional_debug(info.ax_subrole)}});
    info.is_root = false;
    return;
  }
  if (!info.is_root && !info.is_standard) {
    auto parent = parent_of(info.sys_id->value);
    std::optional<WindowServerInfo> record;
    if (parent && *parent != 0) record = sys::window_server::get_window(WindowServerId{*parent});
    if (!record || record->frame.width <= 1 || record->frame.height <= 1) info.is_root = true;
  }
}

bool State::is_ignored_window(const AXUIElement& element, const WindowInfo& info) const {
  bool widget = false;
  if (info.bundle_id) {
    const std::string b = ascii_lower(*info.bundle_id);
    widget = b.ends_with(".widget") || b.find(".widget.") != std::string::npos;
  }
  bool extension = false;
  if (info.path && velmora::utf8::valid(*info.path)) {
    const std::string p = ascii_lower(*info.path);
    extension = p.find(".appex/") != std::string::npos || p.ends_with(".appex");
  }
  if (widget || extension) {
    log::trace(kLogTarget, "Ignoring widget/app-extension window",
               {{"bundle_id", optional_debug(info.bundle_id)},
                {"path", info.path ? optional_debug(velmora::utf8::lossy(*info.path)) : "None"}});
    return true;
  }
  if (!info.ax_role) return false;
  const std::string& role = *info.ax_role;
  bool ignored = role == "AXMenu" || role == "AXMenuItem" || role == "AXPopover";
  if (!ignored && role == "AXWindow" && info.ax_subrole == "AXDialog") {
    if (auto children = element.elements_attribute("AXChildren"))
      ignored = std::any_of(children->begin(), children->end(),
                            [](const AXUIElement& c) { return c.role().value_or("") == "AXMenu"; });
  }
  if (ignored)
    log::trace(kLogTarget, "Ignoring non-standard AX window",
               {{"role", optional_debug(info.ax_role)}, {"subrole", optional_debug(info.ax_subrole)}});
  return ignored;
}

std::optional<Admitted> State::register_window(const AXUIElement& element, SnapshotEntry snapshot, WsidCache& hint) {
  auto described = window_info_from_ax(element, snapshot, hint);
  if (!described) return std::nullopt;
  WindowInfo info = std::move(*described);
  std::optional<WindowServerInfo> record = snapshot ? *snapshot : std::nullopt;
  if (info.sys_id && !record && !info.is_minimized) {
    log::trace(kLogTarget, "Ignoring AX window without a visible CG window",
               {{"pid", std::to_string(pid_)}, {"sys_id", std::to_string(info.sys_id->value)}});
    return std::nullopt;
  }
  if (is_ignored_window(element, info)) return std::nullopt;
  apply_fixups(element, info);

  std::optional<uint32_t> number;
  if (record) number = record->id.value;
  if (!number) number = hint;
  if (!number) {
    auto asked = element.window_id();
    if (asked && *asked != 0)
      number = *asked;
    else
      log::info(kLogTarget, fmt::format("Could not get window server id for {}: {}", element.debug_text(),
                                        asked ? "0" : error_debug(asked.error())));
  }
  if (number && *number == 0) number.reset();
  const WindowId wid{pid_, number ? *number : next_counter_index()};
  if (windows_.count(wid)) {
    log::trace(kLogTarget, "Window already registered; skipping duplicate", {{"wid", wid_text(wid)}});
    return std::nullopt;
  }
  const bool registered = watch_window(element, wid.idx);
  TransactionId last_txid = 0;
  if (tx_store_ && number)
    if (auto rec = tx_store_->get(WindowServerId{*number})) last_txid = rec->txid;
  AppWindowState w;
  w.element = element;
  w.title = info.title;
  if (number) w.window_server_id = WindowServerId{*number};
  w.last_txid = last_txid;
  w.is_registered = registered;
  w.hidden_with_app = is_hidden_;
  windows_.emplace(wid, std::move(w));
  window_ids_.insert_or_assign(element, wid);
  if (is_hidden_) send_event(Event::WindowMinimized{wid});
  return Admitted{wid, std::move(info), std::move(record)};
}

bool State::watch_window(const AXUIElement& element, uint32_t idx) {
  bool all = true;
  for (AxNotificationKind kind : kWindowNotifications) {
    auto added = observer_.add_notification_with_data(element, notification_name(kind), registration_data(kind, idx));
    if (added || added.error().is_ax(kAXErrorNotificationAlreadyRegistered)) continue;
    log::trace(kLogTarget, fmt::format("Watching failed with error {} on window {}", error_debug(added.error()),
                                       element.debug_text()));
    all = false;
  }
  return all;
}

void State::unwatch_superseded_element(const AXUIElement& element) {
  for (AxNotificationKind kind : kWindowNotifications)
    if (int32_t code = observer_.remove_notification(element, notification_name(kind)))
      log::trace(kLogTarget, "Could not remove notification from superseded AX element",
                 {{"elem", element.debug_text()},
                  {"notif", std::string(notification_name(kind))},
                  {"err", error_debug(Error::ax(code))}});
}

void State::unwatch_frame_changes(const AXUIElement& element) {
  for (AxNotificationKind kind : {AxNotificationKind::WindowMoved, AxNotificationKind::WindowResized})
    if (int32_t code = observer_.remove_notification(element, notification_name(kind)))
      log::debug(kLogTarget, fmt::format("Removing notification failed with error {}", error_debug(Error::ax(code))),
                 {{"notif", std::string(notification_name(kind))}, {"elem", element.debug_text()}});
}

std::map<uint32_t, WindowServerInfo> State::visible_windows_snapshot(
    std::vector<std::pair<AXUIElement, WsidCache>>& elements) {
  std::vector<WindowServerId> ids;
  for (auto& [element, cache] : elements) {
    if (!cache)
      if (auto n = element.window_id(); n && *n != 0) cache = *n;
    if (cache) ids.push_back(WindowServerId{*cache});
  }
  std::map<uint32_t, WindowServerInfo> out;
  if (ids.empty()) return out;
  for (auto& record : sys::window_server::get_windows(ids)) {
    if (sys::window_server::window_ordered_in(record.id) == std::optional<bool>(false)) {
      log::trace(kLogTarget, "Ignoring AX window whose WindowServer peer is explicitly ordered out",
                 {{"pid", std::to_string(pid_)}, {"wsid", std::to_string(record.id.value)}});
      continue;
    }
    out.emplace(record.id.value, record);
  }
  return out;
}

std::optional<WindowId> State::window_id_for_element(const AXUIElement& element, WsidCache& cache) {
  if (!cache)
    if (auto n = element.window_id(); n && *n != 0) cache = *n;
  if (cache)
    if (WindowId wid{pid_, *cache}; windows_.count(wid)) return wid;
  if (auto it = window_ids_.find(element); it != window_ids_.end()) return it->second;
  return std::nullopt;
}

std::optional<AppWindowState> State::remove_window(WindowId wid) {
  auto it = windows_.find(wid);
  if (it == windows_.end()) return std::nullopt;
  AppWindowState removed = std::move(it->second);
  windows_.erase(it);
  window_ids_.erase(removed.element);
  // A window that has gone keeps no subscription (nor its element) alive.
  observer_.remove_element(removed.element);
  if (removed.animating) enhanced_ui_.release(app_);
  return removed;
}

void State::send_window_created(const Admitted& admitted) {
  std::optional<WindowServerInfo> record = admitted.record;
  if (!record && admitted.info.sys_id) record = query_one(admitted.info.sys_id);
  send_event(Event::WindowCreated{admitted.wid, admitted.info, record, mouse_state()});
}

std::optional<WindowId> State::on_main_window_changed(std::optional<WindowId> hint, bool admit_new) {
  auto value = trace("main_window", app_, [&] { return app_.attribute("AXMainWindow"); });
  AxResult<AXUIElement> main = std::unexpected(Error::ax(sys::axuielement::kAXErrorFailure));
  if (!value) {
    main = std::unexpected(value.error());
  } else if (const auto* e = value->get<AxElement>()) {
    main = AXUIElement(*e);
  }
  if (!main) {
    if (windows_.empty())
      log::trace(kLogTarget, fmt::format("Failed to read main window (no windows): {}", error_debug(main.error())));
    else
      log::warn(kLogTarget, fmt::format("Failed to read main window: {}", error_debug(main.error())));
    return std::nullopt;
  }
  WsidCache cache;
  std::optional<WindowId> wid = window_id_for_element(*main, cache);
  if (!wid) {
    if (!admit_new) {
      log::info(kLogTarget, "Got MainWindowChanged on unknown window; clearing main window",
                {{"self.pid", std::to_string(pid_)}});
      if (main_window_) {
        main_window_.reset();
        send_event(Event::ApplicationMainWindowChanged{pid_, std::nullopt, Quiet::No});
      }
      return std::nullopt;
    }
    auto admitted = register_window(*main, std::nullopt, cache);
    if (!admitted) {
      log::debug(kLogTarget, "Got MainWindowChanged on unknown window", {{"self.pid", std::to_string(pid_)}});
      return std::nullopt;
    }
    send_window_created(*admitted);
    wid = admitted->wid;
  }
  if (wid != main_window_) {
    main_window_ = wid;
    send_event(Event::ApplicationMainWindowChanged{pid_, wid, hint == wid ? Quiet::Yes : Quiet::No});
  }
  return wid;
}

std::pair<Quiet, std::optional<WindowId>> State::take_pending_activation() {
  if (!pending_activation_) {
    log::trace(kLogTarget, "by user");
    return {Quiet::No, std::nullopt};
  }
  PendingActivation pending = std::move(*pending_activation_);
  pending_activation_.reset();
  pending.done.fire();
  if (clock_->monotonic() - pending.started < std::chrono::seconds(1)) {
    log::trace(kLogTarget, "by us");
    return {pending.quiet, pending.expected_window};
  }
  log::trace(kLogTarget, "by user");
  return {Quiet::No, std::nullopt};
}

AxResult<std::optional<CGRect>> State::handle_ax_result(WindowId wid, AxResult<CGRect> result) {
  if (result) return std::optional<CGRect>(*result);
  const Error& e = result.error();
  if (e.is_not_found()) return std::optional<CGRect>();
  if (e.is_ax(kAXErrorCannotComplete)) {
    log::trace(kLogTarget, "AX request returned CannotComplete; leaving window registered", {{"wid", wid_text(wid)}});
    return std::optional<CGRect>();
  }
  if (e.is_ax(kAXErrorInvalidUIElement)) {
    if (remove_window(wid)) {
      send_event(Event::WindowInvalidated{wid, WindowInvalidationSource::InvalidUiElement});
      on_main_window_changed(std::nullopt, false);
    }
    return std::optional<CGRect>();
  }
  return std::unexpected(e);
}

void State::handle_frame_notification(WindowId wid, AxNotificationKind kind, AppWindowState& w) {
  const std::string notif(notification_name(kind));
  const MouseState mouse = mouse_state();
  if (w.animating) {
    log::trace(kLogTarget, "Ignoring notification during animation", {{"wid", wid_text(wid)}, {"notif", notif}});
    return;
  }
  if (mouse == MouseState::Down && w.interactive_write) {
    log::trace(kLogTarget, "Ignoring interactive frame notification", {{"wid", wid_text(wid)}, {"notif", notif}});
    return;
  }
  w.interactive_write = false;
  auto frame = w.element.frame();
  if (!frame) {
    const Error& e = frame.error();
    if (e.is_ax(kAXErrorInvalidUIElement))
      log::trace(kLogTarget, "Ignoring invalid AX element from move/resize notification",
                 {{"wid", wid_text(wid)}, {"notif", notif}});
    else if (!e.is_ax(kAXErrorCannotComplete))
      log::debug(kLogTarget, "Failed to read frame for window", {{"wid", wid_text(wid)}, {"err", error_debug(e)}});
    return;
  }
  send_event(Event::WindowFrameChanged{wid, *frame, reported_txid(w), Requested{false}, mouse});
}

void State::handle_notification(AxNotification message) {
  const std::string notif(notification_name(message.kind));
  // The fields are only written out when someone listens: a batch of frame
  // writes brings several notifications per window.
  auto span = log::enabled(log::Level::Info, kLogTarget)
                  ? log::Span::make(log::Level::Info, kLogTarget, "handle_notification",
                                    {{"app", app_.debug_text()}, {"notif", notif}})
                  : log::Span{};
  auto entered = span.enter();
  if (log::enabled(log::Level::Trace, kLogTarget))
    log::trace(kLogTarget, "Got notification", {{"notif", notif}, {"elem", message.element.debug_text()}});
  const AXUIElement& element = message.element;
  switch (message.kind) {
    case AxNotificationKind::ApplicationActivated:
    case AxNotificationKind::ApplicationDeactivated: {
      auto frontmost = trace("is_frontmost", app_, [&] { return app_.bool_attribute("AXFrontmost"); });
      if (!frontmost) return;
      const bool old = is_frontmost_;
      is_frontmost_ = *frontmost;
      log::debug(kLogTarget, fmt::format("on_ax_activation_changed, pid={}, is_frontmost={}, old_frontmost={}", pid_,
                                         *frontmost, old));
      if (*frontmost && !old) {
        auto [quiet, expected] = take_pending_activation();
        on_main_window_changed(expected, true);
        last_activation_ = std::pair(clock_->monotonic(), quiet);
      } else if (!*frontmost) {
        last_activation_.reset();
        if (old) send_event(Event::ApplicationDeactivated{pid_});
      }
      return;
    }
    case AxNotificationKind::ApplicationHidden:
      if (is_hidden_) return;
      is_hidden_ = true;
      for (auto& [wid, w] : windows_) {
        if (w.hidden_with_app) continue;
        w.hidden_with_app = true;
        send_event(Event::WindowMinimized{wid});
      }
      return;
    case AxNotificationKind::ApplicationShown:
      if (!is_hidden_) return;
      is_hidden_ = false;
      for (auto& [wid, w] : windows_) {
        if (!w.hidden_with_app) continue;
        w.hidden_with_app = false;
        auto minimized = trace("minimized", w.element, [&] { return w.element.bool_attribute("AXMinimized"); });
        if (minimized && *minimized) continue;
        if (!minimized)
          log::debug(kLogTarget, "Failed to read minimized state after app shown",
                     {{"wid", wid_text(wid)}, {"err", error_debug(minimized.error())}});
        send_event(Event::WindowDeminiaturized{wid});
      }
      return;
    case AxNotificationKind::MainWindowChanged: {
      std::vector<WindowId> stale;
      for (auto& [wid, w] : windows_) {
        auto role = w.element.role();
        if (!role && role.error().is_ax(kAXErrorInvalidUIElement)) stale.push_back(wid);
      }
      for (WindowId wid : stale) {
        remove_window(wid);
        log::debug(kLogTarget, "Removed stale window",
                   {{"wid", wid_text(wid)}, {"reason", "Removed stale window (invalid AX element)"}});
        send_event(Event::WindowInvalidated{wid, WindowInvalidationSource::StaleAxElement});
      }
      on_main_window_changed(std::nullopt, true);
      return;
    }
    case AxNotificationKind::WindowCreated: {
      WsidCache cache;
      if (window_id_for_element(element, cache)) return;
      if (auto admitted = register_window(element, std::nullopt, cache)) send_window_created(*admitted);
      return;
    }
    case AxNotificationKind::MenuOpened:
      send_event(Event::MenuOpened{pid_});
      return;
    case AxNotificationKind::MenuClosed:
      send_event(Event::MenuClosed{pid_});
      return;
    default:
      break;
  }

  // Per-window notifications.
  std::optional<WindowId> wid;
  if (message.wid && message.wid->pid == pid_) {
    wid = message.wid;
  } else {
    WsidCache cache;
    wid = window_id_for_element(element, cache);
  }
  if (!wid) return;
  auto it = windows_.find(*wid);
  if (it == windows_.end() || !(it->second.element == element)) {
    switch (message.kind) {
      case AxNotificationKind::UIElementDestroyed:
        log::trace(kLogTarget, "Ignoring destroy notification for superseded AX element", {{"wid", wid_text(*wid)}});
        break;
      case AxNotificationKind::WindowMiniaturized:
        log::trace(kLogTarget, "Ignoring miniaturize for superseded AX element", {{"wid", wid_text(*wid)}});
        break;
      case AxNotificationKind::WindowDeminiaturized:
        log::trace(kLogTarget, "Ignoring deminiaturize for superseded AX element", {{"wid", wid_text(*wid)}});
        break;
      case AxNotificationKind::TitleChanged:
        log::trace(kLogTarget, "Ignoring title change for superseded AX element", {{"wid", wid_text(*wid)}});
        break;
      default:
        log::trace(kLogTarget, "Ignoring notification for superseded AX element",
                   {{"wid", wid_text(*wid)}, {"notif", notif}});
    }
    return;
  }
  AppWindowState& w = it->second;
  switch (message.kind) {
    case AxNotificationKind::UIElementDestroyed:
      if (remove_window(*wid)) {
        send_event(Event::WindowInvalidated{*wid, WindowInvalidationSource::AxDestroyedNotification});
        on_main_window_changed(std::nullopt, false);
      }
      return;
    case AxNotificationKind::WindowMoved:
    case AxNotificationKind::WindowResized:
      handle_frame_notification(*wid, message.kind, w);
      return;
    case AxNotificationKind::WindowMiniaturized:
      send_event(Event::WindowMinimized{*wid});
      return;
    case AxNotificationKind::WindowDeminiaturized:
      // Restored while its application is hidden, the window stays out of
      // sight with it: it comes back when the application is shown.
      if (w.hidden_with_app) return;
      send_event(Event::WindowDeminiaturized{*wid});
      return;
    case AxNotificationKind::TitleChanged: {
      auto title = w.element.title();
      if (!title) {
        log::debug(kLogTarget, "Failed to read title for WindowTitleChanged notification",
                   {{"wid", wid_text(*wid)}, {"err", error_debug(title.error())}});
        return;
      }
      if (*title == w.title) return;
      w.title = *title;
      send_event(Event::WindowTitleChanged{*wid, *title});
      return;
    }
    default:
      return;
  }
}

}  // namespace quarn_wm::actor::app
