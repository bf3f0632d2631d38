#pragma once
// The window drag as the reactor follows it: starting a drag (by a modifier
// mouse-down, or by the window server moving a window while the button is
// held), following the pointer, choosing where the window would land, and
// remembering targets whose preview cannot be shown.
//
// A plain object on the reactor's thread. The reactor builds the scene,
// computes preview areas from the layout, draws the preview and applies the
// drop; this is what it hands over and gets back:
//
//   auto seq = drag.await_modifier(MouseButton::Left, true, point);
//   drag.resolve_start(seq, candidate_under(point), scene_for(candidate));
//   if (drag.motion(p) && drag.pending_intent())
//     drag.set_preview(*drag.pending_intent(), preview_area_for(*drag.pending_intent()));
//   if (auto out = drag.finish(MouseButton::Left); out && out->target) apply_window_drop(...);
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "actor/drag/drag_motion.hpp"
#include "actor/reactor/event_types.hpp"
#include "layout_engine/layout_system.hpp"
#include "model/ids.hpp"

namespace quarn_wm::actor::drag {

using model::CGRect;
using model::SpaceId;
using model::WindowId;
using layout::WindowDropAction;
using quarn_protocol::Direction;
using reactor::MouseButton;

// `North` is the band at the smaller y (the top edge on screen).
enum class DropZone : std::uint8_t { Center, West, East, North, South };

struct DropIntent {
  WindowId window;
  SpaceId space;
  CGRect frame;  // the target window's frame
  DropZone zone = DropZone::Center;
  WindowDropAction action;
  bool operator==(const DropIntent&) const = default;
};

struct DropTarget {
  DropIntent intent;
  CGRect preview_area;
  bool operator==(const DropTarget&) const = default;
};

// One candidate of the scene.
struct SceneTarget {
  WindowId window;
  SpaceId space;
  CGRect frame;
  bool operator==(const SceneTarget&) const = default;
};

// Where the dragged window may land, built by the reactor for its space.
struct DragScene {
  std::vector<SceneTarget> targets;
  // Indexed by Direction (left, right, up, down): moving the dragged window
  // that way is not possible.
  std::array<bool, 4> move_blocked{};
  // Replaces the action every zone would give.
  std::optional<WindowDropAction> forced_action;
  bool operator==(const DragScene&) const = default;
};

// A drop whose preview could not be computed.
struct UnavailableTarget {
  WindowId window;
  DropZone zone = DropZone::Center;
  WindowDropAction action;
  bool operator==(const UnavailableTarget&) const = default;
};

// The window under the pointer when a drag starts, as the reactor knows it.
struct DragCandidate {
  std::optional<SpaceId> origin_space;
  std::optional<SpaceId> current_space;
  WindowId window;
  CGRect start_frame;
  CGRect current_frame;
  bool tiled = false;
};

struct PendingDrag {
  bool by_modifier = false;
  MouseButton button = MouseButton::Left;  // modifier drags
  bool move_action = false;                // the button's configured action is move
  Point mouse_down;                        // modifier drags
  std::optional<WindowId> window;          // window-server drags
  std::uint64_t sequence = 0;
};

struct PreviewNone {
  bool operator==(const PreviewNone&) const = default;
};
// Chosen; the reactor has not yet given its preview area.
struct PreviewPending {
  DropIntent intent;
  bool operator==(const PreviewPending&) const = default;
};
struct PreviewValidated {
  DropTarget target;
  bool operator==(const PreviewValidated&) const = default;
};
using Preview = std::variant<PreviewNone, PreviewPending, PreviewValidated>;

struct ActiveDrag {
  std::optional<SpaceId> origin_space;
  std::optional<SpaceId> current_space;
  WindowId window;
  CGRect start_frame;
  CGRect current_frame;
  bool tiled = false;  // drop targets are computed only for tiled windows
  DragScene scene;
  std::vector<UnavailableTarget> unavailable;
  Preview preview;
  Point pointer;
  Point grab;  // a modifier move keeps the window at the pointer's offset from here
  MouseButton button = MouseButton::Left;  // Left for window-server drags
  DragKind mode = DragKind::Move;
  double drop_zone_fraction = 0.25;
  WindowDropAction drop_action = WindowDropAction::swap();  // of the centre zone
};

// What a released drag leaves the reactor to apply.
struct DragOutcome {
  WindowId window;
  std::optional<SpaceId> origin_space;
  std::optional<SpaceId> current_space;
  CGRect start_frame;
  CGRect current_frame;
  bool tiled = false;
  DragKind mode = DragKind::Move;
  std::optional<DropTarget> target;  // the validated target, if any
};

struct DragIdle {};
using DragActorState = std::variant<DragIdle, PendingDrag, ActiveDrag>;

// The zone of a point in a rectangle of positive size, edge bands f deep.
DropZone zone_at(const CGRect& frame, Point p, double f);
// The band of a zone (the centre rectangle for Center).
CGRect zone_rect(const CGRect& frame, DropZone zone, double f);
// Insert and Move compare their direction; the other actions only their kind.
bool same_action(const WindowDropAction& a, const WindowDropAction& b);
// Same space, window and action; the zone is not compared.
bool same_intent(const DropIntent& a, const DropIntent& b);
bool is_unavailable(const std::vector<UnavailableTarget>& unavailable, WindowId window, DropZone zone,
                    const WindowDropAction& action);

// The hit test: where the dragged window would land with the pointer at p.
// `drag` gives the dragged window, its start frame and current space; its
// scene and lists are not read (the arguments are).
std::optional<DropIntent> resolve_drop_target(const DragScene& scene, const WindowDropAction& centre_action,
                                              const std::optional<DropIntent>& previous,
                                              const std::vector<UnavailableTarget>& unavailable,
                                              const ActiveDrag& drag, Point p, double f);

std::string debug_text(DropZone zone);
std::string debug_text(const WindowDropAction& action);
std::string debug_text(const DropIntent& intent);

class DragActor {
 public:
  DragActor() = default;
  // From the drag-and-drop settings: the depth of the edge zones and the
  // centre zone's action. Drags already started keep theirs.
  void set_settings(double drop_zone_fraction, WindowDropAction drop_action) {
    drop_zone_fraction_ = drop_zone_fraction;
    drop_action_ = drop_action;
  }

