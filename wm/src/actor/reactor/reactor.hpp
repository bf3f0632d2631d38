#pragma once
// The window manager's central state: the configuration in force, the layout
// engine, what is known of applications, windows, spaces and displays, the
// requests in flight and the channels to the other actors. One per process,
// touched only by the reactor thread once it runs.
//
//   auto reactor = Reactor::create(config, std::move(engine), std::move(record), ipc_tx, std::nullopt, false);
//   (*reactor)->process_event(Event::SystemWoke{});   // every event goes through here
//
// Event processing (process.cpp) filters and hands events to the dispatcher
// (dispatch.cpp), whose handlers return an EventOutcome that the workflows
// carry out. The handlers live by family in events/; the look-ups of spaces
// and screens in spaces.cpp; inventory tokens and the lifecycle quarantine
// in inventory.cpp.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actor/drag/drag_actor.hpp"
#include "actor/drag/drag_motion.hpp"
#include "actor/input/input_request.hpp"
#include "actor/oneshot.hpp"
#include "actor/raise_manager/raise_event.hpp"
#include "actor/reactor/animation_message.hpp"
#include "actor/reactor/command_result.hpp"
#include "actor/reactor/event.hpp"
#include "actor/reactor/main_window.hpp"
#include "actor/reactor/outcome.hpp"
#include "actor/reactor/replay.hpp"
#include "actor/reactor/thread.hpp"
#include "actor/window_notify_request.hpp"
#include "common/config.hpp"
#include "layout_engine/engine_state.hpp"
#include "model/reactor/app_record.hpp"
#include "model/reactor_error.hpp"
#include "model/space_activation_policy.hpp"
#include "model/window_store.hpp"
#include "model/window_tx_store.hpp"
#include "quarn_protocol/events.hpp"
#include "ui/drag_preview.hpp"
#include "ui/overlay_events.hpp"
#include "velmora/clock.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::actor::reactor {

inline constexpr const char* kLogTarget = "quarn_wm::actor::reactor";
inline constexpr std::string_view kDefaultBindingMode = "default";

using model::reactor::ReactorError;
using model::reactor::AppRecord;
using sys::screen::ScreenInfo;

// What a handler gives back: follow-up work, or the failure to hand a message on.
using HandlerResult = std::expected<EventOutcome, ReactorError>;

// The quarantine a space lifecycle event is dropped under, in this order.
enum class QuarantineState : std::uint8_t { Ready, Sleeping, SessionInactive, DisplayChurn };
const char* name_of(QuarantineState s);

// The space under a rectangle: the screen holding its centre (edges
// inclusive, first in list order), else the screen it overlaps most by at
// least one square point (the later one on equal areas).
std::optional<SpaceId> space_for_rect(const std::vector<ScreenInfo>& screens, const CGRect& rect);
// Origins and sizes differ by less than 0.1 point in every coordinate.
bool frames_nearly_equal(const CGRect& a, const CGRect& b);
// A requested frame in whole points: the edges rounded (halves away from
// zero), the size taken from the rounded edges.
CGRect whole_point_frame(const CGRect& r);
// The record's description, when it has one.
const WindowInfo* window_id_map_get(const std::map<WindowId, model::WindowRecord, model::WindowIdLess>& windows,
                                    WindowId window);

// The window-transaction store and the window-notification actor's sender,
// handed in together by the process entry.
using WindowNotifyPair = std::pair<velmora::Sender<window_notify::Request>, model::WindowTxStore>;

class Reactor {
 public:
  // ---- configuration and models ----
  config::Config config;
  layout::LayoutEngine layout_engine;
  model::WindowStore window_store;
  model::WindowTxStore tx_store;
  std::map<Pid, AppRecord> apps;  // ascending pid: the table order
  MainWindowTracker main_window_tracker;
  std::optional<Pid> menu_open_owner;
  struct MouseFocusPending {
    WindowId window;
    velmora::Nanos requested_at{};
  };
  std::optional<MouseFocusPending> mouse_focus_pending;

  // ---- spaces and displays ----
  ForwardedSpaceState space_state;
  model::SpaceActivationPolicy space_activation_policy;
  std::set<SpaceId> activated_spaces;
  std::optional<ForwardedSpaceState> deferred_space_state;
  bool no_screen_has_space = false;
  // Whether a picture of the screens has come from the spaces actor yet.
  bool screens_known = false;
  // Whether the first picture of the desktop is complete: the screens, and
  // the applications running at the start with their windows. Requests that
  // came before it are answered by these once it is.
  bool desktop_known = false;
  std::vector<std::function<void(Reactor&)>> on_desktop_known;
  bool topology_reassignment_active = false;
  std::uint64_t topology_revision = 0;

