#include "actor/reactor/event.hpp"

#include <fmt/format.h>

#include <array>

#include "model/window_info_forms.hpp"
#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/serde_codecs.hpp"
#include "sys/record_forms.hpp"
#include "velmora/number_text.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm::actor::reactor {

static_assert(std::is_nothrow_move_constructible_v<Event::Value> && std::is_nothrow_move_assignable_v<Event::Value>);
Event::Event(Event&&) noexcept = default;
Event& Event::operator=(Event&&) noexcept = default;
Event::~Event() = default;
Event::ConfigUpdated::ConfigUpdated(config::Config c) : config(std::make_unique<config::Config>(std::move(c))) {}

namespace {

constexpr std::array<std::string_view, kEventVariantCount> kNames{
    "SpaceStateChanged", "ActiveDisplayChanged", "ApplicationLaunched", "ApplicationTerminated",
    "ApplicationThreadTerminated", "AppActorExited", "ApplicationActivated", "ApplicationDeactivated",
    "ApplicationGloballyActivated", "ApplicationGloballyDeactivated", "ApplicationMainWindowChanged",
    "WindowServerFocusChanged", "WindowsDiscovered", "WindowInventoryRefreshRequested", "RaiseTargetsMissing",
    "WindowCreated", "WindowDestroyed", "WindowClosed", "WindowServerHidden", "WindowInvalidated",
    "WindowServerDestroyed", "WindowServerAppeared", "SpaceCreated", "SpaceDestroyed", "WindowMinimized",
    "WindowDeminiaturized", "WindowFrameChanged", "WindowTitleChanged", "MenuOpened", "MenuClosed", "MouseUp",
    "MouseMoved", "MouseFocusPending", "DragMotionPending", "DragMotion", "ModifierMouseDown", "DragCancel",
    "SystemWoke", "SystemWillSleep", "SessionDidResignActive", "SessionDidBecomeActive", "DisplayChurnBegin",
    "DisplayChurnEnd", "MissionControlNativeEntered", "MissionControlNativeExited", "RaiseCompleted",
    "RaiseTimeout", "Query", "InstallIpc", "BindingModeChanged", "Command", "RegisterWmSender", "ConfigUpdated"};

std::string dbg(const spaces::TopologyWindowDelta& d);
std::string dbg(const ForwardedSpaceState& s);

std::string num(double d) { return velmora::number_text::shortest(d, velmora::number_text::FloatStyle::kDebug); }

// Debug texts of the values events carry.
std::string dbg(bool b) { return b ? "true" : "false"; }
std::string dbg(std::int32_t i) { return std::to_string(i); }
std::string dbg(std::uint64_t i) { return std::to_string(i); }
std::string dbg(const std::string& s) { return velmora::serde::to_debug_text(s); }
std::string dbg(const WindowId& w) { return quarn_protocol::debug_text(w); }
std::string dbg(const WindowServerId& w) { return w.debug_text(); }
std::string dbg(const SpaceId& s) { return s.debug_text(); }
std::string dbg(const CGRect& r) { return sys::screen::rect_debug_text(r); }
std::string dbg(const Point& p) { return fmt::format("CGPoint {{ x: {}, y: {} }}", num(p.x), num(p.y)); }
std::string dbg(const velmora::platform::Size& s) {
  return fmt::format("CGSize {{ width: {}, height: {} }}", num(s.width), num(s.height));
}
std::string dbg(const AppInfo& a) { return velmora::serde::to_debug_text(a); }
std::string dbg(const WindowInfo& i) { return velmora::serde::to_debug_text(i); }
std::string dbg(const WindowServerInfo& i) { return i.debug_text(); }
std::string dbg(const sys::screen::ScreenInfo& s) { return s.debug_text(); }
std::string dbg(const WindowInventoryToken& t) { return velmora::serde::to_debug_text(t); }
std::string dbg(const AppThreadHandle&) { return AppThreadHandle::kDebugText; }
std::string dbg(const Requested& r) { return fmt::format("Requested({})", dbg(r.value)); }
std::string dbg(const DragMotion& m) { return fmt::format("DragMotion {{ point: {} }}", dbg(m.point)); }
template <class E>
  requires std::is_enum_v<E>
std::string dbg(E e) {
  return name_of(e);
}
std::string dbg(const sys::screen::DisplayReconfigFlags& f) { return f.to_string(); }
template <class A, class B>
std::string dbg(const std::pair<A, B>& p) {
  return "(" + dbg(p.first) + ", " + dbg(p.second) + ")";
}
template <class T>
std::string dbg(const std::optional<T>& o) {
  return o ? "Some(" + dbg(*o) + ")" : "None";
}
template <class C>
std::string seq(const C& items, char open, char close) {
  std::string out(1, open);
  bool first = true;
  for (const auto& x : items) {
    if (!first) out += ", ";
    first = false;
    out += dbg(x);
  }
  return out + close;
}
template <class T>
std::string dbg(const std::vector<T>& v) {
  return seq(v, '[', ']');
}
template <class T>
std::string dbg(const std::set<T>& v) {
  return seq(v, '{', '}');
}
template <class K, class V>
std::string dbg(const std::map<K, V>& m) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ", ";
    first = false;
    out += dbg(k) + ": " + dbg(v);
  }
  return out + "}";
}
std::string dbg(const spaces::TopologyWindowDelta& d) {
  return fmt::format("TopologyWindowDelta {{ epoch: {}, flags: {}, appeared: {}, disappeared: {} }}", d.epoch,
                     dbg(d.flags), dbg(d.appeared), dbg(d.disappeared));
}
std::string dbg(const ForwardedSpaceState& s) {
  return fmt::format(
      "ForwardedSpaceState {{ screens: {}, fullscreen_spaces: {}, has_seen_display_set: {}, active_spaces: {}, "
      "menu_bar_space: {}, command_space: {}, display_space_ids: {}, last_user_space_by_display: {}, "
      "space_remaps: {}, display_set_changed: {}, topology_changed: {}, allow_space_remap: {}, "
      "should_force_refresh_layout: {}, releases_lifecycle_refresh_quarantine: {}, "
      "releases_display_churn_refresh_quarantine: {}, resized_spaces: {}, topology_window_delta: {}, "
      "active_window_spaces: {} }}",
      dbg(s.screens), dbg(s.fullscreen_spaces), dbg(s.has_seen_display_set), dbg(s.active_spaces),
      dbg(s.menu_bar_space), dbg(s.command_space), dbg(s.display_space_ids), dbg(s.last_user_space_by_display),
      dbg(s.space_remaps), dbg(s.display_set_changed), dbg(s.topology_changed), dbg(s.allow_space_remap),
      dbg(s.should_force_refresh_layout), dbg(s.releases_lifecycle_refresh_quarantine),
      dbg(s.releases_display_churn_refresh_quarantine), dbg(s.resized_spaces), dbg(s.topology_window_delta),
      dbg(s.active_window_spaces));
}

