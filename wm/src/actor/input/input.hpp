#pragma once
// The input actor: the window manager's one global event tap, on the thread
// "input". It matches hotkeys and dispatches their commands, publishes the
// pointer for focus follows mouse and window drags, starts modifier drags,
// feeds clicks and hover to the stack line and captured input to the
// mission-control overlay, hides and shows the cursor, warps the pointer
// between stacked displays and runs the trackpad swipe recognisers.
//
//   auto input = Input::create(config, std::move(peers));
//   Executor::run_with_loop_fn(Input::run(std::move(input), std::move(requests)), run_current);
//
// The tap's callback and the actor's task share the input thread, so the
// state needs no lock; what crosses threads is the channels, the two
// publishers, the drag-tracking flag and the indicator snapshot.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "actor/drag/drag_motion.hpp"
#include "actor/input/input_request.hpp"
#include "actor/reactor/event.hpp"
#include "actor/wm_event.hpp"
#include "common/config.hpp"
#include "platform/input/event.hpp"
#include "sys/event_tap.hpp"
#include "sys/gesture.hpp"
#include "sys/hotkey_text.hpp"
#include "ui/overlay_events.hpp"
#include "velmora/channel.hpp"
#include "velmora/clock.hpp"
#include "velmora/task.hpp"

namespace quarn_wm::actor::input {

// The settings' namespace, not the configuration actor's beside this one.
namespace config = ::quarn_wm::config;

using velmora::platform::Rect;
using velmora::platform::input::Event;
using sys::hotkey::Hotkey;
using sys::hotkey::HotkeyHash;
using sys::hotkey::KeyCode;
using sys::hotkey::Modifiers;

inline constexpr std::string_view kLogTarget = "quarn_wm::actor::input";
inline constexpr std::string_view kSkippedHotkey = "Skipping hotkey that no longer resolves for current keyboard layout";

// Set elsewhere while window drags are being followed.
using DragTracking = std::shared_ptr<std::atomic<bool>>;

// Where the actor's messages go and the values it shares.
struct Peers {
  velmora::Sender<reactor::Event> reactor_tx;
  velmora::Sender<wm_controller::WmEvent> wm_tx;
  velmora::Sender<ui::stack_line::Event> stack_line_tx;
  velmora::Sender<ui::mission_control::Event> mission_control_tx;
  ui::stack_line::SharedIndicators stack_line_indicators = std::make_shared<ui::stack_line::IndicatorSnapshot>();
  DragTracking drag_tracking = std::make_shared<std::atomic<bool>>(false);
  MouseFocusPublisher mouse_focus{};
  drag::DragMotionPublisher drag_motion{};
};

using HotkeyMap = std::unordered_map<Hotkey, std::vector<quarn_protocol::WmCommand>, HotkeyHash>;

// The disable hotkey reduced to a key (or none) and the modifiers it needs.
struct DisableKey {
  std::optional<KeyCode> key;
  Modifiers modifiers;
  bool operator==(const DisableKey&) const = default;
};
DisableKey reduce_disable_hotkey(const std::optional<sys::hotkey::HotkeySpec>& spec);
// The event flag that tells a flag key is down (0 for other keys).
uint64_t flag_of_key(KeyCode key);
// Whether the disable key counts as held for these flags and held keys.
bool disable_key_held(const DisableKey& key, uint64_t flags, const std::vector<KeyCode>& pressed);

// The hotkey tables of binding modes, resolved on the current layout.
std::vector<HotkeyMap> build_hotkey_maps(const std::vector<config::BindingModeSpec>& modes);

// Display bounds in their logical left-to-right order.
std::vector<Rect> sort_warp_screens(std::vector<Rect> rects, config::HorizontalMouseWarp mode);

class Input {
 public:
  enum class Button : uint8_t { Left, Right };

  // `new`: fatal when the clock's timebase has a zero numerator or denominator.
  static std::unique_ptr<Input> create(const config::Config& config, Peers peers,
                                       velmora::Clock& clock = velmora::system_clock());
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // The actor's task on the calling thread's executor; returns when the
  // request channel is closed.
  static velmora::Task<void> run(std::unique_ptr<Input> self, velmora::Receiver<Request> requests);

  void on_request(Request request);
  uint64_t desired_event_mask() const;
  void rebuild_event_tap_mask_if_needed();
  void rebuild_invalidated_event_tap(uint64_t generation);
  void reconcile_after_tap_reenabled();
  // Handles queued Recovery generations; false when none was queued.
  bool handle_recovery();
  // The tap callback: the event to pass on, or none to swallow it.
  std::optional<Event> handle_event(uint32_t type, Event event);

