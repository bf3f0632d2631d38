#pragma once
// The application actor's state: one per managed application, owned by the
// application's thread and touched by nothing else. It holds the
// application's accessibility element and observer, the windows it has
// admitted, and what frame writing and raising keep between steps.
//
//   State& s = ...;                         // built by the thread body (app_thread.cpp)
//   auto admitted = s.register_window(element, std::nullopt, hint);
//   s.handle_notification(std::move(message));
//   bool stop = s.handle_request_batch(std::move(requests));
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "actor/app/app_thread_handle.hpp"
#include "actor/reactor/event.hpp"
#include "actor/wm_event.hpp"
#include "model/window_info.hpp"
#include "model/window_tx_store.hpp"
#include "sys/axuielement.hpp"
#include "sys/enhanced_ui.hpp"
#include "sys/observer.hpp"
#include "sys/window_server.hpp"
#include "velmora/cancellation.hpp"
#include "velmora/channel.hpp"
#include "velmora/clock.hpp"
#include "velmora/log.hpp"
#include "velmora/oneshot_signal.hpp"
#include "velmora/task.hpp"

namespace quarn_wm::actor::app {

using reactor::Event;
using reactor::MouseState;
using reactor::Requested;
using reactor::WindowInvalidationSource;
using sys::axuielement::AxResult;
using sys::axuielement::AXUIElement;
using sys::axuielement::Error;
using sys::window_server::WindowServerInfo;
using model::WindowInfo;

// A window id as the log lines write it.
inline std::string wid_text(WindowId wid) { return quarn_protocol::debug_text(wid); }

inline constexpr int32_t kAXErrorInvalidUIElement = -25202;
inline constexpr int32_t kAXErrorCannotComplete = -25204;
inline constexpr int32_t kAXErrorNotImplemented = -25208;
inline constexpr int32_t kAXErrorIllegalArgument = -25201;
inline constexpr int32_t kAXErrorNotificationAlreadyRegistered = -25209;

// Windows without a window-server number get indices from this value up, so
// they never collide with a window-server number (small numbers) of a later
// window of the same process.
inline constexpr uint32_t kFirstCounterIndex = 0x8000'0001u;

// The accessibility notifications an actor registers, by their code (the low
// 8 bits of a registration's data word).
enum class AxNotificationKind : uint8_t {
  ApplicationActivated = 1,
  ApplicationDeactivated = 2,
  ApplicationHidden = 3,
  ApplicationShown = 4,
  MainWindowChanged = 5,
  WindowCreated = 6,
  MenuOpened = 7,
  MenuClosed = 8,
  UIElementDestroyed = 9,
  WindowMoved = 10,
  WindowResized = 11,
  WindowMiniaturized = 12,
  WindowDeminiaturized = 13,
  TitleChanged = 14,
};
std::string_view notification_name(AxNotificationKind kind);
// The data word of a registration: the kind, and a window's idx above it.
inline uint64_t registration_data(AxNotificationKind kind, uint32_t idx) {
  return uint64_t(kind) | (uint64_t(idx) << 8);
}

// One message of the notification inbox.
struct AxNotification {
  AXUIElement element{nullptr};
  AxNotificationKind kind;
  std::optional<WindowId> wid;
};
// Decodes a delivered data word; none for a code outside the table.
std::optional<AxNotification> decode_notification(int32_t pid, AXUIElement element, uint64_t data);

// One request of the raise inbox.
struct RaiseRequest {
  std::vector<WindowId> windows;
  CancellationToken cancel;
  uint64_t sequence_id = 0;
  Quiet quiet = Quiet::No;
};

// Why a raise request ended early.
struct RaiseError {
  enum class Kind { AXError, RaiseCancelled } kind = Kind::AXError;
  Error error = Error::not_found();
  static RaiseError ax(Error e) { return {Kind::AXError, e}; }
  static RaiseError cancelled() { return {Kind::RaiseCancelled, Error::not_found()}; }
  std::string debug_text() const;  // "AXError(Ax(-25202))", "RaiseCancelled"
};

// A frame write held back until the end of a request batch.
struct PendingFrame {
  velmora::log::Span span;
  CGRect frame;
  TransactionId txid = 0;
  bool set_size = false;
  bool from_interactive = false;
};

// Set while a raise waits for the application to become active.
struct PendingActivation {
  velmora::Nanos started{0};
  std::optional<WindowId> expected_window;
  Quiet quiet = Quiet::No;
  velmora::SignalSender done;
};

struct AppWindowState {
  std::optional<CGRect> last_animation_frame;
  std::string title;
  std::optional<WindowServerId> window_server_id;
  AXUIElement element{nullptr};
  TransactionId last_txid = 0;
  bool is_registered = false;
  bool hidden_with_app = false;
  bool animating = false;
  bool interactive_write = false;
};

// What a caller knows of the window-server snapshot for one element: none
// (no snapshot was taken), or the snapshot's record for it, if it had one.
using SnapshotEntry = std::optional<std::optional<WindowServerInfo>>;
// A window number found for an element (0 never stored).
using WsidCache = std::optional<uint32_t>;

struct Admitted {
  WindowId wid;
  WindowInfo info;
  std::optional<WindowServerInfo> record;
};

// The outcome of one request: go on (false), stop the actor (true), or an
// accessibility error the batch reports.
using RequestResult = std::expected<bool, Error>;

// What the thread body hands the state.
struct StateParts {
  sys::observer::Observer observer;
  std::optional<std::string> bundle_id;
  std::optional<velmora::platform::RunningApp> running_app;
  AXUIElement app;
  velmora::Sender<Event> events_tx;
  velmora::Sender<RaiseRequest> raises_tx;
  std::shared_ptr<model::WindowTxStore> tx_store;
  int32_t pid = 0;
  velmora::Clock* clock = nullptr;
  uint64_t seed = 0;
};

class State {
 public:
  explicit State(StateParts parts);
  ~State();  // teardown
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // ---- lifecycle ---------------------------------------------------------
  velmora::Task<bool> init(sys::app::AppInfo info, AppThreadHandle handle);