  // ---- requests in flight and workflow memory ----
  struct WorkspaceSwitch {
    std::optional<std::uint64_t> workspace_switch_pending;
    std::uint64_t workspace_switch_counter = 0;
    std::optional<WindowId> pending_warp_window;
    bool workspace_switched = false;
    std::optional<bool> workspace_switch_automatic;
    std::optional<SpaceId> pending_focus_space;
  };
  WorkspaceSwitch workspace_switch;
  std::map<Pid, WindowInventoryToken> pending_inventory_tokens;
  std::set<Pid> deferred_inventory_pids;
  std::map<Pid, WindowId> missing_raise_targets;
  std::uint64_t next_inventory_request_id = 0;
  std::vector<WindowServerId> notified_window_server_ids;
  std::map<SpaceId, quarn_protocol::LayoutMode> layout_modes_sent;

  // ---- window drag ----
  std::optional<drag::DragState> drag_state;
  std::shared_ptr<ui::DragPreview> drop_preview;
  std::optional<WindowId> dragged_window;
  // The window of the front application that took the selection when it
  // opened, until the window server next reports the focus: a main window
  // known from before it opened does not take the focus back.
  std::optional<WindowId> focus_taken_on_open;
  // A window an app rule gave the focus before the window server had shown
  // it: the focus would be dropped as going to an invisible window, so it is
  // given once the window server reports the window shown.
  std::optional<WindowId> rule_focus_awaiting_server;
  bool drop_preview_enabled = false;
  bool drop_preview_suppressed = false;
  std::shared_ptr<std::atomic<bool>> drag_active_flag = std::make_shared<std::atomic<bool>>(false);
  // The drag's state machine; drag_state above is its phase as the rest of
  // the reactor reads it (sync_drag_state keeps the two together).
  drag::DragActor drag_actor;
  ui::DragPreviewFactory drag_preview_factory;
  // Set while a command event is processed for a caller that wants its result.
  std::optional<CommandResult> command_result;
  std::optional<ExitRequest> exit_request;
  ExitFunction exit_function = [](int status) { std::exit(status); };

  // ---- system state flags ----
  bool sleep_quarantine = false;
  bool session_quarantine = false;
  bool display_churn_quarantine = false;
  bool wake_release_pending = false;
  bool session_release_pending = false;
  bool inventory_refresh_deferred = false;
  bool awaiting_user_input = false;
  bool mission_control_active = false;

  // ---- channels and hand-offs ----
  velmora::Sender<raise_manager::Event> raise_manager_tx;
  velmora::Sender<quarn_protocol::QuarnEvent> ipc_events_tx;
  std::optional<velmora::Sender<input::Request>> input_tx;
  std::optional<velmora::Sender<ui::menu_bar::Event>> menu_bar_tx;
  std::optional<velmora::Sender<ui::stack_line::Event>> stack_line_tx;
  std::optional<velmora::Sender<WmEvent>> wm_controller_tx;
  // A configuration taken before the controller registered: handed to it
  // when it does, or its hotkeys would keep the start-up bindings.
  bool controller_config_pending = false;
  // Commands for the controller taken before it registered (a quarn-cli
  // command answered as soon as the IPC serves): handed to it, in the order
  // they came, when it does.
  std::vector<quarn_protocol::WmCmd> controller_commands_pending;
  std::optional<velmora::Sender<Event>> self_tx;
  std::optional<velmora::Sender<window_notify::Request>> window_notify_tx;
  std::optional<velmora::Sender<animation::Message>> animation_tx;
  std::optional<OneshotSender<std::monostate>> startup_signal;

  // ---- mode and output ----
  std::string binding_mode{kDefaultBindingMode};
  std::optional<replay::Record> record;
  bool one_space_only = false;

  // The clock of the reactor's own time stamps (tests pass a fake one).
  velmora::Clock* clock = &velmora::system_clock();

  // ---- construction ----
  // Writes the record's two header lines first; fails when they cannot be
  // made or written, since the window manager never runs without the record
  // it was asked to keep.
  static velmora::Result<std::unique_ptr<Reactor>> create(const config::Config& config, layout::LayoutEngine engine,
                                                          std::optional<replay::Record> record,
                                                          velmora::Sender<quarn_protocol::QuarnEvent> ipc_events_tx,
                                                          std::optional<WindowNotifyPair> window_notify,
                                                          bool one_space_only);

  enum class Registration : std::uint8_t { NotRegistered, AlreadyRegistered };
  // A thread already registered for the pid keeps serving it; a different
  // newcomer is told to terminate.
  Registration register_app_thread(Pid pid, const AppThreadHandle& handle);

