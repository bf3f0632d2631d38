#include "actor/drag/drag_actor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "velmora/log.hpp"
#include "velmora/number_text.hpp"

namespace quarn_wm::actor::drag {

namespace log = velmora::log;

namespace {

constexpr const char* kLogTarget = "quarn_wm::actor::drag";
// A previous target stays chosen while the pointer is this close to its zone.
constexpr double kKeepMargin = 8.0;
// Smaller size changes than this still count as a move.
constexpr double kResizeThreshold = 0.1;

bool contains(const CGRect& r, Point p) {
  return r.x <= p.x && p.x <= r.x + r.width && r.y <= p.y && p.y <= r.y + r.height;
}

bool positive(const CGRect& r) { return r.width > 0 && r.height > 0; }

bool size_changed(const CGRect& from, const CGRect& to) {
  return std::abs(to.width - from.width) >= kResizeThreshold || std::abs(to.height - from.height) >= kResizeThreshold;
}

Direction direction_of(DropZone edge) {
  switch (edge) {
    case DropZone::West: return Direction::left;
    case DropZone::East: return Direction::right;
    case DropZone::North: return Direction::up;
    default: return Direction::down;
  }
}

WindowDropAction action_of(DropZone zone, const DragScene& scene, const WindowDropAction& centre_action) {
  if (scene.forced_action) return *scene.forced_action;
  if (zone == DropZone::Center) return centre_action;
  return WindowDropAction::insert(direction_of(zone));
}

bool has_direction(const WindowDropAction& a) {
  return a.kind == WindowDropAction::Kind::insert || a.kind == WindowDropAction::Kind::move_step;
}

double distance(const CGRect& r, Point p) {
  const double dx = std::max({r.x - p.x, 0.0, p.x - (r.x + r.width)});
  const double dy = std::max({r.y - p.y, 0.0, p.y - (r.y + r.height)});
  return std::sqrt(dx * dx + dy * dy);
}

Point clamp_into(const CGRect& r, Point p) {
  return {std::clamp(p.x, r.x, r.x + r.width), std::clamp(p.y, r.y, r.y + r.height)};
}

std::string num(double d) { return velmora::number_text::shortest(d, velmora::number_text::FloatStyle::kDebug); }

std::string point_debug(Point p) { return fmt::format("CGPoint {{ x: {}, y: {} }}", num(p.x), num(p.y)); }

std::string space_debug(const std::optional<SpaceId>& s) {
  return s ? fmt::format("Some({})", s->debug_text()) : "None";
}

std::string kind_debug(DragKind k) {
  switch (k) {
    case DragKind::Move: return "Move";
    case DragKind::Resize: return "Resize";
    default: return "ModifierMove";
  }
}

std::string direction_debug(Direction d) {
  switch (d) {
    case Direction::left: return "Left";
    case Direction::right: return "Right";
    case Direction::up: return "Up";
    default: return "Down";
  }
}

std::string unavailable_debug(const std::vector<UnavailableTarget>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i)
    out += fmt::format("{}({}, {}, {})", i ? ", " : "", quarn_protocol::debug_text(list[i].window),
                       debug_text(list[i].zone), debug_text(list[i].action));
  return out + "]";
}

}  // namespace

DropZone zone_at(const CGRect& frame, Point p, double f) {
  const double u = (p.x - frame.x) / frame.width;
  const double v = (p.y - frame.y) / frame.height;
  if (f <= u && u <= 1 - f && f <= v && v <= 1 - f) return DropZone::Center;
  // The nearest edge; ties go to the sides over North, West over East and
  // North over South.
  if (1 - v < v && 1 - v < u && 1 - v < 1 - u) return DropZone::South;
  if (v < u && v < 1 - u) return DropZone::North;
  if (1 - u < u) return DropZone::East;
  return DropZone::West;
}

CGRect zone_rect(const CGRect& r, DropZone zone, double f) {
  switch (zone) {
    case DropZone::Center: return {r.x + r.width * f, r.y + r.height * f, r.width * (1 - 2 * f), r.height * (1 - 2 * f)};
    case DropZone::West: return {r.x, r.y, r.width * f, r.height};
    case DropZone::East: return {r.x + r.width * (1 - f), r.y, r.width * f, r.height};
    case DropZone::North: return {r.x, r.y, r.width, r.height * f};
    default: return {r.x, r.y + r.height * (1 - f), r.width, r.height * f};
  }
}

