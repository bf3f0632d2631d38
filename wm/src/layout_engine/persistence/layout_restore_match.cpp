// A live window takes the saved identity its fingerprint matches, repairs
// saved identities that share its window-server window, and goes where the
// saved layout had it.
#include <algorithm>
#include <tuple>
#include <vector>

#include "layout_engine/persistence/layout_restore.hpp"

namespace quarn_wm::layout {
namespace {

using persistence::size_difference;
using persistence::titles_and_size_match;

struct Candidate {
  WindowId id;
  const WindowFingerprint* fingerprint;
  std::optional<WindowPlace> place;
};

std::optional<WindowPlace> chosen_place(const std::vector<WindowPlace>& places, const std::optional<WindowPlace>& live) {
  if (live && std::find(places.begin(), places.end(), *live) != places.end()) return live;
  if (!places.empty()) return places.front();
  return std::nullopt;
}

}  // namespace

std::pair<std::uint64_t, bool> LayoutEngine::reconcile_persisted_windows(WindowStore& windows, SpaceId space,
                                                                        WindowId live,
                                                                        const WindowFingerprint& fingerprint) {
  RestoreState& state = restore_state;
  if (state.pending_restore_windows.empty()) return {0, false};
  std::optional<WindowPlace> live_place;
  if (auto it = windows.windows.find(live); it != windows.windows.end() && it->second.workspace)
    live_place = WindowPlace{it->second.workspace->space, it->second.workspace->workspace};

  std::vector<Candidate> candidates;
  for (const WindowId& id : state.pending_restore_windows) {
    auto fp = state.persisted_windows.find(id);
    if (fp == state.persisted_windows.end()) continue;
    candidates.push_back({id, &fp->second, chosen_place(window_placements(id), live_place)});
  }

  std::optional<WindowId> matched;
  std::uint64_t duplicates = 0;
  for (const Candidate& c : candidates)
    if (c.id == live && fingerprints_match(*c.fingerprint, fingerprint)) matched = c.id;

  if (!matched && fingerprint.window_server_id) {
    const Candidate* best = nullptr;
    // Larger wins on each key in turn; the smaller window id last.
    auto rank = [&](const Candidate& c) {
      return std::tuple(c.id == live, c.place == live_place, c.place && c.place->first == space);
    };
    for (const Candidate& c : candidates) {
      const WindowFingerprint& fp = *c.fingerprint;
      if (fp.window_server_id != fingerprint.window_server_id) continue;
      const bool qualifies = (fp.app_id && fingerprint.app_id) ? *fp.app_id == *fingerprint.app_id
                                                                : titles_and_size_match(fp, fingerprint);
      if (!qualifies) continue;
      if (!best || rank(c) > rank(*best) || (rank(c) == rank(*best) && WindowIdLess{}(c.id, best->id))) best = &c;
    }
    if (best) {
      matched = best->id;
      std::vector<WindowId> repeats;
      for (const Candidate& c : candidates)
        if (c.id != best->id && c.fingerprint->window_server_id == fingerprint.window_server_id)
          repeats.push_back(c.id);
      std::sort(repeats.begin(), repeats.end(), WindowIdLess{});
      if (!repeats.empty()) duplicates = forget_windows(repeats);
    }
  }

  if (!matched && fingerprint.app_id && fingerprint.title) {
    const Candidate* best = nullptr;
    bool shared = false;
    for (const Candidate& c : candidates) {
      const WindowFingerprint& fp = *c.fingerprint;
      if (fp.app_id != fingerprint.app_id || fp.title != fingerprint.title) continue;
      if (!best || size_difference(fp, fingerprint) < size_difference(*best->fingerprint, fingerprint)) {
        best = &c;
        shared = false;
      } else if (size_difference(fp, fingerprint) == size_difference(*best->fingerprint, fingerprint)) {
        shared = true;
      }
    }
    if (best && !shared) matched = best->id;
  }
  if (!matched) return {0, false};

  const std::optional<WindowPlace> place = chosen_place(window_placements(*matched), live_place);
  state.pending_restore_windows.erase(*matched);
  if (!(*matched == live)) {
    transfer_window_identity(*matched, live);
    forget_persisted_window(*matched);
  }
  if (place) {
    const SpaceId target_space = place->first;
    const VirtualWorkspaceId target = place->second;
    remove_window_from_other_workspaces(live, *place);
    auto& store = virtual_workspace_manager;
    for (VirtualWorkspaceId id : store.workspaces.handles())
      if (model::VirtualWorkspace& ws = *store.workspace(id); id != target && ws.last_focused == live)
        ws.last_focused.reset();
    std::erase_if(floating_positions.positions, [&](const auto& entry) {
      const model::FloatingPositionKey& key = entry.first;
      return key.window == live && !(key.space == target_space && key.workspace == target);
    });
    store.assign_window_to_workspace(windows, target_space, live, target);
  }
  return {duplicates, true};
}

}  // namespace quarn_wm::layout