  // ---- event processing (process.cpp) ----
  void process_event(Event&& event);
  void handle_event(Event&& event);
  // Ends the sleep and session quarantines whose release was pending.
  void release_quarantine_after_snapshot();
  std::optional<SpaceId> recorded_window_space(WindowId window) const;
  bool is_space_activated(SpaceId space) const { return activated_spaces.contains(space); }
  const ScreenInfo* screen_at_point(Point point) const;
  QuarantineState space_lifecycle_quarantine() const;

  // ---- the dispatcher (dispatch.cpp) ----
  HandlerResult dispatch_event(Event&& event);

  // ---- main window and menu state (menu_state.cpp) ----
  bool is_main_window(WindowId window) const { return main_window_tracker.main_window() == window; }
  void clear_menu_state_for_pid(Pid pid);
  void clear_stale_menu_state(Pid pid);
  bool is_login_window_app(Pid pid) const;
  void send_focus_follows_mouse_switch();

  // ---- inventory tokens and quarantine (inventory.cpp) ----
  bool accept_window_inventory(Pid pid, const WindowInventoryToken& token, bool successful);
  void forget_window_inventory_state(Pid pid);
  void defer_pending_window_inventories();
  // Raises the topology revision when the snapshot's screens, active spaces,
  // display lists or window spaces differ from the held ones; true when
  // none does.
  bool note_space_state_change(const ForwardedSpaceState& snapshot);
  bool any_quarantine() const { return sleep_quarantine || session_quarantine || display_churn_quarantine; }
  void request_window_inventory(Pid pid);
  void refresh_all_window_inventories();

  // ---- spaces, screens and window-space resolution (spaces.cpp) ----
  std::optional<SpaceId> current_active_space() const;
  std::optional<SpaceId> pending_window_server_space(WindowServerId wsid) const;
  std::optional<SpaceId> resolve_window_server_space(WindowServerId wsid, std::optional<SpaceId> observed) const;
  std::optional<SpaceId> known_window_space(WindowId window) const;
  std::optional<SpaceId> window_space(WindowId window) const;
  std::optional<SpaceId> hidden_workspace_space(std::optional<WindowServerId> wsid) const;
  bool window_on_inactive_workspace(SpaceId space, WindowId window) const;
  std::optional<SpaceId> main_window_space() const;
  void refresh_space(SpaceId space);
  void refresh_screen_spaces();
  void refresh_active_spaces(const std::vector<std::optional<SpaceId>>& screen_spaces);
  std::vector<std::pair<WindowServerId, std::optional<SpaceId>>> authoritative_active_space_windows() const;

  // ---- workflows (workflows.cpp) ----
  // Carries an outcome out in the workflows' fixed order; nested runs
  // (discovery, topology, the deferred space state) complete first.
  void run_workflows(EventOutcome&& outcome);
  void apply_appeared_windows(std::vector<sys::window_server::WindowServerInfo> windows);
  void apply_deferred_mission_control_snapshot();
  enum class Verdict : std::uint8_t { Handled, NotApplicable };
  Verdict apply_topology_reassignment(const TopologyReassignment& reassignment, EventOutcome& out);
  void warp_mouse(Point point);
  std::optional<Point> window_center_on_screen(WindowId window) const;
  void resume_focus_follows_mouse();
  void send_layout_modes_to_input();

  // ---- layout application (layout_application.cpp) ----
  // True when some window record got a new frame.
  velmora::Result<bool> apply_layout(bool skip_animation, bool workspace_switch, std::optional<SpaceId> only_space);
  bool update_layout(bool skip_animation, bool workspace_switch, std::optional<SpaceId> only_space);
  // The stacked containers of the space the screen shows: to the stack line
  // and, with `to_ipc`, to IPC clients as StacksChanged.
  void publish_stack_groups(const ScreenInfo& shown, bool to_ipc);

  // ---- one layout event through the engine and its follow-ups (layout_event.cpp) ----
  void apply_layout_event(layout::LayoutEvent event);
  // Shown every layout event just before the engine takes it; none by
  // default (a benchmark hands the same events to an engine of its own).
  std::function<void(const layout::LayoutEvent&)> layout_event_observer;
  // Applies a run of layout events with one layout pass at the end in place
  // of one pass per event that asks for it (a workspace switch still runs its
  // pass at once): the frames of the last pass are the same, and a snapshot of
  // n windows costs one pass, not n.
  void apply_layout_events(std::vector<layout::LayoutEvent> events);
  // Whether the window server has shown the window (a window without a
  // window-server id counts as shown).
  bool window_server_shows(WindowId window) const;
  // Gives an app rule's waiting focus once the window server shows its window.
  void focus_rule_window_once_shown();
  // Once the first picture of the desktop is complete, answers what waited for it.
  void note_desktop_picture();
  // Takes the desktop as known (complete, or waited for long enough) and
  // answers what waited for it.
  void desktop_picture_done();
  struct DeferredLayout {
    bool active = false;
    bool needed = false;
    bool all_spaces = false;
    std::optional<SpaceId> space;
  };
  DeferredLayout deferred_layout;