  // ---- shared look-ups ------------------------------------------------------
  AppWindowState* window(WindowId wid);
  void send_event(Event event) const;

  // ---- notifications and window admission ---------------------------------
  void handle_notification(AxNotification message);
  std::optional<Admitted> register_window(const AXUIElement& element, SnapshotEntry snapshot, WsidCache& hint);
  AxResult<WindowInfo> window_info_from_ax(const AXUIElement& element, SnapshotEntry& snapshot, WsidCache& hint);
  bool is_ignored_window(const AXUIElement& element, const WindowInfo& info) const;
  void apply_fixups(const AXUIElement& element, WindowInfo& info) const;
  bool watch_window(const AXUIElement& element, uint32_t idx);
  void unwatch_superseded_element(const AXUIElement& element);
  void unwatch_frame_changes(const AXUIElement& element);
  std::map<uint32_t, WindowServerInfo> visible_windows_snapshot(std::vector<std::pair<AXUIElement, WsidCache>>& elements);
  std::optional<WindowId> window_id_for_element(const AXUIElement& element, WsidCache& cache);
  std::optional<AppWindowState> remove_window(WindowId wid);
  std::optional<WindowId> on_main_window_changed(std::optional<WindowId> hint, bool admit_new);
  std::pair<Quiet, std::optional<WindowId>> take_pending_activation();
  AxResult<std::optional<CGRect>> handle_ax_result(WindowId wid, AxResult<CGRect> result);

  // ---- requests ------------------------------------------------------------
  bool handle_request_batch(std::vector<velmora::Envelope<Request>> requests);
  RequestResult handle_request(Request& request);
  AxResult<void> apply_deferred_frame(WindowId wid);
  std::optional<TransactionId> reported_txid(const AppWindowState& window) const;

  // ---- raising ---------------------------------------------------------------
  velmora::Task<void> handle_raises(velmora::Receiver<RaiseRequest> rx);
  velmora::Task<std::expected<void, RaiseError>> handle_raise_request(RaiseRequest request);
  velmora::Task<std::expected<void, RaiseError>> wait_for_activation(std::optional<WindowId> expected, Quiet quiet,
                                                                  const CancellationToken& cancel);

  int32_t pid() const { return pid_; }
  const std::optional<std::string>& bundle_id() const { return bundle_id_; }
  const std::map<WindowId, AppWindowState>& windows() const { return windows_; }
  std::optional<WindowId> main_window() const { return main_window_; }
  bool is_frontmost() const { return is_frontmost_; }
  bool is_hidden() const { return is_hidden_; }
  const sys::enhanced_ui::EnhancedUi& enhanced_ui() const { return enhanced_ui_; }
  velmora::Clock& clock() const { return *clock_; }

  // A single-threaded exclusive borrow: taking it twice is a programming error.
  class Borrow {
   public:
    explicit Borrow(State& s);
    ~Borrow();
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

   private:
    State& s_;
  };

 private:
  void send_window_created(const Admitted& admitted);
  std::optional<WindowServerInfo> query_one(std::optional<WindowServerId> wsid) const;
  void handle_frame_notification(WindowId wid, AxNotificationKind kind, AppWindowState& w);
  AxResult<std::optional<CGRect>> read_back(WindowId wid);
  RequestResult write_frame(WindowId wid, CGRect frame, TransactionId txid, bool set_size);
  RequestResult set_window_pos(WindowId wid, Point point, TransactionId txid);
  void supersede_deferred_frame(WindowId wid, bool set_size);
  void flush_deferred_frame(WindowId wid);
  RequestResult refresh_window_inventory(const WindowInventoryToken& token);
  void rebind(WindowId wid, AppWindowState& w, const AXUIElement& element, const WindowInfo& info);
  void application_globally_activated(int32_t pid);
  void close_window(std::optional<WindowServerId> wsid);
  void begin_animation(WindowId wid, AppWindowState& w);
  RequestResult end_animation(WindowId wid);
  uint32_t next_counter_index();
  MouseState mouse_state() const;

  sys::observer::Observer observer_;
  std::optional<std::string> bundle_id_;
  std::optional<PendingActivation> pending_activation_;
  std::optional<std::pair<velmora::Nanos, Quiet>> last_activation_;
  sys::enhanced_ui::EnhancedUi enhanced_ui_;
  std::optional<velmora::platform::RunningApp> running_app_;
  AXUIElement app_;
  velmora::Sender<Event> events_tx_;
  std::map<WindowId, AppWindowState> windows_;
  std::unordered_map<AXUIElement, WindowId> window_ids_;
  std::optional<velmora::Sender<RaiseRequest>> raises_tx_;
  std::map<WindowId, PendingFrame> deferred_frames_;
  std::optional<WindowId> main_window_;
  std::shared_ptr<model::WindowTxStore> tx_store_;
  int32_t pid_ = 0;
  uint32_t last_window_idx_ = 0;
  bool is_hidden_ = false;
  bool is_frontmost_ = false;
  velmora::Clock* clock_ = nullptr;
  std::mt19937_64 rng_;
  bool borrowed_ = false;
};

// Runs one accessibility operation, times it and logs a failure.
template <class F>
auto trace(std::string_view description, const AXUIElement& element, F&& operation);

}  // namespace quarn_wm::actor::app

#include "actor/app/app_trace.hpp"