bool same_action(const WindowDropAction& a, const WindowDropAction& b) {
  if (a.kind != b.kind) return false;
  return !has_direction(a) || a.direction == b.direction;
}

bool same_intent(const DropIntent& a, const DropIntent& b) {
  return a.space == b.space && a.window == b.window && same_action(a.action, b.action);
}

bool is_unavailable(const std::vector<UnavailableTarget>& unavailable, WindowId window, DropZone zone,
                    const WindowDropAction& action) {
  return std::any_of(unavailable.begin(), unavailable.end(), [&](const UnavailableTarget& u) {
    return u.window == window && u.zone == zone && same_action(u.action, action);
  });
}

std::optional<DropIntent> resolve_drop_target(const DragScene& scene, const WindowDropAction& centre_action,
                                              const std::optional<DropIntent>& previous,
                                              const std::vector<UnavailableTarget>& unavailable,
                                              const ActiveDrag& drag, Point p, double f) {
  // Keep the previous target while the pointer stays near its zone, so the
  // choice does not flicker at a boundary.
  if (previous && !contains(drag.start_frame, p)) {
    auto it = std::find_if(scene.targets.begin(), scene.targets.end(),
                           [&](const SceneTarget& t) { return t.window == previous->window; });
    if (it != scene.targets.end()) {
      CGRect keep = zone_rect(it->frame, previous->zone, f);
      keep = {keep.x - kKeepMargin, keep.y - kKeepMargin, keep.width + 2 * kKeepMargin, keep.height + 2 * kKeepMargin};
      if (contains(keep, p) && !is_unavailable(unavailable, previous->window, previous->zone, previous->action)) {
        DropIntent kept = *previous;
        kept.frame = it->frame;
        return kept;
      }
    }
  }

  for (const SceneTarget& t : scene.targets) {
    if (!contains(t.frame, p) || !positive(t.frame)) continue;
    const DropZone zone = zone_at(t.frame, p, f);
    const WindowDropAction action = action_of(zone, scene, centre_action);
    if (is_unavailable(unavailable, t.window, zone, action)) continue;
    return DropIntent{t.window, t.space, t.frame, zone, action};
  }

  // Over its own window: an edge moves the window that way.
  if (drag.current_space && positive(drag.start_frame) && contains(drag.start_frame, p)) {
    const DropZone zone = zone_at(drag.start_frame, p, f);
    if (zone == DropZone::Center || scene.forced_action) return std::nullopt;
    const Direction dir = direction_of(zone);
    const WindowDropAction action = WindowDropAction::move_step(dir);
    if (scene.move_blocked[static_cast<std::size_t>(dir)] || is_unavailable(unavailable, drag.window, zone, action))
      return std::nullopt;
    return DropIntent{drag.window, *drag.current_space, drag.start_frame, zone, action};
  }

  // Over no usable target: the nearest one, at the pointer clamped into it.
  std::vector<std::pair<double, const SceneTarget*>> nearest;
  for (const SceneTarget& t : scene.targets)
    if (positive(t.frame)) nearest.emplace_back(distance(t.frame, p), &t);
  std::stable_sort(nearest.begin(), nearest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [d, t] : nearest) {
    const Point q = clamp_into(t->frame, p);
    const DropZone zone = zone_at(t->frame, q, f);
    const WindowDropAction action = action_of(zone, scene, centre_action);
    if (is_unavailable(unavailable, t->window, zone, action)) continue;
    return DropIntent{t->window, t->space, t->frame, zone, action};
  }
  return std::nullopt;
}

std::string debug_text(DropZone zone) {
  switch (zone) {
    case DropZone::Center: return "Center";
    case DropZone::West: return "West";
    case DropZone::East: return "East";
    case DropZone::North: return "North";
    default: return "South";
  }
}

std::string debug_text(const WindowDropAction& action) {
  switch (action.kind) {
    case WindowDropAction::Kind::swap: return "Swap";
    case WindowDropAction::Kind::stack: return "Stack";
    case WindowDropAction::Kind::insert: return fmt::format("Insert({})", direction_debug(action.direction));
    default: return fmt::format("Move({})", direction_debug(action.direction));
  }
}