  // ---- raise and focus (raise.cpp) ----
  void raise_and_focus(layout::EventResponse response, std::optional<SpaceId> space);
  std::optional<std::pair<WindowServerId, WindowId>> window_under_cursor() const;
  std::optional<WindowId> focus_candidate_for_space(SpaceId space, std::optional<WindowId> preferred) const;
  std::optional<WindowId> remembered_workspace_focus(SpaceId space) const;
  bool focus_desktop_if_workspace_empty(SpaceId space);
  // Whether the space shows an application window the window manager does
  // not track yet: its workspace only looks empty.
  bool space_shows_unlearned_windows(SpaceId space) const;
  // True when handled; `focus` may be set to a window the caller raises.
  bool focus_fallback_under_cursor(std::optional<SpaceId> space, std::optional<WindowId>& focus);
  void add_raise_app_handle(std::map<Pid, AppThreadHandle>& handles, Pid pid) const;
  bool is_window_in_active_workspace(SpaceId space, WindowId window) const;
  // The space a workspace command acts on: the active space, else the
  // focused window's, else the main window's, each only when managed.
  std::optional<SpaceId> workspace_command_space() const;

  // ---- steps the workflows, layout application and raising call, by family ----
  void handle_windows_discovered(Pid pid, std::vector<std::pair<WindowId, WindowInfo>> new_windows,
                                 std::vector<WindowId> known_visible, std::optional<AppInfo> app_info);
  // Windows into the model
  // What the window server's report of one of its windows is judged against.
  struct WindowServerEventContext {
    std::optional<SpaceId> resolved_space;
    std::optional<SpaceId> known_space;
    std::optional<SpaceId> user_space;
    std::set<SpaceId> active_space_set;
    bool mission_control_active = false;
    std::optional<bool> ordered_in;                 // disappearances only
    std::optional<WindowServerInfo> server_info;    // appearances only
    bool app_known = false;                         // appearances only
    std::optional<AppInfo> app_info;                // of an application not yet known
  };
  // What a frame change of a window is judged against.
  struct FrameChangeContext {
    WindowId window;
    CGRect new_frame;
    std::optional<SpaceId> old_space;
    std::optional<SpaceId> new_space;
    bool old_space_active = false;
    bool new_space_active = false;
    bool resolved_space_active = false;
    std::optional<SpaceId> pending_space;
    std::optional<SpaceId> assigned_space;
    layout::SharedScreens screens;  // only when the size changed
    bool scrolling_on_old_space = false;
    std::optional<MouseState> mouse_state;
  };
  enum class WindowSuitability : std::uint8_t { Suitable, Unsuitable, QueryFailed };
  struct StaleWindowObservation {
    std::optional<WindowServerInfo> server_info;
    WindowSuitability suitability = WindowSuitability::QueryFailed;
    std::optional<bool> ordered_in;
  };
  struct StaleCleanupContext {
    std::set<WindowId, model::WindowIdLess> inactive_space_windows;
    std::map<WindowServerId, StaleWindowObservation> observations;
    bool no_space_known = false;
    bool mission_control_showing = false;
    bool drag_in_progress = false;
  };
  // The application's windows a snapshot no longer lists that the window
  // server confirms gone leave the model; their removals come first.
  EventOutcome remove_stale_windows(Pid pid, const std::vector<std::pair<WindowId, WindowInfo>>& new_windows,
                                    const std::vector<WindowId>& known_visible,
                                    std::set<WindowId, model::WindowIdLess> inactive_space_windows);
  std::vector<std::pair<WindowId, WindowServerId>> stale_window_candidates(
      Pid pid, const std::set<WindowId, model::WindowIdLess>& protected_ids, const StaleCleanupContext& context) const;
  static bool is_stale(const StaleWindowObservation* observation, WindowId window, WindowServerId wsid);
  // Binds a reported window-server id, taking over the place of a window
  // that had it under another WindowId.
  EventOutcome admit_discovered_window(WindowId window, std::optional<WindowServerId> previous,
                                       std::optional<WindowServerId> reported,
                                       std::optional<SpaceId> server_space);
  // Inserts or replaces a window's description, indexed under its pid and
  // bound to its window-server id.
  void set_window_info(WindowId window, model::RecordedWindowInfo info);
  bool window_on_active_workspace(SpaceId space, WindowId window) const;
  // The frontmost application's main window, as the main window's space is found.
  std::optional<WindowId> frontmost_main_window() const;
  // The window server no longer shows an appearance no window claimed.
  void clear_unclaimed_appearance(WindowServerId wsid);
  // The layout engine's record of a visible, managed window.
  std::optional<layout::LayoutEvent> window_observed_event(SpaceId space, WindowId window,
                                                           const layout::AppRuleEffects& effects) const;
  static layout::LayoutEvent window_observed_event(SpaceId space, WindowId window,
                                                   const model::RecordedWindowInfo& recorded,
                                                   const layout::AppRuleEffects& effects);
  // The rules' workspace for a window on the space; none when it is not
  // assigned (a failure is logged, `still_placed` tells an unmanaged window
  // that has a place to leave).
  std::optional<layout::AppRuleEffects> assign_window_workspace(SpaceId space, WindowId window,
                                                                const std::optional<AppInfo>& app,
                                                                bool title_changed, bool& still_placed);
  // manageability
  bool manageable_by_heuristic(const WindowInfo& info) const;
  // Not minimized, and the rule's say, else the heuristic's.
  bool effectively_manageable(WindowId window) const;
  static bool effectively_manageable(const model::RecordedWindowInfo& recorded);
  static bool is_java_launcher_bundle(std::string_view bundle_id);
  static bool is_ibkr_desktop_app(std::string_view path);
  // The window leaves the store and its layouts; nothing can stop it.
  EventOutcome remove_window_from_model(WindowId window);
  // The mouse button as a frame change saw it, asked of the system at most
  // once per event (`cache`) and only when the event does not say down.
  static MouseState probe_mouse_state(std::optional<MouseState> carried, std::optional<MouseState>& cache);
  // False when the change is fully handled: an echo, a stale write, a requested change.
  // `lay_out_again` is set for the application's answer to its window's latest
  // write when that write was already ended and the answer lies elsewhere than
  // the frame recorded meanwhile.
  bool filter_window_frame_change(Event::WindowFrameChanged& change, std::optional<MouseState>& cache,
                                  bool& lay_out_again);
  FrameChangeContext frame_change_context(const Event::WindowFrameChanged& change) const;
  HandlerResult handle_window_frame_changed(const FrameChangeContext& context);
  // The space of a frame without asking the window server.
  std::optional<SpaceId> frame_space(std::optional<WindowServerId> wsid, const CGRect& frame) const;
  bool suspended_in_native_fullscreen(std::optional<WindowServerId> wsid) const;
  layout::SharedScreens screen_snapshot() const;
  WindowServerEventContext window_server_event_context(WindowServerId wsid, std::optional<SpaceId> observed) const;
  HandlerResult handle_window_server_appeared(WindowServerId wsid, SpaceId space, SpaceKind kind,
                                              const WindowServerEventContext& context);
  HandlerResult handle_window_server_destroyed(WindowServerId wsid, SpaceId space, SpaceKind kind,
                                               const WindowServerEventContext& context);
  void note_native_fullscreen_window(SpaceId space, bool allow_note, Pid pid, std::optional<WindowId> window,
                                     WindowServerId wsid, std::optional<SpaceId> user_space);
  struct ManageabilityChange {
    bool before = false;
    bool after = false;
  };
  // None when the window has no record with a description.
  std::optional<ManageabilityChange> refresh_window_manageability(WindowId window);
  void reassign_window_to_space(WindowId window, SpaceId space, bool preserve_ordinal);
  void add_window_to_space_layout(WindowId window, SpaceId space);
  void maybe_send_menu_update();
  enum class WorkspaceLayoutEventKind : std::uint8_t { LayoutChanged, SelectionChanged };
  void publish_workspace_layout_event(std::optional<SpaceId> space, WorkspaceLayoutEventKind kind);
  void publish_window_title_changed(const WindowTitleBroadcast& broadcast);
  void publish_focused_window_changed(WindowId window);
  // Rebuilds the drop scene of a drag of a tiled window and its target.
  void refresh_drop_target_after_layout();