  // ---- state, for the owner and tests ----
  uint64_t tap_mask() const { return tap_mask_; }
  bool has_tap() const { return tap_.has_value(); }
  const sys::event_tap::EventTap* tap() const { return tap_ ? &*tap_ : nullptr; }
  uint64_t tap_generation() const { return tap_generation_; }
  uint32_t hide_count() const { return hide_count_; }
  std::optional<Button> pending_drag_button() const { return pending_drag_button_; }
  uint64_t move_interval() const { return move_interval_; }
  bool low_power() const { return low_power_; }
  bool ffm_disable_held() const { return ffm_disable_held_; }
  std::string current_mode_name() const;
  const std::vector<HotkeyMap>& hotkey_maps() const { return hotkey_maps_; }
  const std::vector<Rect>& warp_chain() const { return warp_chain_; }
  const std::optional<sys::gesture::WorkspaceSwipe>& workspace_swipe() const { return workspace_swipe_; }
  const std::optional<sys::gesture::ColumnSwipe>& column_swipe() const { return column_swipe_; }
  // The haptic click of the workspace swipe (perform_haptic by default).
  void set_haptic(std::function<bool(uint8_t)> haptic) { outputs_.haptic = std::move(haptic); }

 private:
  struct TapContext;
  Input(const config::Config& config, Peers peers, uint64_t move_interval_16, uint64_t move_interval_32);

  void apply_settings(const config::Config& config);
  void load_gestures(const config::Config& config);
  void hide_mouse();
  void show_mouse();
  void reset_hover();
  void cancel_pending_drag();
  void set_move_interval();

  // Keyboard.
  std::optional<Event> handle_key(uint32_t type, Event event);
  void dispatch(const std::vector<quarn_protocol::WmCommand>& commands);
  void rebuild_hotkey_maps();
  void set_binding_modes(std::vector<config::BindingModeSpec> modes);
  void switch_binding_mode(const std::string& name);
  void notify_mode(const std::string& previous);
  void update_ffm_disable_held();

  // Pointer.
  std::optional<Event> handle_mouse_down(Button button, Event event);
  std::optional<Event> handle_mouse_up(Button button, Event event);
  std::optional<Event> handle_mouse_moved(Event event);
  std::optional<Event> handle_dragged(Button button, Event event);
  std::optional<Point> horizontal_warp(Event& event);
  bool in_unoccluded_indicator(Point p) const;
  bool drag_modifier_held(uint64_t flags) const;

  // Trackpad.
  std::optional<Event> handle_gesture(uint32_t type, Event event);
  bool on_scrolling_space(Point p) const;

  Peers peers_;
  sys::gesture::Outputs outputs_;
  std::optional<sys::gesture::WorkspaceSwipe> workspace_swipe_;
  std::optional<sys::gesture::ColumnSwipe> column_swipe_;

  std::vector<KeyCode> pressed_;
  uint64_t last_flags_ = 0;
  uint32_t hide_count_ = 0;
  std::vector<Rect> screen_frames_;
  std::vector<std::pair<Rect, sys::screen::SpaceId>> screen_spaces_;
  std::vector<std::pair<sys::screen::SpaceId, quarn_protocol::LayoutMode>> space_modes_;
  config::DragDropSettings drag_drop_;
  bool mouse_hides_on_focus_ = false, focus_follows_mouse_ = false, mouse_handling_ = false, ffm_active_ = true;
  bool stack_line_enabled_ = false;
  config::StackLineHoverMode stack_line_hover_ = config::StackLineHoverMode::Hover;
  bool ffm_disable_held_ = false, low_power_ = false;
  std::optional<bool> hover_state_;
  std::optional<Button> pending_drag_button_;
  quarn_protocol::LayoutMode default_layout_mode_ = quarn_protocol::LayoutMode::traditional;

  uint64_t tap_mask_ = 0;
  std::optional<sys::event_tap::EventTap> tap_;
  uint64_t tap_generation_ = 0;
  std::optional<velmora::Sender<uint64_t>> recovery_tx_;
  std::optional<velmora::Receiver<uint64_t>> recovery_rx_;

  bool move_seen_ = false;
  uint64_t last_move_time_ = 0;
  uint64_t move_interval_ = 1, interval_normal_ = 1, interval_low_power_ = 1;
  Point last_pointer_{};

  std::vector<Rect> warp_chain_;
  std::optional<config::HorizontalMouseWarp> horizontal_mouse_warp_;

  DisableKey ffm_disable_key_;

  std::vector<config::BindingModeSpec> binding_modes_;
  std::unordered_map<std::string, size_t> mode_index_;
  size_t current_mode_ = 0;
  std::vector<HotkeyMap> hotkey_maps_;
  bool hotkeys_enabled_ = false;

  bool mission_control_active_ = false;
  sys::screen::CoordinateConverter converter_;
};

}  // namespace quarn_wm::actor::input
