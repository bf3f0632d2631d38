#include "model/window_store.hpp"

#include <algorithm>

namespace quarn_wm::model {

WindowRecord& WindowStore::record_mut(WindowId window) { return windows[window]; }

void WindowStore::join_pid(WindowId window) { windows_by_pid[window.pid].insert(window); }

void WindowStore::leave_pid(WindowId window) {
  auto it = windows_by_pid.find(window.pid);
  if (it == windows_by_pid.end()) return;
  it->second.erase(window);
  if (it->second.empty()) windows_by_pid.erase(it);
}

void WindowStore::leave_workspace_set(WindowId window, const WindowWorkspaceInfo& info) {
  auto it = windows_by_workspace.find(info);
  if (it == windows_by_workspace.end()) return;
  it->second.erase(window);
  if (it->second.empty()) windows_by_workspace.erase(it);
}

void WindowStore::prune_window_record(WindowId window) {
  auto it = windows.find(window);
  if (it == windows.end()) return;
  const WindowRecord& r = it->second;
  if (r.info || r.window_server_id || r.workspace || r.rule_floating) return;
  windows.erase(it);
  leave_pid(window);
}

void WindowStore::prune_window_server_record(WindowServerId id) {
  auto it = window_server_records.find(id);
  if (it == window_server_records.end()) return;
  const WindowServerRecord& r = it->second;
  if (r.tracked_window || r.space || r.info || r.pending_native_fullscreen || r.visible || r.appeared) return;
  window_server_records.erase(it);
}

bool WindowStore::contains_window(WindowId window) const {
  auto it = windows.find(window);
  return it != windows.end() && it->second.info.has_value();
}

WindowServerRecord& WindowStore::window_server_record_mut(WindowServerId id) { return window_server_records[id]; }

std::optional<WindowId> WindowStore::tracked_window_id(WindowServerId id) const {
  auto it = window_server_records.find(id);
  return it == window_server_records.end() ? std::nullopt : it->second.tracked_window;
}

std::optional<WindowServerInfo> WindowStore::get_window_server_info(WindowServerId id) const {
  auto it = window_server_records.find(id);
  return it == window_server_records.end() ? std::nullopt : it->second.info;
}

std::vector<WindowId> WindowStore::workspace_windows(SpaceId space, VirtualWorkspaceId workspace) const {
  const WindowSet* set = workspace_window_set(space, workspace);
  if (!set) return {};
  return {set->begin(), set->end()};
}

const WindowSet* WindowStore::workspace_window_set(SpaceId space, VirtualWorkspaceId workspace) const {
  auto it = windows_by_workspace.find(WindowWorkspaceInfo{workspace, space});
  return it == windows_by_workspace.end() ? nullptr : &it->second;
}

std::vector<VirtualWorkspaceId> WindowStore::workspaces_for_window(WindowId window) const {
  auto it = windows.find(window);
  if (it == windows.end() || !it->second.workspace) return {};
  return {it->second.workspace->workspace};
}

void WindowStore::set_visibility(WindowId window, WindowVisibility visibility) {
  record_mut(window).visibility = visibility;
  join_pid(window);
}

bool WindowStore::mark_window_visible(WindowServerId id) {
  WindowServerRecord& r = window_server_record_mut(id);
  const bool was_visible = r.visible;
  r.visible = true;
  if (r.tracked_window) record_mut(*r.tracked_window).visibility = WindowVisibility::Visible;
  return !was_visible;
}

bool WindowStore::mark_window_hidden(WindowServerId id) {
  auto it = window_server_records.find(id);
  if (it == window_server_records.end()) return false;
  WindowServerRecord& r = it->second;
  const bool was_visible = r.visible;
  r.visible = false;
  if (r.tracked_window)
    record_mut(*r.tracked_window).visibility = WindowVisibility::Hidden;
  else
    r.appeared = false;
  prune_window_server_record(id);
  return was_visible;
}

void WindowStore::clear_visible_windows() {
  std::vector<WindowServerId> ids;
  for (auto& [id, r] : window_server_records) {
    r.visible = false;
    if (r.tracked_window) record_mut(*r.tracked_window).visibility = WindowVisibility::Hidden;
    ids.push_back(id);
  }
  for (WindowServerId id : ids) prune_window_server_record(id);
}

void WindowStore::set_window_server_space(WindowServerId id, std::optional<SpaceId> space) {
  WindowServerRecord& r = window_server_record_mut(id);
  r.space = space;
  if (r.tracked_window) record_mut(*r.tracked_window).window_server_space = space;
  prune_window_server_record(id);
}

std::optional<WindowId> WindowStore::track_window_server_id(WindowServerId id, WindowId window) {
  WindowServerRecord& ws = window_server_record_mut(id);
  const std::optional<WindowId> old = ws.tracked_window;
  ws.tracked_window = window;
  const std::optional<PendingNativeFullscreen> pending = std::exchange(ws.pending_native_fullscreen, std::nullopt);

  if (old && *old != window)
    if (auto it = windows.find(*old); it != windows.end()) it->second.window_server_id.reset();

  if (auto it = windows.find(window); it != windows.end() && it->second.window_server_id &&
                                      *it->second.window_server_id != id) {
    const WindowServerId other = *it->second.window_server_id;
    if (auto o = window_server_records.find(other); o != window_server_records.end()) {
      o->second.tracked_window.reset();
      prune_window_server_record(other);
    }
  }

  record_mut(window).window_server_id = id;
  join_pid(window);

  if (!pending) {
    if (auto key = native_fullscreen_key(window)) {
      NativeFullscreenRecord record = native_fullscreen.at(*key);
      unindex_native_fullscreen(record);
      record.window_server_id = id;
      file_native_fullscreen(std::move(record));
    }
  } else if (pending->pid == window.pid) {
    suspend_window_to_native_fullscreen(window, id, pending->previous_space, pending->fullscreen_space,
                                        pending->in_native_fullscreen);
  }

  prune_window_server_record(id);
  return old;
}

std::optional<WindowId> WindowStore::remove_window_server_state(WindowServerId id) {
  auto it = window_server_records.find(id);
  if (it == window_server_records.end()) return std::nullopt;
  WindowServerRecord& r = it->second;
  const std::optional<WindowId> tracked = std::exchange(r.tracked_window, std::nullopt);
  r.visible = false;
  r.appeared = false;
  r.space.reset();
  r.info.reset();
  if (tracked)
    if (auto w = windows.find(*tracked); w != windows.end()) {
      w->second.window_server_id.reset();
      w->second.window_server_space.reset();
    }
  prune_window_server_record(id);
  return tracked;
}

std::optional<WindowWorkspaceInfo> WindowStore::assign_window_to_workspace(WindowId window,
                                                                           WindowWorkspaceInfo info) {
  std::optional<WindowWorkspaceInfo> previous;
  if (auto it = windows.find(window); it != windows.end() && it->second.workspace) {
    previous = it->second.workspace;
    leave_workspace_set(window, *previous);
  }
  record_mut(window).workspace = info;
  join_pid(window);
  windows_by_workspace[info].insert(window);
  if (auto key = native_fullscreen_key(window)) {
    NativeFullscreenRecord record = native_fullscreen.at(*key);
    unindex_native_fullscreen(record);
    record.workspace = info;
    record.previous_space = info.space;
    file_native_fullscreen(std::move(record));
  }
  return previous;
}

std::optional<WindowWorkspaceInfo> WindowStore::remove_window_assignment(WindowId window) {
  auto it = windows.find(window);
  if (it == windows.end() || !it->second.workspace) return std::nullopt;
  const std::optional<WindowWorkspaceInfo> previous = std::exchange(it->second.workspace, std::nullopt);
  leave_workspace_set(window, *previous);
  prune_window_record(window);
  return previous;
}

bool WindowStore::replace_rule_floating(WindowId window, bool floating) {
  WindowRecord& r = record_mut(window);
  const bool old = r.rule_floating;
  r.rule_floating = floating;
  r.rule_floating_state = floating ? RuleFloatingState::Floating : RuleFloatingState::NotFloating;
  prune_window_record(window);
  return old;
}

void WindowStore::remove_window(WindowId window) {
  if (auto it = windows.find(window); it != windows.end()) {
    if (it->second.workspace) leave_workspace_set(window, *it->second.workspace);
    windows.erase(it);
  }
  std::vector<WindowServerId> tracking;
  for (const auto& [id, r] : window_server_records)
    if (r.tracked_window == window) tracking.push_back(id);
  for (WindowServerId id : tracking) remove_window_server_state(id);
  leave_pid(window);
}

void WindowStore::remove_windows_for_app(std::int32_t pid) {
  if (auto it = windows_by_pid.find(pid); it != windows_by_pid.end()) {
    const WindowSet of_app = it->second;
    for (WindowId w : of_app) remove_window(w);
  }
  std::vector<NativeFullscreenRecord> parked;
  for (const auto& [key, record] : native_fullscreen)
    if (key.pid == pid) parked.push_back(record);
  for (const NativeFullscreenRecord& record : parked) {
    unindex_native_fullscreen(record);
    native_fullscreen.erase(record.key);
  }
  std::vector<WindowServerId> ids;
  for (auto& [id, r] : window_server_records) {
    if (r.pending_native_fullscreen && r.pending_native_fullscreen->pid == pid) r.pending_native_fullscreen.reset();
    ids.push_back(id);
  }
  for (WindowServerId id : ids) prune_window_server_record(id);
}

bool WindowStore::has_pending_window_for_pid(std::int32_t pid) const {
  return std::any_of(window_server_records.begin(), window_server_records.end(), [&](const auto& e) {
    const WindowServerRecord& r = e.second;
    return r.appeared && r.visible && !r.tracked_window && r.info && r.info->pid == pid;
  });
}

std::optional<WindowId> WindowStore::native_fullscreen_key(WindowId window) const {
  if (native_fullscreen.contains(window)) return window;
  if (auto it = native_fullscreen_by_window.find(window); it != native_fullscreen_by_window.end())
    return it->second;
  return std::nullopt;
}

void WindowStore::unindex_native_fullscreen(const NativeFullscreenRecord& record) {
  if (auto it = native_fullscreen_by_window.find(record.window);
      it != native_fullscreen_by_window.end() && it->second == record.key)
    native_fullscreen_by_window.erase(it);
  if (record.window_server_id)
    if (auto it = native_fullscreen_by_window_server_id.find(*record.window_server_id);
        it != native_fullscreen_by_window_server_id.end() && it->second == record.key)
      native_fullscreen_by_window_server_id.erase(it);
}

void WindowStore::file_native_fullscreen(NativeFullscreenRecord record) {
  native_fullscreen_by_window[record.window] = record.key;
  if (record.window_server_id) native_fullscreen_by_window_server_id[*record.window_server_id] = record.key;
  const WindowId key = record.key;
  native_fullscreen.insert_or_assign(key, std::move(record));
}

NativeFullscreenRecord WindowStore::suspend_window_to_native_fullscreen(WindowId window,
                                                                        std::optional<WindowServerId> id,
                                                                        std::optional<SpaceId> previous_space,
                                                                        SpaceId fullscreen_space,
                                                                        bool in_native_fullscreen) {
  const WindowId key = native_fullscreen_key(window).value_or(window);
  std::optional<NativeFullscreenRecord> existing;
  if (auto it = native_fullscreen.find(key); it != native_fullscreen.end()) existing = it->second;

  NativeFullscreenRecord record;
  record.key = key;
  record.window = window;
  record.fullscreen_space = fullscreen_space;
  record.in_native_fullscreen = in_native_fullscreen;
  auto w = windows.find(window);
  if (w != windows.end() && w->second.workspace) {
    record.workspace = w->second.workspace;
    record.previous_space = w->second.workspace->space;
  } else if (existing) {
    record.previous_space = previous_space ? previous_space : existing->previous_space;
    record.workspace = existing->workspace;
  } else {
    record.previous_space = previous_space;
  }
  record.window_server_id = id ? id : (existing ? existing->window_server_id : std::nullopt);

  if (existing) unindex_native_fullscreen(*existing);
  file_native_fullscreen(record);

  record_mut(window).rule_floating_state = RuleFloatingState::SuspendedForNativeFullscreen;
  join_pid(window);
  return record;
}

std::optional<NativeFullscreenRecord> WindowStore::restore_window_from_native_fullscreen(WindowId window) {
  const std::optional<WindowId> key = native_fullscreen_key(window);
  if (!key) return std::nullopt;
  auto it = native_fullscreen.find(*key);
  if (it == native_fullscreen.end()) return std::nullopt;
  NativeFullscreenRecord record = std::move(it->second);
  native_fullscreen.erase(it);
  unindex_native_fullscreen(record);
  if (auto w = windows.find(record.window); w != windows.end())
    w->second.rule_floating_state =
        w->second.rule_floating ? RuleFloatingState::Floating : RuleFloatingState::NotFloating;
  return record;
}

std::optional<NativeFullscreenRecord> WindowStore::restore_window_from_native_fullscreen_by_window_server_id(
    WindowServerId id) {
  auto it = native_fullscreen_by_window_server_id.find(id);
  if (it == native_fullscreen_by_window_server_id.end()) return std::nullopt;
  auto record = native_fullscreen.find(it->second);
  if (record == native_fullscreen.end()) return std::nullopt;
  return restore_window_from_native_fullscreen(record->second.window);
}

std::optional<NativeFullscreenRecord> WindowStore::native_fullscreen_record_for_window_server_id(
    WindowServerId id) const {
  auto it = native_fullscreen_by_window_server_id.find(id);
  if (it == native_fullscreen_by_window_server_id.end()) return std::nullopt;
  auto record = native_fullscreen.find(it->second);
  if (record == native_fullscreen.end()) return std::nullopt;
  return record->second;
}

std::optional<SpaceId> WindowStore::current_window_server_space_for_window(WindowId window) const {
  if (auto key = native_fullscreen_key(window)) {
    const NativeFullscreenRecord& record = native_fullscreen.at(*key);
    if (record.window_server_id) {
      auto it = window_server_records.find(*record.window_server_id);
      return it == window_server_records.end() ? std::nullopt : it->second.space;
    }
  }
  for (const auto& [id, r] : window_server_records)
    if (r.tracked_window == window) return r.space;
  return std::nullopt;
}

void WindowStore::transfer_persistent_window_metadata(WindowId old_window, WindowId new_window) {
  if (old_window == new_window) return;
  auto old_it = windows.find(old_window);
  if (old_it == windows.end()) return;
  const std::optional<WindowWorkspaceInfo> assignment = old_it->second.workspace;
  const bool old_floating = old_it->second.rule_floating;
  const RuleFloatingState old_state = old_it->second.rule_floating_state;
  const WindowVisibility old_visibility = old_it->second.visibility;
  const std::optional<MinimizedFrom> old_minimized_from = old_it->second.minimized_from;

  if (assignment) {
    leave_workspace_set(old_window, *assignment);
    if (auto n = windows.find(new_window); n != windows.end() && n->second.workspace &&
                                           *n->second.workspace != *assignment)
      leave_workspace_set(new_window, *n->second.workspace);
    windows_by_workspace[*assignment].insert(new_window);
  }
  WindowRecord& fresh = record_mut(new_window);
  if (assignment) fresh.workspace = assignment;
  fresh.rule_floating = fresh.rule_floating || old_floating;
  fresh.rule_floating_state = old_state;
  fresh.visibility = old_visibility;
  if (old_minimized_from) fresh.minimized_from = old_minimized_from;
  join_pid(new_window);

  WindowRecord& stale = windows.at(old_window);
  stale.workspace.reset();
  stale.minimized_from.reset();
  stale.rule_floating = false;

  if (auto key = native_fullscreen_key(old_window)) {
    NativeFullscreenRecord record = native_fullscreen.at(*key);
    unindex_native_fullscreen(record);
    if (record.window == old_window) record.window = new_window;
    if (!record.workspace) record.workspace = assignment;
    if (!record.previous_space && assignment) record.previous_space = assignment->space;
    file_native_fullscreen(std::move(record));
  }
  prune_window_record(old_window);
}

void WindowStore::remap_space(SpaceId old_space, SpaceId new_space) {
  if (old_space == new_space) return;
  std::vector<std::pair<WindowWorkspaceInfo, WindowSet>> moved;
  for (auto it = windows_by_workspace.begin(); it != windows_by_workspace.end();) {
    if (it->first.space == old_space) {
      moved.emplace_back(WindowWorkspaceInfo{it->first.workspace, new_space}, std::move(it->second));
      it = windows_by_workspace.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [key, set] : moved) windows_by_workspace.insert_or_assign(key, std::move(set));
  for (auto& [id, r] : windows) {
    if (r.workspace && r.workspace->space == old_space) r.workspace->space = new_space;
    if (r.window_server_space == old_space) r.window_server_space = new_space;
  }
  for (auto& [id, r] : window_server_records)
    if (r.space == old_space) r.space = new_space;
  // A window parked in native fullscreen returns to the space under its new
  // number, not to one that no longer exists.
  for (auto& [key, r] : native_fullscreen) {
    if (r.previous_space == old_space) r.previous_space = new_space;
    if (r.workspace && r.workspace->space == old_space) r.workspace->space = new_space;
    if (r.fullscreen_space == old_space) r.fullscreen_space = new_space;
  }
}

void WindowStore::forget_native_fullscreen_workspace(VirtualWorkspaceId workspace) {
  for (auto& [key, r] : native_fullscreen)
    if (r.workspace && r.workspace->workspace == workspace) r.workspace.reset();
}

}  // namespace quarn_wm::model