  // ---- the event handlers, by family (events/) ----
  // workspace assignment and reconciliation
  void reconcile_workspace_assignments(const std::vector<std::pair<WindowServerId, std::optional<SpaceId>>>& snapshot,
                                       bool partial);
  void assign_windows_to_workspaces(Pid pid, const std::vector<WindowId>& windows, const AppInfo& info,
                                    bool title_changed);
  // topology
  // `topology_same`: the caller found the snapshot's screens, display lists
  // and window spaces equal to the held ones (note_space_state_change), so
  // they are not compared again.
  HandlerResult handle_space_state_changed(ForwardedSpaceState snapshot, bool topology_same = false);
  // application and window lifecycle
  HandlerResult handle_application_launched(Event::ApplicationLaunched launch);
  HandlerResult handle_application_thread_terminated(Pid pid);
  HandlerResult queue_window_discovery(Pid pid, std::vector<std::pair<WindowId, WindowInfo>> new_windows,
                                       std::vector<WindowId> known_visible);
  HandlerResult handle_window_created(Event::WindowCreated created);
  HandlerResult handle_window_destroyed(WindowId window);
  HandlerResult handle_window_server_destroyed(WindowServerId wsid, SpaceId space, SpaceKind kind);
  HandlerResult handle_window_server_appeared(WindowServerId wsid, SpaceId space, SpaceKind kind);
  HandlerResult handle_space_created(SpaceId space);
  HandlerResult handle_space_destroyed(SpaceId space);
  HandlerResult handle_window_minimized(WindowId window);
  HandlerResult handle_window_deminiaturized(WindowId window, std::optional<SpaceId> space, bool space_activated);
  HandlerResult handle_window_frame_changed(Event::WindowFrameChanged change);
  HandlerResult handle_window_title_changed(WindowId window, std::string title);
  HandlerResult register_wm_sender(velmora::Sender<WmEvent> sender);
  // menus, mouse focus, activation and native Mission Control
  HandlerResult handle_application_activated(Pid pid, Quiet quiet);
  HandlerResult auto_switch_workspace_for_activation(Pid pid, std::optional<WindowId> hint);
  HandlerResult handle_menu_opened(Pid pid);
  HandlerResult handle_menu_closed(Pid pid);
  HandlerResult handle_mouse_focus(WindowServerId wsid);
  HandlerResult handle_mission_control_entered();
  HandlerResult handle_mission_control_exited();
  // Spaces, displays and focus
  // What the pointer's move over a window decided (the MouseMoved row hands
  // it to the mouse-focus handler).
  struct MouseFocusDecision {
    std::optional<SpaceId> space;
    std::optional<WindowId> window;
    bool focus = false;
    bool is_main_window = false;
    bool differs_from_focus_target = false;
  };
  HandlerResult handle_mouse_focus(const MouseFocusDecision& decision);
  // A raise asked for the window less than a second ago is still under way.
  bool is_mouse_focus_pending(WindowId window) const;
  // Both take the window's record (none: not in the store).
  std::optional<SpaceId> window_on_active_space(const model::WindowRecord* record) const;
  bool should_focus_window_under_mouse(std::optional<SpaceId> space, WindowId window,
                                       const model::WindowRecord* record) const;
  bool should_focus_window_under_mouse(std::optional<SpaceId> space, WindowId window) const;
  // The window when it has a description, is not minimized and is managed.
  static std::optional<WindowId> manageable_window_or_none(std::optional<WindowId> window,
                                                           const model::WindowStore& windows);
  HandlerResult switch_to_window_workspace(Pid pid, WindowId window, SpaceId space);
  void store_floating_positions_before_switch(SpaceId space);
  // The display UUID of the first screen showing the space; none when no
  // screen shows it or that screen has no UUID.
  static std::optional<std::string> display_uuid_of_space(const std::vector<ScreenInfo>& screens, SpaceId space);
  // True when the snapshot would change nothing the handler follows.
  bool space_state_unchanged(const ForwardedSpaceState& snapshot,
                             const std::vector<std::optional<SpaceId>>& active_inputs, bool topology_same) const;
  // Windows that left native fullscreen go back to their workspace's space
  // once a screen shows it.
  void restore_windows_from_native_fullscreen();
  // Re-files the windows the spaces actor saw change space; the follow-ups
  // come back in the outcome.
  EventOutcome apply_topology_window_delta(const spaces::TopologyWindowDelta& delta);
  // `workspace_changed` for the current space's active workspace.
  void announce_current_workspace();
  // The move of a window between two managed spaces looks like a transient
  // report of another display (none of the reasons to follow it holds).
  bool is_transient_cross_display_move(WindowId window, SpaceId assigned, SpaceId reported) const;
  // drag and drop
  HandlerResult handle_mouse_up(MouseButton button);
  HandlerResult handle_drag_motion(DragMotion motion);
  HandlerResult handle_modifier_mouse_down(Event::ModifierMouseDown press);
  HandlerResult cancel_window_drag();
  // commands and configuration
  HandlerResult handle_command(quarn_protocol::Command command, const std::optional<std::string>& display_uuid = std::nullopt);
  HandlerResult handle_config_updated(config::Config config);
  // Commands, displays and drag
  // Routing (events/command.cpp): the space a layout command acts on, and
  // each screen showing a managed space with its centre (none: no such screen).
  using ScreenSpaces = std::vector<std::pair<SpaceId, Point>>;
  // The one rule for the space a command acts on, whoever sent it (quarn-cli,
  // VelmoraBar, a key binding, the menu): a command that names a display acts
  // on the space that display shows, managed, whatever holds the focus (none
  // when the display is unknown or its space unmanaged); one that names none
  // acts on the focused display's (layout_command_space).
  std::optional<SpaceId> command_target_space(const std::optional<std::string>& display_uuid) const;
  // The current space of the display named `display_uuid`, managed or not.
  std::optional<SpaceId> display_current_space(std::string_view display_uuid) const;
  std::optional<SpaceId> layout_command_space() const;
  std::optional<ScreenSpaces> activated_screen_spaces() const;
  struct LayoutCommandContext {
    quarn_protocol::LayoutCommand command;
    std::optional<SpaceId> space;
    std::optional<ScreenSpaces> screen_spaces;
    std::optional<WindowId> warp_window;  // where a MoveNode sends the pointer
  };
  HandlerResult handle_layout_command(const LayoutCommandContext& context);
  HandlerResult handle_metrics_command(const quarn_protocol::MetricsCommand& command);
  HandlerResult handle_debug_command();
  HandlerResult handle_save_layout(const std::filesystem::path& path, std::optional<SpaceId> space);
  HandlerResult handle_save_and_exit(std::optional<SpaceId> space);
  HandlerResult handle_switch_space(quarn_protocol::Direction direction);
  HandlerResult handle_toggle_space_activated(std::optional<std::pair<std::optional<std::string>, SpaceId>> target);
  HandlerResult handle_focus_window(WindowId window, std::optional<WindowServerId> wsid, std::optional<SpaceId> space,
                                    bool space_activated);
  HandlerResult forward_mission_control_command(quarn_protocol::WmCmd command);
  HandlerResult handle_close_window(std::optional<WindowServerId> wsid);
  void save_floating_positions(SpaceId space);
  raise_manager::RaiseRequest raise_request_for_window(WindowId window) const;
  // Display commands and restore (display_commands.cpp).
  struct DisplayCommandContext {
    std::optional<ScreenInfo> screen;
    bool space_activated = true;
    std::optional<WindowId> window_to_focus;
    std::optional<Point> warp_point;  // the focus command's: the window's centre
  };
  struct WindowDisplayMove {
    WindowId window;
    SpaceId source;
    SpaceId target;
    CGRect frame;  // the window fitted into the target display
    velmora::platform::Size display_size;
  };
  struct WorkspaceWindowMove {
    WindowId window;
    std::optional<WindowServerId> wsid;
    CGRect frame;
    bool operator==(const WorkspaceWindowMove&) const = default;
  };
  std::optional<ScreenInfo> resolve_display_selector(const quarn_protocol::DisplaySelector& selector,
                                                     std::optional<Point> origin) const;
  std::optional<ScreenInfo> resolve_display_selector_wrapping(const quarn_protocol::DisplaySelector& selector,
                                                              Point origin) const;
  std::vector<ScreenInfo> screens_in_physical_order() const;
  std::optional<WindowId> window_to_focus_on_space(SpaceId space) const;
  std::vector<WorkspaceWindowMove> workspace_window_frames(const std::vector<WindowId>& windows,
                                                           const CGRect& target) const;
  HandlerResult move_mouse_to_display_command(const quarn_protocol::DisplaySelector& selector);
  HandlerResult focus_display_command(const quarn_protocol::DisplaySelector& selector);
  // The screen's space becomes the one commands act on, and the menu bar's
  // when the menu bar moves to that screen.
  void make_screen_current(const ScreenInfo& screen, SpaceId space);
  HandlerResult move_window_to_display_command(const quarn_protocol::ReactorCommand::MoveWindowToDisplay& command);
  HandlerResult move_workspace_to_display_command(
      const quarn_protocol::ReactorCommand::MoveWorkspaceToDisplay& command);
  HandlerResult restore_layout_command(const quarn_protocol::ReactorCommand::RestoreLayout& command);
  HandlerResult handle_move_mouse_to_display(const DisplayCommandContext& context);
  HandlerResult handle_focus_display(const DisplayCommandContext& context);
  HandlerResult handle_move_window_to_display(const WindowDisplayMove& move);
  HandlerResult handle_move_workspace_to_display(std::vector<WorkspaceWindowMove> moves, SpaceId source,
                                                 SpaceId target, velmora::platform::Size target_size);
  // Drag and drop (events/drag.cpp).
  drag::DragScene build_drop_scene(WindowId window, SpaceId space) const;
  void update_drag_drop_target();
  void update_drag_preview();
  HandlerResult handle_window_drop(std::optional<SpaceId> final_space, MouseButton button);
  // The preview of one intent, simulated on a copy of its layout; an Insert
  // that changes nothing becomes the configured drop action in `intent`.
  std::optional<CGRect> drop_preview_rect(drag::DropIntent& intent) const;
  // drag_state follows the drag actor's phase.
  void sync_drag_state();
  // Ends any drag: no phase, the preview discarded, no dragged window.
  void end_drag_session();
  // The frame a window moved by the window manager itself was let go at,
  // dropped or cancelled, becomes the frame its record holds.
  void note_released_frame(WindowId window, const CGRect& frame);
  // A frame change with the button down, or during a drag: starts or follows it.
  EventOutcome follow_frame_change_drag(const FrameChangeContext& context, const CGRect& old_frame);
  // A window's space by the whole chain: none while it is parked in native
  // fullscreen, else the window server's, its hidden workspace's, its frame's.
  std::optional<SpaceId> window_chain_space(std::optional<WindowServerId> wsid, const CGRect& frame) const;
  // Command results for the caller (the IPC server, the command line).
  CommandResult process_event_with_result(Event event);
  // Flushes the log and standard output and ends the process when a command
  // asked for it; false when none did.
  bool exit_if_requested();
  // queries
  void answer_query(Query query);

