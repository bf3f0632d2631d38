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

bool Reactor::note_space_state_change(const ForwardedSpaceState& snapshot) {
  const ForwardedSpaceState& held = space_state;
  // Ordered containers: equal when they hold the same entries in the same
  // order, compared side by side and stopping at the first difference. The
  // window map, the large one, goes last.
  if (held.screens == snapshot.screens && held.active_spaces == snapshot.active_spaces &&
      held.display_space_ids == snapshot.display_space_ids &&
      held.active_window_spaces == snapshot.active_window_spaces)
    return true;
  topology_revision += 1;
  // The tokens stay: their answers now fail the revision check.
  for (const auto& [pid, token] : pending_inventory_tokens) deferred_inventory_pids.insert(pid);
  return false;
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
