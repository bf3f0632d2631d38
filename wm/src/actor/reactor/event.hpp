#pragma once
// The reactor's one inbox message. Every other actor tells the reactor
// something by sending one `Event`; the variants keep their fixed order, and
// 25 of them have a line in the record file (replay.hpp).
//
//   reactor_tx.send_and_forget(Event::WindowTitleChanged{window, "Inbox"});
//   debug_text(event)    // "WindowTitleChanged(WindowId { pid: 501, idx: 3 }, \"Inbox\")"
//   event_name(event)    // "WindowTitleChanged"
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "actor/app/app_thread_handle.hpp"
#include "actor/drag/drag_motion.hpp"
#include "actor/input/input_request.hpp"
#include "actor/oneshot.hpp"
#include "actor/reactor/event_types.hpp"
#include "actor/reactor/query.hpp"
#include "actor/spaces/forwarded_space_state.hpp"
#include "actor/wm_event.hpp"
#include "common/config.hpp"
#include "ipc/server_state.hpp"
#include "model/window_info.hpp"
#include "quarn_protocol/window_inventory.hpp"
#include "quarn_protocol/wm_command.hpp"
#include "sys/app.hpp"
#include "sys/window_server.hpp"

namespace quarn_wm::actor::reactor {

using app::AppThreadHandle;
using model::CGRect;
using model::SpaceId;
using model::WindowId;
using model::WindowInfo;
using model::WindowServerId;
using quarn_protocol::WindowInventoryToken;
using spaces::ForwardedSpaceState;
using sys::app::AppInfo;
using sys::window_server::WindowServerInfo;
using velmora::platform::Point;
using wm_controller::WmEvent;

using Pid = std::int32_t;

class IpcInstaller;

// The IPC server's request to be installed on the reactor's run loop; the
// answer is its shared subscription state or an error text. The installer
// it carries (with the configuration actor's sender) is used in place of
// the reactor's own one.
struct InstallRequest {
  using Answer = std::expected<std::shared_ptr<ipc::ServerState>, std::string>;
  OneshotSender<Answer> reply;
  std::shared_ptr<IpcInstaller> installer = nullptr;
};

struct Event {
  struct SpaceStateChanged { ForwardedSpaceState state; };
  struct ActiveDisplayChanged {
    std::optional<SpaceId> menu_bar_space;
    std::optional<SpaceId> command_space;
  };
  struct ApplicationLaunched {
    Pid pid = 0;
    AppInfo info;
    AppThreadHandle handle;
    bool is_frontmost = false;
    std::optional<WindowId> main_window;
    std::vector<std::pair<WindowId, WindowInfo>> visible_windows;
    std::vector<WindowServerInfo> window_server_info;
  };
  struct ApplicationTerminated { Pid pid = 0; };
  struct ApplicationThreadTerminated { Pid pid = 0; };
  struct AppActorExited {
    Pid pid = 0;
    AppThreadHandle handle;
  };
  struct ApplicationActivated {
    Pid pid = 0;
    Quiet quiet = Quiet::No;
  };
  struct ApplicationDeactivated { Pid pid = 0; };
  struct ApplicationGloballyActivated { Pid pid = 0; };
  struct ApplicationGloballyDeactivated { Pid pid = 0; };
  struct ApplicationMainWindowChanged {
    Pid pid = 0;
    std::optional<WindowId> window;
    Quiet quiet = Quiet::No;
  };
  struct WindowServerFocusChanged {
    WindowId window;
    SpaceId space;
  };
  struct WindowsDiscovered {
    Pid pid = 0;
    WindowInventoryToken token;
    bool successful = false;
    std::vector<std::pair<WindowId, WindowInfo>> new_windows;  // `new` in every written form
    std::vector<WindowId> known_visible;
  };
  struct WindowInventoryRefreshRequested { Pid pid = 0; };
  struct RaiseTargetsMissing {
    std::vector<WindowId> windows;
    std::uint64_t sequence_id = 0;
  };
  struct WindowCreated {
    WindowId window;
    WindowInfo info;
    std::optional<WindowServerInfo> window_server_info;
    std::optional<MouseState> mouse_state;
  };
  struct WindowDestroyed { WindowId window; };
  struct WindowClosed { WindowServerId wsid; };
  struct WindowServerHidden { WindowServerId wsid; };
  struct WindowInvalidated {
    WindowId window;
    WindowInvalidationSource source = WindowInvalidationSource::AxDestroyedNotification;
  };
  struct WindowServerDestroyed {
    WindowServerId wsid;
    SpaceId space;
    SpaceKind kind = SpaceKind::User;
  };
  struct WindowServerAppeared {
    WindowServerId wsid;
    SpaceId space;
    SpaceKind kind = SpaceKind::User;
  };
  struct SpaceCreated { SpaceId space; };
  struct SpaceDestroyed { SpaceId space; };
  struct WindowMinimized { WindowId window; };
  struct WindowDeminiaturized { WindowId window; };
  struct WindowFrameChanged {
    WindowId window;
    CGRect frame;
    std::optional<TransactionId> txid;
    Requested requested;
    std::optional<MouseState> mouse_state;
  };
  struct WindowTitleChanged {
    WindowId window;
    std::string title;
  };
  struct MenuOpened { Pid pid = 0; };
  struct MenuClosed { Pid pid = 0; };
  struct MouseUp { MouseButton button = MouseButton::Left; };
  struct MouseMoved { WindowServerId wsid; };
  struct MouseFocusPending { input::MouseFocusPublisher publisher; };
  struct DragMotionPending { drag::DragMotionPublisher publisher; };
  struct DragMotion { reactor::DragMotion motion; };
  struct ModifierMouseDown {
    MouseButton button = MouseButton::Left;
    Point point;
    ModifierAction action = ModifierAction::None;
  };
  struct DragCancel {};
  struct SystemWoke {};
  struct SystemWillSleep {};
  struct SessionDidResignActive {};
  struct SessionDidBecomeActive {};
  struct DisplayChurnBegin {};
  struct DisplayChurnEnd {};
  struct MissionControlNativeEntered {};
  struct MissionControlNativeExited {};
  struct RaiseCompleted {
    WindowId window_id;
    std::uint64_t sequence_id = 0;
  };
  struct RaiseTimeout { std::uint64_t sequence_id = 0; };
  struct Query { reactor::Query query; };
  struct InstallIpc { InstallRequest request; };
  struct BindingModeChanged { std::string mode; };
  // A command, and the display it names (its UUID): a command that names a
  // display acts on that display's space, one that names none on the
  // focused display's (Reactor::command_target_space).
  struct Command {
    quarn_protocol::Command command;
    std::optional<std::string> display_uuid = std::nullopt;
  };
  struct RegisterWmSender { velmora::Sender<WmEvent> sender; };
  // Held apart: a configuration is larger than every other event, and an
  // event is as large as its largest variant.
  struct ConfigUpdated {
    explicit ConfigUpdated(config::Config config);
    std::unique_ptr<config::Config> config;
  };