std::string debug_text(const DropIntent& i) {
  return fmt::format("DropIntent {{ window: {}, space: {}, frame: {}, zone: {}, action: {} }}",
                     quarn_protocol::debug_text(i.window), i.space.debug_text(),
                     sys::screen::rect_debug_text(i.frame), debug_text(i.zone), debug_text(i.action));
}

// --- the drag actor ---

std::optional<DropIntent> DragActor::current_intent(const ActiveDrag& a) {
  if (auto* p = std::get_if<PreviewPending>(&a.preview)) return p->intent;
  if (auto* v = std::get_if<PreviewValidated>(&a.preview)) return v->target.intent;
  return std::nullopt;
}

std::optional<DropIntent> DragActor::pending_intent() const {
  const ActiveDrag* a = active();
  if (!a) return std::nullopt;
  if (auto* p = std::get_if<PreviewPending>(&a->preview)) return p->intent;
  return std::nullopt;
}

bool DragActor::resolves_targets(const ActiveDrag& a) {
  return a.mode != DragKind::Resize && a.tiled && a.origin_space == a.current_space;
}

std::optional<DropIntent> DragActor::resolve(const ActiveDrag& a, const std::optional<DropIntent>& previous) {
  return resolve_drop_target(a.scene, a.drop_action, previous, a.unavailable, a, a.pointer, a.drop_zone_fraction);
}

void DragActor::set_pending(ActiveDrag& a, const std::optional<DropIntent>& intent) {
  if (intent)
    a.preview = PreviewPending{*intent};
  else
    a.preview = PreviewNone{};
}

std::uint64_t DragActor::await_modifier(MouseButton button, bool move_action, Point p) {
  PendingDrag pending;
  pending.by_modifier = true;
  pending.button = button;
  pending.move_action = move_action;
  pending.mouse_down = p;
  pending.sequence = ++sequence_;
  state_ = pending;
  return pending.sequence;
}

std::optional<std::uint64_t> DragActor::window_server_frame_changed(WindowId window, const CGRect& frame,
                                                                     std::optional<SpaceId> space) {
  if (auto* a = std::get_if<ActiveDrag>(&state_); a && a->window == window) {
    a->current_frame = frame;
    // A modifier move places the window itself and stays one.
    if (a->mode != DragKind::ModifierMove)
      a->mode = size_changed(a->start_frame, frame) ? DragKind::Resize : DragKind::Move;
    if (space != a->current_space) {
      a->current_space = space;
      a->unavailable.clear();
      a->preview = PreviewNone{};
    }
    return std::nullopt;
  }
  PendingDrag pending;
  pending.window = window;
  pending.sequence = ++sequence_;
  state_ = pending;
  return pending.sequence;
}

void DragActor::activate(const PendingDrag& p, DragCandidate c, DragScene scene) {
  ActiveDrag a;
  a.origin_space = c.origin_space;
  a.current_space = c.current_space;
  a.window = c.window;
  a.start_frame = c.start_frame;
  a.current_frame = c.current_frame;
  a.tiled = c.tiled;
  a.scene = std::move(scene);
  a.drop_zone_fraction = drop_zone_fraction_;
  a.drop_action = drop_action_;
  if (p.by_modifier) {
    a.pointer = a.grab = p.mouse_down;
    a.button = p.button;
    a.mode = DragKind::ModifierMove;
  } else {
    a.pointer = a.grab = c.current_frame.centre();
    a.button = MouseButton::Left;
    a.mode = size_changed(c.start_frame, c.current_frame) ? DragKind::Resize : DragKind::Move;
  }
  state_ = std::move(a);
}

bool DragActor::resolve_start(std::uint64_t sequence, std::optional<DragCandidate> candidate, DragScene scene) {
  const PendingDrag* p = pending();
  if (!p || p->sequence != sequence) return false;
  if (!candidate) {
    state_ = DragIdle{};
    return true;
  }
  const PendingDrag pending = *p;
  if (pending.by_modifier) {
    if (!pending.move_action) return false;
    activate(pending, std::move(*candidate), std::move(scene));
    return true;
  }
  if (pending.window != candidate->window) {
    state_ = DragIdle{};
    return false;
  }
  activate(pending, std::move(*candidate), std::move(scene));
  return true;
}