  // Queries and published state
  // The space a query without one is about: the current active space, else
  // the command space.
  std::optional<SpaceId> resolve_query_space(std::optional<SpaceId> space) const;
  // None for a window unknown, without a description, not managed or of an unknown application.
  std::optional<RuntimeWindowData> window_data(WindowId window) const;
  std::vector<RuntimeWindowData> query_windows(std::optional<SpaceId> space) const;
  std::vector<RuntimeDisplayData> query_displays() const;
  std::vector<RuntimeApplicationData> query_applications() const;
  // Creates the space's configured workspaces on its first use.
  std::vector<RuntimeWorkspaceData> query_workspaces(std::optional<SpaceId> space);
  std::optional<model::VirtualWorkspaceId> query_active_workspace(std::optional<SpaceId> space) const;
  std::vector<RuntimeWorkspaceLayoutData> query_workspace_layouts(std::optional<SpaceId> space,
                                                                  std::optional<std::uint64_t> index);
  // The workspace at a position in the space's list, else the active one.
  std::optional<quarn_protocol::LayoutStateData> query_layout_state(std::optional<SpaceId> space,
                                                                    std::optional<std::uint64_t> index) const;
  velmora::json::Value query_metrics() const;
  // Pretty JSON with sorted keys, or the encoder's error.
  velmora::Result<std::string> serialize_state();
  // The dump goes to standard output with the outcome; a failed dump fails the event.
  HandlerResult handle_serialize_command(velmora::Result<std::string> dump);