// `Name(a, b)` and `Name { f: a, g: b }`.
template <class... A>
std::string tuple_text(std::string_view name, const A&... fields) {
  std::string out(name);
  out += '(';
  bool first = true;
  ((out += (first ? "" : ", ") + dbg(fields), first = false), ...);
  return out + ')';
}
std::string record_text(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string>> f) {
  std::string out(name);
  out += " {";
  bool first = true;
  for (const auto& [k, v] : f) {
    out += first ? " " : ", ";
    first = false;
    out += k;
    out += ": ";
    out += v;
  }
  return out + " }";
}

std::string txid_text(const std::optional<TransactionId>& t) {
  return t ? fmt::format("Some(TransactionId({}))", *t) : "None";
}

}  // namespace

std::string_view event_name(std::size_t variant_index) {
  return variant_index < kNames.size() ? kNames[variant_index] : std::string_view{};
}
std::string_view event_name(const Event& event) { return event_name(event.value.index()); }

std::string debug_text(const Event& event) {
  using E = Event;
  const std::string_view name = event_name(event);
  return std::visit(
      [&](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::SpaceStateChanged>) return tuple_text(name, e.state);
        else if constexpr (std::is_same_v<T, E::ActiveDisplayChanged>)
          return record_text(name, {{"menu_bar_space", dbg(e.menu_bar_space)}, {"command_space", dbg(e.command_space)}});
        else if constexpr (std::is_same_v<T, E::ApplicationLaunched>)
          return record_text(name, {{"pid", dbg(e.pid)},
                                    {"info", dbg(e.info)},
                                    {"handle", dbg(e.handle)},
                                    {"is_frontmost", dbg(e.is_frontmost)},
                                    {"main_window", dbg(e.main_window)},
                                    {"visible_windows", dbg(e.visible_windows)},
                                    {"window_server_info", dbg(e.window_server_info)}});
        else if constexpr (std::is_same_v<T, E::ApplicationTerminated> || std::is_same_v<T, E::ApplicationThreadTerminated> ||
                           std::is_same_v<T, E::ApplicationDeactivated> ||
                           std::is_same_v<T, E::ApplicationGloballyActivated> ||
                           std::is_same_v<T, E::ApplicationGloballyDeactivated> ||
                           std::is_same_v<T, E::WindowInventoryRefreshRequested> || std::is_same_v<T, E::MenuOpened> ||
                           std::is_same_v<T, E::MenuClosed>)
          return tuple_text(name, e.pid);
        else if constexpr (std::is_same_v<T, E::AppActorExited>) return tuple_text(name, e.pid, e.handle);
        else if constexpr (std::is_same_v<T, E::ApplicationActivated>) return tuple_text(name, e.pid, e.quiet);
        else if constexpr (std::is_same_v<T, E::ApplicationMainWindowChanged>)
          return tuple_text(name, e.pid, e.window, e.quiet);
        else if constexpr (std::is_same_v<T, E::WindowServerFocusChanged>) return tuple_text(name, e.window, e.space);
        else if constexpr (std::is_same_v<T, E::WindowsDiscovered>)
          return record_text(name, {{"pid", dbg(e.pid)},
                                    {"token", dbg(e.token)},
                                    {"successful", dbg(e.successful)},
                                    {"new", dbg(e.new_windows)},
                                    {"known_visible", dbg(e.known_visible)}});
        else if constexpr (std::is_same_v<T, E::RaiseTargetsMissing>)
          return record_text(name, {{"windows", dbg(e.windows)}, {"sequence_id", dbg(e.sequence_id)}});
        else if constexpr (std::is_same_v<T, E::WindowCreated>)
          return tuple_text(name, e.window, e.info, e.window_server_info, e.mouse_state);
        else if constexpr (std::is_same_v<T, E::WindowDestroyed> || std::is_same_v<T, E::WindowMinimized> ||
                           std::is_same_v<T, E::WindowDeminiaturized>)
          return tuple_text(name, e.window);
        else if constexpr (std::is_same_v<T, E::WindowClosed> || std::is_same_v<T, E::WindowServerHidden> ||
                           std::is_same_v<T, E::MouseMoved>)
          return tuple_text(name, e.wsid);
        else if constexpr (std::is_same_v<T, E::WindowInvalidated>) return tuple_text(name, e.window, e.source);
        else if constexpr (std::is_same_v<T, E::WindowServerDestroyed> || std::is_same_v<T, E::WindowServerAppeared>)
          return tuple_text(name, e.wsid, e.space, e.kind);
        else if constexpr (std::is_same_v<T, E::SpaceCreated> || std::is_same_v<T, E::SpaceDestroyed>)
          return tuple_text(name, e.space);
        else if constexpr (std::is_same_v<T, E::WindowFrameChanged>)
          return fmt::format("{}({}, {}, {}, {}, {})", name, dbg(e.window), dbg(e.frame), txid_text(e.txid),
                             dbg(e.requested), dbg(e.mouse_state));
        else if constexpr (std::is_same_v<T, E::WindowTitleChanged>) return tuple_text(name, e.window, e.title);
        else if constexpr (std::is_same_v<T, E::MouseUp>) return tuple_text(name, e.button);
        else if constexpr (std::is_same_v<T, E::MouseFocusPending>) return std::string(name) + "(MouseFocusPublisher(..))";
        else if constexpr (std::is_same_v<T, E::DragMotionPending>) return std::string(name) + "(DragMotionPublisher(..))";
        else if constexpr (std::is_same_v<T, E::DragMotion>) return tuple_text(name, e.motion);
        else if constexpr (std::is_same_v<T, E::ModifierMouseDown>)
          return record_text(name, {{"button", dbg(e.button)}, {"point", dbg(e.point)}, {"action", dbg(e.action)}});
        else if constexpr (std::is_same_v<T, E::RaiseCompleted>)
          return record_text(name, {{"window_id", dbg(e.window_id)}, {"sequence_id", dbg(e.sequence_id)}});
        else if constexpr (std::is_same_v<T, E::RaiseTimeout>)
          return record_text(name, {{"sequence_id", dbg(e.sequence_id)}});
        else if constexpr (std::is_same_v<T, E::Query>) return std::string(name) + "(" + e.query.debug_text() + ")";
        else if constexpr (std::is_same_v<T, E::InstallIpc>) return std::string(name) + "(InstallRequest(..))";
        else if constexpr (std::is_same_v<T, E::BindingModeChanged>) return record_text(name, {{"mode", dbg(e.mode)}});
        else if constexpr (std::is_same_v<T, E::Command>)
          return std::string(name) + "(" + quarn_protocol::debug_string(e.command) + ")";
        else if constexpr (std::is_same_v<T, E::RegisterWmSender>)
          return std::string(name) + "(" + std::string(e.sender.debug_text()) + ")";
        else if constexpr (std::is_same_v<T, E::ConfigUpdated>) return std::string(name) + "(" + e.config->debug_text() + ")";
        else
          return std::string(name);  // the variants without payload
      },
      event.value);
}

