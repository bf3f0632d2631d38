// Workspace reconciliation against the window server's own account of the
// windows on the managed spaces: visibility, recorded spaces and workspace
// assignments follow it, except where a partial account or a quarantine
// says to wait.
#include <set>

#include "actor/reactor/reactor.hpp"
#include "platform/desktop.hpp"
#include "sys/skylight.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kPreservingOmitted =
    "Preserving workspace assignment omitted from partial authoritative snapshot";

// The window server's space type; 0 is a user space.
int space_type(SpaceId space) {
  return velmora::platform::SimDesktop::shared().wsSpaceGetType(sys::skylight::main_connection_id(), space.value);
}

}  // namespace

void Reactor::reconcile_workspace_assignments(
    const std::vector<std::pair<WindowServerId, std::optional<SpaceId>>>& snapshot, bool partial) {
  std::vector<WindowServerId> all;
  all.reserve(window_store.window_server_records.size());
  for (const auto& entry : window_store.window_server_records) all.push_back(entry.first);
  std::set<WindowServerId> listed;
  for (const auto& entry : snapshot) listed.insert(entry.first);

  // An empty account while some known window sits on a managed space is a
  // failed query, not an empty desktop.
  bool trust_snapshot = true;
  if (snapshot.empty())
    for (const auto& [window, record] : window_store.windows) {
      if (!record.info) continue;
      if (std::optional<SpaceId> s = known_window_space(window); s && is_space_activated(*s)) {
        trust_snapshot = false;
        break;
      }
    }

  if (trust_snapshot) {
    for (WindowServerId wsid : all)
      if (!listed.contains(wsid)) window_store.mark_window_hidden(wsid);
    for (const auto& [wsid, observed] : snapshot) {
      if (std::optional<SpaceId> resolved = resolve_window_server_space(wsid, observed)) {
        window_store.set_window_server_space(wsid, resolved);
        if (pending_window_server_space(wsid) == resolved) tx_store.clear_target(wsid);
      }
      window_store.mark_window_visible(wsid);
      model::WindowServerRecord& record = window_store.window_server_record_mut(wsid);
      if (record.tracked_window) record.appeared = false;
    }
  }

  for (WindowServerId wsid : all) {
    auto ws = window_store.window_server_records.find(wsid);
    if (ws == window_store.window_server_records.end() || ws->second.visible || !ws->second.tracked_window) continue;
    const WindowId window = *ws->second.tracked_window;
    auto record = window_store.windows.find(window);
    if (record == window_store.windows.end() || !record->second.workspace) continue;
    const SpaceId assigned = record->second.workspace->space;
    if (!is_space_activated(assigned)) continue;
    const std::optional<SpaceId> resolved = resolve_window_server_space(wsid, std::nullopt);
    if (resolved && *resolved != assigned && !is_space_activated(*resolved) && space_type(*resolved) == 0) {
      window_store.set_window_server_space(wsid, resolved);
      reassign_window_to_space(window, *resolved, false);
    } else if (partial) {
      velmora::log::debug(kLogTarget, kPreservingOmitted,
                          {{"wid", quarn_protocol::debug_text(window)}, {"wsid", std::to_string(wsid.value)}});
    } else {
      window_store.set_window_server_space(wsid, std::nullopt);
      apply_layout_event(layout::LayoutEvent{layout::LayoutEvent::WindowRemoved{window}});
    }
  }

  if (any_quarantine()) {
    inventory_refresh_deferred = true;
    return;
  }
  std::vector<std::pair<WindowId, SpaceId>> refile;
  for (const auto& [wsid, observed] : snapshot) {
    auto ws = window_store.window_server_records.find(wsid);
    if (ws == window_store.window_server_records.end() || !ws->second.tracked_window) continue;
    const std::optional<SpaceId> space = ws->second.space ? ws->second.space : observed;
    if (space) refile.emplace_back(*ws->second.tracked_window, *space);
  }
  for (const auto& [window, space] : refile) reassign_window_to_space(window, space, false);
}

}  // namespace quarn_wm::actor::reactor