  using Value = std::variant<
      SpaceStateChanged, ActiveDisplayChanged, ApplicationLaunched, ApplicationTerminated,
      ApplicationThreadTerminated, AppActorExited, ApplicationActivated, ApplicationDeactivated,
      ApplicationGloballyActivated, ApplicationGloballyDeactivated, ApplicationMainWindowChanged,
      WindowServerFocusChanged, WindowsDiscovered, WindowInventoryRefreshRequested, RaiseTargetsMissing,
      WindowCreated, WindowDestroyed, WindowClosed, WindowServerHidden, WindowInvalidated, WindowServerDestroyed,
      WindowServerAppeared, SpaceCreated, SpaceDestroyed, WindowMinimized, WindowDeminiaturized,
      WindowFrameChanged, WindowTitleChanged, MenuOpened, MenuClosed, MouseUp, MouseMoved, MouseFocusPending,
      DragMotionPending, DragMotion, ModifierMouseDown, DragCancel, SystemWoke, SystemWillSleep,
      SessionDidResignActive, SessionDidBecomeActive, DisplayChurnBegin, DisplayChurnEnd,
      MissionControlNativeEntered, MissionControlNativeExited, RaiseCompleted, RaiseTimeout, Query, InstallIpc,
      BindingModeChanged, Command, RegisterWmSender, ConfigUpdated>;

  Value value;

  // Defined in event.cpp, so the variant's moves and destruction are
  // instantiated there once and not in every file that sends an event.
  Event(Event&&) noexcept;
  Event& operator=(Event&&) noexcept;
  ~Event();
  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, Event>)
  Event(V&& v) : value(std::forward<V>(v)) {}

  template <class V>
  bool is() const { return std::holds_alternative<V>(value); }
  template <class V>
  V* get() { return std::get_if<V>(&value); }
  template <class V>
  const V* get() const { return std::get_if<V>(&value); }
};

inline constexpr std::size_t kEventVariantCount = std::variant_size_v<Event::Value>;

// The variant's name: "WindowCreated".
std::string_view event_name(const Event& event);
std::string_view event_name(std::size_t variant_index);
// The diagnostic text the logs carry in their `event` field: the name alone
// for a variant without payload, positional fields in parentheses, named
// fields in braces; channel handles print fixed words.
std::string debug_text(const Event& event);

}  // namespace quarn_wm::actor::reactor