const char* name_of(Quiet v) { return v == Quiet::Yes ? "Yes" : "No"; }
const char* name_of(MouseButton v) { return v == MouseButton::Left ? "Left" : "Right"; }
const char* name_of(MouseState v) { return v == MouseState::Up ? "Up" : "Down"; }
const char* name_of(SpaceKind v) { return v == SpaceKind::User ? "User" : "Fullscreen"; }
const char* name_of(ModifierAction v) { return v == ModifierAction::None ? "None" : "Move"; }
const char* name_of(WindowInvalidationSource v) {
  switch (v) {
    case WindowInvalidationSource::AxDestroyedNotification: return "AxDestroyedNotification";
    case WindowInvalidationSource::InvalidUiElement: return "InvalidUiElement";
    case WindowInvalidationSource::StaleAxElement: return "StaleAxElement";
  }
  return "";
}

std::string Query::debug_text() const {
  static constexpr std::array<std::string_view, 9> kKinds{"Workspaces", "Windows",      "ActiveWorkspace",
                                                          "Displays",   "WorkspaceLayouts", "WindowInfo",
                                                          "Applications", "LayoutState", "Metrics"};
  const std::string_view kind_name = kKinds[static_cast<std::size_t>(kind)];
  const char* kReply = "OneshotSender(..)";
  switch (kind) {
    case Kind::Workspaces:
    case Kind::Windows:
    case Kind::ActiveWorkspace:
      return record_text(kind_name, {{"space_id", dbg(space_id)}, {"resp", kReply}});
    case Kind::WorkspaceLayouts:
    case Kind::LayoutState:
      return record_text(kind_name,
                         {{"space_id", dbg(space_id)}, {"workspace_id", dbg(workspace_id)}, {"resp", kReply}});
    case Kind::WindowInfo:
      return record_text(kind_name, {{"window_id", window_id ? dbg(*window_id) : "None"}, {"resp", kReply}});
    default:
      return std::string(kind_name) + "(" + kReply + ")";
  }
}

}  // namespace quarn_wm::actor::reactor
