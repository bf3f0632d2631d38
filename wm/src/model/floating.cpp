#include "model/floating.hpp"

namespace quarn_wm::model {

void FloatingManager::remove_floating(WindowId window) {
  floating_windows.erase(window);
  floating_fullscreen.erase(window);
  remove_active(window);
  if (last_floating_focus == window) last_floating_focus.reset();
}

void FloatingManager::add_active(SpaceId space, std::int32_t pid, WindowId window) {
  active_floating_windows[space][pid].insert(window);
}

void FloatingManager::remove_active(WindowId window) {
  for (auto& [space, by_pid] : active_floating_windows) {
    auto it = by_pid.find(window.pid);
    if (it == by_pid.end()) continue;
    it->second.erase(window);
    if (it->second.empty()) by_pid.erase(it);
  }
}

std::vector<WindowId> FloatingManager::active_floating_windows_in(SpaceId space) const {
  std::vector<WindowId> out;
  auto it = active_floating_windows.find(space);
  if (it == active_floating_windows.end()) return out;
  for (const auto& [pid, set] : it->second) out.insert(out.end(), set.begin(), set.end());
  return out;
}

void FloatingManager::remove_all_for_pid(std::int32_t pid) {
  std::erase_if(floating_windows, [&](const WindowId& w) { return w.pid == pid; });
  std::erase_if(floating_fullscreen, [&](const auto& e) { return e.first.pid == pid; });
  for (auto& [space, by_pid] : active_floating_windows) by_pid.erase(pid);
  if (last_floating_focus && last_floating_focus->pid == pid) last_floating_focus.reset();
}

void FloatingPositionStore::insert(SpaceId space, VirtualWorkspaceId workspace, WindowId window,
                                   const CGRect& frame) {
  positions.insert_or_assign(FloatingPositionKey{space, workspace, window}, frame);
}

void FloatingPositionStore::store_if_absent(SpaceId space, VirtualWorkspaceId workspace, WindowId window,
                                            const CGRect& frame) {
  positions.try_emplace(FloatingPositionKey{space, workspace, window}, frame);
}

std::vector<std::pair<WindowId, CGRect>> FloatingPositionStore::workspace_positions(
    SpaceId space, VirtualWorkspaceId workspace) const {
  std::vector<std::pair<WindowId, CGRect>> out;
  // Keys order by (space, workspace, window), so the pair's entries are one run.
  auto it = positions.lower_bound(FloatingPositionKey{space, workspace, WindowId{INT32_MIN, 0}});
  for (; it != positions.end() && it->first.space == space && it->first.workspace == workspace; ++it)
    out.emplace_back(it->first.window, it->second);
  return out;
}

void FloatingPositionStore::remap_space(SpaceId old_space, SpaceId new_space) {
  if (old_space == new_space) return;
  std::erase_if(positions, [&](const auto& e) { return e.first.space == new_space; });
  std::vector<std::pair<FloatingPositionKey, CGRect>> moved;
  for (auto it = positions.begin(); it != positions.end();) {
    if (it->first.space == old_space) {
      moved.emplace_back(FloatingPositionKey{new_space, it->first.workspace, it->first.window}, it->second);
      it = positions.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [key, frame] : moved) positions.insert_or_assign(key, frame);
}

void FloatingPositionStore::transfer_window_identity(WindowId old_window, WindowId new_window) {
  if (old_window == new_window) return;
  remove_window(new_window);
  std::vector<std::pair<FloatingPositionKey, CGRect>> moved;
  for (auto it = positions.begin(); it != positions.end();) {
    if (it->first.window == old_window) {
      moved.emplace_back(FloatingPositionKey{it->first.space, it->first.workspace, new_window}, it->second);
      it = positions.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [key, frame] : moved) positions.insert_or_assign(key, frame);
}

void FloatingPositionStore::remove_window(WindowId window) {
  std::erase_if(positions, [&](const auto& e) { return e.first.window == window; });
}

void FloatingPositionStore::remove_windows_for_pid(std::int32_t pid) {
  std::erase_if(positions, [&](const auto& e) { return e.first.window.pid == pid; });
}

}  // namespace quarn_wm::model
