// Focus follows mouse: which window the pointer is over, whether focus may
// move to it, and the memory that keeps one raise per window under way.
#include "actor/reactor/reactor.hpp"
#include "sys/mach.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kMissingFromInventory = "Mouse hit window missing from inventory";
constexpr const char* kOutsideAdmission = "Skipping mouse focus for a window outside admission policy";
constexpr const char* kMenuOpen = "Skipping autoraise while menu open";
constexpr const char* kNoSpace = "Skipping mouse focus without a resolved space";
constexpr const char* kMouseFocusInactiveSpace = "Skipping mouse focus on an inactive space";

constexpr velmora::Nanos kRaiseSettles = std::chrono::seconds(1);

bool trace_on() { return velmora::log::enabled(velmora::log::Level::Trace, kLogTarget); }

bool inside_inclusive(const CGRect& inner, const CGRect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// A window's level and sub-level, asked of the window server once.
struct LevelInfo {
  bool known = false;
  std::int64_t level = 0;
  std::int32_t sub_level = 0;
};

LevelInfo level_of(WindowServerId wsid) {
  LevelInfo out;
  if (std::optional<std::int32_t> level = sys::window_server::window_level(wsid)) {
    out.known = true;
    out.level = *level;
    out.sub_level = sys::mach::mach_get_window_sub_level(wsid.value);
  }
  return out;
}

}  // namespace

// The dispatcher's MouseMoved row.
HandlerResult Reactor::handle_mouse_focus(WindowServerId wsid) {
  const std::optional<WindowId> window = window_store.tracked_window_id(wsid);
  if (!window) {
    if (trace_on()) velmora::log::trace(kLogTarget, kMissingFromInventory, {{"wsid", std::to_string(wsid.value)}});
    std::optional<WindowServerInfo> info = window_store.get_window_server_info(wsid);
    if (!info) info = sys::window_server::get_window(wsid);
    if (info && info->layer == 0 && !pending_inventory_tokens.contains(info->pid)) request_window_inventory(info->pid);
    return EventOutcome{};
  }
  if (is_mouse_focus_pending(*window)) return EventOutcome{};
  // The window's record, looked up once for the steps below.
  auto it = window_store.windows.find(*window);
  const model::WindowRecord* record = it == window_store.windows.end() ? nullptr : &it->second;
  MouseFocusDecision decision;
  decision.window = window;
  decision.space = window_on_active_space(record);
  decision.focus = should_focus_window_under_mouse(decision.space, *window, record);
  decision.differs_from_focus_target = layout_engine.focused_window != window;
  decision.is_main_window = is_main_window(*window);
  // Returned from one place, so the record is built where the caller keeps it.
  auto decided = [&]() -> HandlerResult {
    HandlerResult result = handle_mouse_focus(decision);
    if (result && !result->raise_manager_events.empty())
      mouse_focus_pending = MouseFocusPending{*window, clock->monotonic()};
    return result;
  };
  return decided();
}

bool Reactor::is_mouse_focus_pending(WindowId window) const {
  if (!mouse_focus_pending || mouse_focus_pending->window != window) return false;
  return clock->monotonic() - mouse_focus_pending->requested_at < kRaiseSettles;
}

std::optional<SpaceId> Reactor::window_on_active_space(const model::WindowRecord* record) const {
  if (!record || !record->info) return std::nullopt;
  const model::RecordedWindowInfo& recorded = *record->info;
  const std::optional<WindowServerId> wsid = recorded.info.sys_id;
  std::optional<SpaceId> space;
  if (wsid) {
    auto parked = window_store.native_fullscreen_record_for_window_server_id(*wsid);
    if (parked && parked->in_native_fullscreen) return std::nullopt;
    space = resolve_window_server_space(*wsid, std::nullopt);
  }
  if (!space) space = hidden_workspace_space(wsid);
  if (!space) space = space_for_rect(space_state.screens, recorded.frame);
  if (space && is_space_activated(*space)) return space;
  if (!wsid)
    if (std::optional<SpaceId> current = current_active_space(); current && is_space_activated(*current))
      return current;
  return std::nullopt;
}

bool Reactor::should_focus_window_under_mouse(std::optional<SpaceId> space, WindowId window) const {
  auto it = window_store.windows.find(window);
  return should_focus_window_under_mouse(space, window, it == window_store.windows.end() ? nullptr : &it->second);
}

bool Reactor::should_focus_window_under_mouse(std::optional<SpaceId> space, WindowId window,
                                              const model::WindowRecord* record) const {
  if (!record || !record->info) return false;
  const model::RecordedWindowInfo& recorded = *record->info;
  // The window's text is made only for a trace line.
  auto wid = [&] { return quarn_protocol::debug_text(window); };
  auto skip = [&](const char* message, auto fields) {
    if (trace_on()) velmora::log::trace(kLogTarget, message, fields());
    return false;
  };
  auto wid_only = [&] { return velmora::log::Fields{{"wid", wid()}}; };
  if (!effectively_manageable(recorded) && !layout_engine.is_window_floating(window))
    return skip(kOutsideAdmission, wid_only);
  if (menu_open_owner) return skip(kMenuOpen, wid_only);
  if (!space) return skip(kNoSpace, wid_only);
  if (!is_space_activated(*space))
    return skip(kMouseFocusInactiveSpace, [&] { return velmora::log::Fields{{"wid", wid()}, {"space", space->debug_text()}}; });
  if (!layout_engine.virtual_workspace_manager.is_window_in_active_workspace(*record, *space)) {
    if (trace_on())
      velmora::log::trace(kLogTarget, "Ignoring mouse over window " + wid() + " - not in active workspace", {});
    return false;
  }
  if (!recorded.info.sys_id) return true;
  const WindowServerId own = *recorded.info.sys_id;

  // A floating child (a palette) in front of the window, inside its frame
  // and at its level, is what the pointer is really over.
  const std::uint64_t spaces[] = {space->value};
  std::optional<LevelInfo> own_level;
  for (WindowServerId front : sys::window_server::space_window_list_for_connection(spaces, 0, false)) {
    if (front == own) return true;
    const std::optional<WindowId> child = window_store.tracked_window_id(front);
    if (!child || !layout_engine.is_window_floating(*child)) continue;
    auto c = window_store.windows.find(*child);
    if (c == window_store.windows.end() || !c->second.info) continue;
    if (!inside_inclusive(c->second.info->frame, recorded.frame)) continue;
    if (!own_level) own_level = level_of(own);
    const LevelInfo theirs = level_of(front);
    if (own_level->known && theirs.known && own_level->level == theirs.level &&
        own_level->sub_level == theirs.sub_level)
      return false;
  }
  return true;
}

}  // namespace quarn_wm::actor::reactor
