// Window-inventory requests in flight and the lifecycle quarantine: an
// application's answer counts only when the space topology has not changed
// since it was asked and the system is not sleeping, waking, switching
// sessions or reconfiguring its displays.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

bool Reactor::accept_window_inventory(Pid pid, const WindowInventoryToken& token, bool successful) {
  auto it = pending_inventory_tokens.find(pid);
  if (it == pending_inventory_tokens.end() || it->second != token) return false;
  pending_inventory_tokens.erase(it);
  bool accepted = false;
  if (successful) {
    if (any_quarantine() || token.topology_revision != topology_revision)
      deferred_inventory_pids.insert(pid);
    else
      accepted = true;
  }
  if (deferred_inventory_pids.erase(pid)) request_window_inventory(pid);
  return accepted;
}

void Reactor::forget_window_inventory_state(Pid pid) {
  pending_inventory_tokens.erase(pid);
  deferred_inventory_pids.erase(pid);
  missing_raise_targets.erase(pid);
}

void Reactor::defer_pending_window_inventories() {
  for (const auto& [pid, token] : pending_inventory_tokens) deferred_inventory_pids.insert(pid);
  pending_inventory_tokens.clear();
}

void Reactor::note_space_state_change(const ForwardedSpaceState& snapshot) {
  const ForwardedSpaceState& copy = space_state;
  auto same_active = [&] {
    if (copy.active_spaces.size() != snapshot.active_spaces.size()) return false;
    for (SpaceId s : copy.active_spaces)
      if (!snapshot.active_spaces.contains(s)) return false;
    return true;
  };
  auto same_display_lists = [&] {
    if (copy.display_space_ids.size() != snapshot.display_space_ids.size()) return false;
    for (const auto& [display, spaces] : copy.display_space_ids) {
      auto it = snapshot.display_space_ids.find(display);
      if (it == snapshot.display_space_ids.end() || it->second != spaces) return false;
    }
    return true;
  };
  auto same_window_spaces = [&] {
    if (copy.active_window_spaces.size() != snapshot.active_window_spaces.size()) return false;
    for (const auto& [wsid, space] : copy.active_window_spaces) {
      auto it = snapshot.active_window_spaces.find(wsid);
      if (it == snapshot.active_window_spaces.end() || it->second != space) return false;
    }
    return true;
  };
  if (copy.screens == snapshot.screens && same_active() && same_display_lists() && same_window_spaces()) return;
  topology_revision += 1;
  // The tokens stay: their answers now fail the revision check.
  for (const auto& [pid, token] : pending_inventory_tokens) deferred_inventory_pids.insert(pid);
}

void Reactor::request_window_inventory(Pid pid) {
  if (any_quarantine() || pending_inventory_tokens.contains(pid)) {
    deferred_inventory_pids.insert(pid);
    return;
  }
  auto app = apps.find(pid);
  if (app == apps.end()) {
    deferred_inventory_pids.erase(pid);
    return;
  }
  next_inventory_request_id += 1;
  const WindowInventoryToken token{next_inventory_request_id, topology_revision};
  app->second.handle.send(app::Request::RefreshWindowInventory{token});
  pending_inventory_tokens[pid] = token;
  deferred_inventory_pids.erase(pid);
}

void Reactor::refresh_all_window_inventories() {
  if (any_quarantine()) {
    inventory_refresh_deferred = true;
    return;
  }
  std::vector<Pid> pids;
  for (const auto& [pid, app] : apps) pids.push_back(pid);
  for (Pid pid : pids) request_window_inventory(pid);
}

}  // namespace quarn_wm::actor::reactor