  const DragActorState& state() const { return state_; }
  bool is_idle() const { return std::holds_alternative<DragIdle>(state_); }
  const PendingDrag* pending() const { return std::get_if<PendingDrag>(&state_); }
  const ActiveDrag* active() const { return std::get_if<ActiveDrag>(&state_); }
  // The intent whose preview area the reactor is to compute, if any.
  std::optional<DropIntent> pending_intent() const;

  // A modifier mouse-down: discards any drag and waits for its start.
  std::uint64_t await_modifier(MouseButton button, bool move_action, Point p);
  // The window server moved or resized `window` while the button is held. Of
  // the window being dragged this updates its frame, kind and space (and
  // gives none); of any other window it starts waiting for a drag of it and
  // gives the attempt's sequence for resolve_start.
  std::optional<std::uint64_t> window_server_frame_changed(WindowId window, const CGRect& frame,
                                                            std::optional<SpaceId> space);
  // Completes the waiting start of `sequence`; true when it used the attempt.
  bool resolve_start(std::uint64_t sequence, std::optional<DragCandidate> candidate, DragScene scene);
  // Follows the pointer; true when the reactor must update the preview.
  bool motion(Point p);
  // The preview area of the pending intent (none: it cannot be shown); true
  // when a new intent was chosen because this one failed.
  bool set_preview(const DropIntent& intent, std::optional<CGRect> area);
  // The layout changed during the drag.
  void replace_scene(DragScene scene);
  // True when the drag ended because of it.
  bool window_removed(WindowId window);
  // The button was released; the drag's outcome when it owned the drag.
  std::optional<DragOutcome> finish(MouseButton button);

 private:
  static std::optional<DropIntent> current_intent(const ActiveDrag& a);
  static bool resolves_targets(const ActiveDrag& a);
  static std::optional<DropIntent> resolve(const ActiveDrag& a, const std::optional<DropIntent>& previous);
  static void set_pending(ActiveDrag& a, const std::optional<DropIntent>& intent);
  void activate(const PendingDrag& p, DragCandidate c, DragScene scene);

  DragActorState state_;
  std::uint64_t sequence_ = 0;
  double drop_zone_fraction_ = 0.25;
  WindowDropAction drop_action_ = WindowDropAction::swap();
};

}  // namespace quarn_wm::actor::drag