bool DragActor::motion(Point p) {
  auto* a = std::get_if<ActiveDrag>(&state_);
  if (!a) return false;
  const bool crossed = contains(a->start_frame, a->pointer) != contains(a->start_frame, p);
  a->pointer = p;
  if (a->mode == DragKind::ModifierMove) {
    a->current_frame = a->start_frame;
    a->current_frame.x += p.x - a->grab.x;
    a->current_frame.y += p.y - a->grab.y;
  }
  const std::optional<DropIntent> current = current_intent(*a);
  const std::optional<DropIntent> next = resolves_targets(*a) ? resolve(*a, current) : std::nullopt;
  if ((!next && !current) || (next && current && same_intent(*next, *current))) return crossed;
  set_pending(*a, next);
  return true;
}

bool DragActor::set_preview(const DropIntent& intent, std::optional<CGRect> area) {
  auto* a = std::get_if<ActiveDrag>(&state_);
  if (!a) return false;
  const std::optional<DropIntent> current = current_intent(*a);
  if (!current || current->window != intent.window || current->zone != intent.zone) return false;
  if (intent.window == a->window && intent.action.kind != WindowDropAction::Kind::move_step) return false;
  if (!area) {
    log::warn(kLogTarget, "drop preview could not be computed for intent; marking zone unavailable",
              {{"source", quarn_protocol::debug_text(a->window)},
               {"target", quarn_protocol::debug_text(intent.window)},
               {"zone", debug_text(intent.zone)},
               {"action", debug_text(intent.action)},
               {"pointer", point_debug(a->pointer)}});
    a->unavailable.push_back({intent.window, intent.zone, intent.action});
    const std::optional<DropIntent> next = resolve(*a, std::nullopt);
    set_pending(*a, next);
    return next.has_value();
  }
  a->preview = PreviewValidated{DropTarget{intent, *area}};
  return false;
}

void DragActor::replace_scene(DragScene scene) {
  auto* a = std::get_if<ActiveDrag>(&state_);
  if (!a) return;
  const std::optional<DropIntent> remembered = current_intent(*a);
  a->scene = std::move(scene);
  a->unavailable.clear();
  a->preview = PreviewNone{};
  if (resolves_targets(*a)) set_pending(*a, resolve(*a, remembered));
}

bool DragActor::window_removed(WindowId w) {
  if (const PendingDrag* p = pending(); p && !p->by_modifier && p->window == w) {
    state_ = DragIdle{};
    return true;
  }
  auto* a = std::get_if<ActiveDrag>(&state_);
  if (!a) return false;
  if (a->window == w) {
    state_ = DragIdle{};
    return true;
  }
  std::erase_if(a->scene.targets, [&](const SceneTarget& t) { return t.window == w; });
  if (auto current = current_intent(*a); current && current->window == w) a->preview = PreviewNone{};
  return false;
}

std::optional<DragOutcome> DragActor::finish(MouseButton button) {
  auto* active_drag = std::get_if<ActiveDrag>(&state_);
  if (!active_drag || active_drag->button != button) return std::nullopt;
  ActiveDrag a = std::move(*active_drag);
  state_ = DragIdle{};
  const auto* validated = std::get_if<PreviewValidated>(&a.preview);
  if (a.tiled && !validated) {
    const std::optional<DropIntent> intent = current_intent(a);
    log::info(kLogTarget, "tiled drag commit without a validated target",
              {{"source", quarn_protocol::debug_text(a.window)},
               {"kind", kind_debug(a.mode)},
               {"origin_space", space_debug(a.origin_space)},
               {"current_space", space_debug(a.current_space)},
               {"target", intent ? fmt::format("Some({})", debug_text(*intent)) : "None"},
               {"unavailable", unavailable_debug(a.unavailable)},
               {"scene_targets", std::to_string(a.scene.targets.size())},
               {"pointer", point_debug(a.pointer)}});
  }
  DragOutcome out;
  out.window = a.window;
  out.origin_space = a.origin_space;
  out.current_space = a.current_space;
  out.start_frame = a.start_frame;
  out.current_frame = a.current_frame;
  out.tiled = a.tiled;
  out.mode = a.mode;
  if (validated) out.target = validated->target;
  return out;
}

}  // namespace quarn_wm::actor::drag