  // The reactor thread
  // (spawn.cpp, thread_events.cpp; the cell in reactor_handle.hpp). spawn
  // builds the reactor and starts the thread "reactor", whose run task owns
  // it with the raise manager and the animation manager; it answers two
  // independent senders of the inbox, the start-up signal, which fires
  // once the first space snapshot has been handled, and the thread, which
  // ends when it is stopped or let go.
  struct Spawned {
    velmora::Sender<Event> events_tx;
    velmora::Sender<Event> events_tx_2;
    OneshotReceiver<std::monostate> startup;
    std::unique_ptr<ReactorThread> thread;
  };
  static velmora::Result<Spawned> spawn(const config::Config& config, layout::LayoutEngine engine,
                                        std::optional<replay::Record> record,
                                        std::optional<velmora::Sender<input::Request>> input_tx,
                                        velmora::Sender<quarn_protocol::QuarnEvent> ipc_events_tx,
                                        std::optional<velmora::Sender<ui::menu_bar::Event>> menu_bar_tx,
                                        std::optional<velmora::Sender<ui::stack_line::Event>> stack_line_tx,
                                        std::optional<WindowNotifyPair> window_notify, bool one_space_only,
                                        std::shared_ptr<std::atomic<bool>> drag_active_flag,
                                        ThreadOptions options = {});
  // The first step of every inbox event on the reactor thread: pointer and
  // drag wake-ups take the newest value, InstallIpc installs the IPC server,
  // everything else is processed with the reactor borrowed.
  static void handle_thread_event(ReactorHandle& handle, Event&& event);
  // The IPC server's installer from the process entry (none: installing fails).
  std::shared_ptr<IpcInstaller> ipc_installer;

  Reactor(const Reactor&) = delete;
  Reactor& operator=(const Reactor&) = delete;
  // Defined in reactor.cpp, so the members' destruction is instantiated there
  // once and not in every file that holds a reactor.
  ~Reactor();

 private:
  Reactor(velmora::Sender<raise_manager::Event> raise_tx, velmora::Sender<quarn_protocol::QuarnEvent> ipc_tx);
  void record_event(const Event& event);
  void fire_startup_signal_when_shown();
  HandlerResult dispatch_space_state(ForwardedSpaceState snapshot);
  EventOutcome window_server_focus_changed(WindowId window, SpaceId space);
};

}  // namespace quarn_wm::actor::reactor
