// Live restore: the layouts of the current workspace, or of every workspace
// of the current space, are replaced by a saved space's from a layout file,
// and the windows they name are found again among the live ones. Start-up
// restore: the saved spaces move onto the spaces now shown on their displays.
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "layout_engine/fatal.hpp"
#include "layout_engine/persistence/layout_file.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::layout {
namespace {

using quarn_protocol::RestoreScope;
using quarn_protocol::RestoreSource;
using WindowList = std::set<WindowId, WindowIdLess>;

constexpr const char* kLoadingForRestore = "Loading persisted layout for restore";
constexpr const char* kRestoreCompleted = "Persisted layout restore completed";
constexpr const char* kNoSavedSpaces = "saved layout contains no macOS spaces";
constexpr const char* kTooManySources =
    "cannot choose a source from {} saved macOS spaces; save the layout again to record its active space";
constexpr const char* kNoCurrentActive = "current space has no active workspace";
constexpr const char* kActiveNotListed = "current active workspace is missing from its native space";
constexpr const char* kNoSavedAtIndex = "saved space has no workspace at target index {}";
constexpr const char* kNoSavedActive = "saved space has no active workspace";
constexpr const char* kCountsDiffer = "saved and current spaces have different workspace counts";
constexpr const char* kIncomplete = "saved workspace layout is incomplete";
constexpr const char* kSourcesValidated = "workspace sources were validated before extraction";
constexpr const char* kTargetValidated = "target workspace was validated before extraction";
constexpr const char* kLayoutSourcesValidated = "workspace layout sources were validated before extraction";

struct WorkspaceRestoreState {
  VirtualWorkspaceId target;
  SpaceId target_space;
  model::VirtualWorkspace saved;
  SpaceLayoutInfo layouts;
  std::vector<std::pair<WindowId, CGRect>> floating_frames;
  std::vector<WindowId> floating_windows;
  WindowList previous_occupants;
};

struct RestorePlan {
  std::vector<WorkspaceRestoreState> states;
  std::vector<std::pair<WindowId, WindowFingerprint>> saved_windows;
  SpaceId target_space;
  std::optional<VirtualWorkspaceId> activate;
};

std::string_view scope_name(RestoreScope s) { return s == RestoreScope::workspace ? "workspace" : "space"; }

// Leaves the floating set, its fullscreen record and the shown lists.
void stop_floating(model::FloatingManager& floating, WindowId window) {
  floating.floating_windows.erase(window);
  floating.floating_fullscreen.erase(window);
  floating.remove_active(window);
}

velmora::Result<SpaceId> source_space(const LayoutEngine& running, const LayoutEngine& saved,
                                      const RestoreRequest& request) {
  const std::set<SpaceId> spaces = saved.saved_spaces();
  const SpaceId current = request.current_space;
  if (request.source == RestoreSource::saved_active_space) {
    if (saved.restore_state.saved_active_space && spaces.contains(*saved.restore_state.saved_active_space))
      return *saved.restore_state.saved_active_space;
    if (spaces.contains(current)) return current;
  } else {
    if (spaces.contains(current)) return current;
    if (auto display = running.space_display_map.find(current);
        display != running.space_display_map.end() && display->second)
      if (auto last = saved.display_last_space.find(*display->second);
          last != saved.display_last_space.end() && spaces.contains(last->second))
        return last->second;
  }
  if (spaces.size() == 1) return *spaces.begin();
  if (spaces.empty()) return velmora::fail(kNoSavedSpaces);
  return velmora::fail(fmt::format(kTooManySources, spaces.size()));
}

using Pair = std::pair<VirtualWorkspaceId, VirtualWorkspaceId>;  // (source, target)

velmora::Result<std::pair<std::vector<Pair>, std::optional<VirtualWorkspaceId>>> workspace_pairs(
    const LayoutEngine& running, const LayoutEngine& saved, const RestoreRequest& request, SpaceId source) {
  const auto& live = running.virtual_workspace_manager;
  const auto& file = saved.virtual_workspace_manager;
  std::vector<Pair> pairs;
  std::optional<VirtualWorkspaceId> activate;
  if (request.scope == RestoreScope::workspace) {
    const std::optional<VirtualWorkspaceId> target = live.active_workspace(request.current_space);
    if (!target) return velmora::fail(kNoCurrentActive);
    if (request.source == RestoreSource::current_space) {
      const std::vector<VirtualWorkspaceId> row = live.space_workspaces(request.current_space);
      auto at = std::find(row.begin(), row.end(), *target);
      if (at == row.end()) return velmora::fail(kActiveNotListed);
      const std::size_t index = std::size_t(at - row.begin());
      const std::vector<VirtualWorkspaceId> saved_row = file.space_workspaces(source);
      if (index >= saved_row.size()) return velmora::fail(fmt::format(kNoSavedAtIndex, index));
      pairs.emplace_back(saved_row[index], *target);
    } else {
      const std::optional<VirtualWorkspaceId> active = file.active_workspace(source);
      if (!active) return velmora::fail(kNoSavedActive);
      pairs.emplace_back(*active, *target);
    }
  } else {
    const std::vector<VirtualWorkspaceId> saved_row = file.space_workspaces(source);
    const std::vector<VirtualWorkspaceId> row = live.space_workspaces(request.current_space);
    if (saved_row.size() != row.size()) return velmora::fail(kCountsDiffer);
    const std::optional<VirtualWorkspaceId> saved_active = file.active_workspace(source);
    for (std::size_t i = 0; i < row.size(); ++i) {
      pairs.emplace_back(saved_row[i], row[i]);
      if (saved_active == saved_row[i]) activate = row[i];
    }
  }
  for (const auto& [from, to] : pairs)
    if (!file.workspace(from) || !saved.workspace_layouts.layouts.contains({source, from}))
      return velmora::fail(kIncomplete);
  return std::pair{std::move(pairs), activate};
}

RestorePlan build_plan(LayoutEngine& running, LayoutEngine& saved, const WindowStore& windows, SpaceId source,
                       const std::vector<Pair>& pairs, SpaceId target_space) {
  RestorePlan plan;
  plan.target_space = target_space;
  std::set<VirtualWorkspaceId> sources;
  for (const auto& [from, to] : pairs) sources.insert(from);
  std::map<WindowId, std::vector<WindowPlace>, WindowIdLess> placed;
  for (const auto& [window, fingerprint] : saved.restore_state.persisted_windows) {
    std::vector<WindowPlace> places = saved.window_placements(window);
    const bool here = std::any_of(places.begin(), places.end(), [&](const WindowPlace& p) {
      return p.first == source && sources.contains(p.second);
    });
    if (!here) continue;
    plan.saved_windows.emplace_back(window, fingerprint);
    placed.emplace(window, std::move(places));
  }

  for (const auto& [from, to] : pairs) {
    WorkspaceRestoreState state;
    state.target = to;
    state.target_space = target_space;
    // The pairs were made from the workspaces checked above (the saved file's
    // and the running engine's own), so each side is there.
    model::VirtualWorkspace* record = saved.virtual_workspace_manager.workspace(from);
    if (!record) fatal(kSourcesValidated);
    auto info = saved.workspace_layouts.layouts.find({source, from});
    if (info == saved.workspace_layouts.layouts.end()) fatal(kLayoutSourcesValidated);
    const model::VirtualWorkspace* current = running.virtual_workspace_manager.workspace(to);
    if (!current) fatal(kTargetValidated);
    state.saved = std::move(*record);
    state.saved.name = current->name;
    state.saved.space = target_space;
    state.layouts = info->second;
    state.floating_frames = saved.floating_positions.workspace_positions(source, from);
    for (const auto& [window, places] : placed)
      if (saved.floating.is_floating(window) &&
          std::find(places.begin(), places.end(), WindowPlace{source, from}) != places.end())
        state.floating_windows.push_back(window);

    if (const SpaceLayoutInfo* live = running.workspace_layouts.info(target_space, to)) {
      for (const auto& [size, layout] : live->configurations)
        if (auto ws = running.workspace_tree(to).all_windows_in_layout(layout))
          state.previous_occupants.insert(ws->begin(), ws->end());
    }
    for (const auto& [window, frame] : running.floating_positions.workspace_positions(target_space, to))
      state.previous_occupants.insert(window);
    for (WindowId w : windows.workspace_windows(target_space, to)) state.previous_occupants.insert(w);
    plan.states.push_back(std::move(state));
  }
  return plan;
}

std::optional<model::WindowWorkspaceInfo> assignment(const WindowStore& windows, WindowId window) {
  auto it = windows.windows.find(window);
  return it == windows.windows.end() ? std::nullopt : it->second.workspace;
}

RestoreReport apply_plan(RestorePlan& plan, LayoutEngine& engine, WindowStore& windows,
                         const PersistedWindowsSnapshot& snapshot) {
  RestoreReport report;
  auto& store = engine.virtual_workspace_manager;
  const SpaceId ts = plan.target_space;
  std::set<VirtualWorkspaceId> targets;
  for (const auto& state : plan.states) targets.insert(state.target);
  auto in_targets = [&](const std::optional<model::WindowWorkspaceInfo>& a) {
    return a && a->space == ts && targets.contains(a->workspace);
  };
  WindowList floating_now;
  for (const auto& [window, fp] : snapshot)
    if (engine.floating.is_floating(window)) floating_now.insert(window);

  // 1. The saved workspaces take the targets' places.
  for (WorkspaceRestoreState& state : plan.states) {
    for (WindowId w : state.previous_occupants) stop_floating(engine.floating, w);
    *store.workspace(state.target) = std::move(state.saved);
    SpaceLayoutInfo& layouts = engine.workspace_layouts.layouts[{ts, state.target}];
    const std::optional<Size> live_size =
        layouts.configurations.empty() ? std::nullopt : std::optional<Size>(layouts.active_size);
    layouts = state.layouts;
    // The layout the saved workspace showed moves to the size of the display
    // the target is on. Left at the saved size, it would give way at the next
    // exposure of the space to the file's layout for the live size, which
    // does not hold the windows the restore places.
    if (auto shown = layouts.configurations.find(layouts.active_size);
        live_size && shown != layouts.configurations.end() && *live_size != layouts.active_size) {
      const LayoutId layout = shown->second;
      layouts.configurations.erase(shown);
      layouts.configurations.insert_or_assign(*live_size, layout);
      layouts.active_size = *live_size;
    }
    std::erase_if(engine.floating_positions.positions, [&](const auto& e) {
      return e.first.space == ts && e.first.workspace == state.target;
    });
    for (const auto& [window, frame] : state.floating_frames)
      engine.floating_positions.insert(ts, state.target, window, frame);
    for (WindowId w : state.floating_windows) engine.floating.add_floating(w);
  }
  // 2.
  if (plan.activate) store.active_workspace_per_space[ts] = model::ActiveWorkspace{std::nullopt, *plan.activate};
  // 3.
  auto& state = engine.restore_state;
  state.pending_restore_windows.clear();
  for (const auto& [window, fp] : plan.saved_windows) {
    state.persisted_windows.insert_or_assign(window, fp);
    state.pending_restore_windows.insert(window);
  }

  // 4. A live window that reuses a saved id but is another window.
  std::uint64_t collisions = 0;
  for (const auto& [window, live_fp] : snapshot) {
    if (!state.pending_restore_windows.contains(window)) continue;
    if (fingerprints_match(live_fp, state.persisted_windows.at(window)) && in_targets(assignment(windows, window)))
      continue;
    state.pending_restore_windows.erase(window);
    for (VirtualWorkspaceId t : targets) {
      model::VirtualWorkspace& ws = *store.workspace(t);
      (void)ws.layout_system.remove_window(window);
      if (ws.last_focused == window) ws.last_focused.reset();
    }
    std::erase_if(engine.floating_positions.positions, [&](const auto& e) {
      return e.first.window == window && e.first.space == ts && targets.contains(e.first.workspace);
    });
    if (floating_now.contains(window)) {
      engine.floating.add_floating(window);
      std::optional<SpaceId> space = windows.current_window_server_space_for_window(window);
      if (!space)
        if (auto a = assignment(windows, window)) space = a->space;
      if (space) engine.floating.add_active(*space, window.pid, window);
    } else {
      stop_floating(engine.floating, window);
    }
    state.persisted_windows.insert_or_assign(window, live_fp);
    ++collisions;
  }

  // 5. The live windows of the targets find their saved identities.
  for (const auto& [window, live_fp] : snapshot) {
    auto record = windows.windows.find(window);
    if (record == windows.windows.end() || !record->second.info || !in_targets(record->second.workspace)) continue;
    const model::WindowWorkspaceInfo assigned = *record->second.workspace;
    const CGRect frame = record->second.info->frame;
    const SpaceId space = windows.current_window_server_space_for_window(window).value_or(assigned.space);
    const auto [duplicates, matched] = engine.reconcile_persisted_windows(windows, space, window, live_fp);
    report.duplicates_removed += duplicates;
    if (matched) {
      ++report.windows_matched;
    } else if (floating_now.contains(window)) {
      engine.floating.add_floating(window);
      if (assigned.space == space) engine.floating_positions.insert(space, assigned.workspace, window, frame);
    } else {
      engine.floating.remove_floating(window);
    }
    engine.add_window_to_space(space, windows, window);
    if (engine.focused_window == window)
      if (auto now = assignment(windows, window); now && now->space == space)
        if (model::VirtualWorkspace* ws = store.workspace(now->workspace); ws && ws->space == space)
          ws->last_focused = window;
    state.persisted_windows.insert_or_assign(window, live_fp);
  }

  // 6.
  report.windows_unmatched = state.pending_restore_windows.size() + collisions;
  const std::vector<WindowId> unmatched(state.pending_restore_windows.begin(), state.pending_restore_windows.end());
  if (!unmatched.empty()) engine.forget_windows(unmatched);

  // 7. Each target keeps only live windows assigned to it.
  auto belongs_here = [&](WindowId w, VirtualWorkspaceId t) {
    return snapshot.contains(w) && assignment(windows, w) == model::WindowWorkspaceInfo{t, ts};
  };
  for (VirtualWorkspaceId t : targets) {
    model::VirtualWorkspace& ws = *store.workspace(t);
    WindowList stray;
    if (const SpaceLayoutInfo* info = engine.workspace_layouts.info(ts, t))
      for (const auto& [size, layout] : info->configurations)
        if (auto held = ws.layout_system.all_windows_in_layout(layout))
          for (WindowId w : *held)
            if (!belongs_here(w, t) || engine.floating.is_floating(w)) stray.insert(w);
    for (WindowId w : stray) (void)ws.layout_system.remove_window(w);
    std::erase_if(engine.floating_positions.positions, [&](const auto& e) {
      const WindowId w = e.first.window;
      return e.first.space == ts && e.first.workspace == t &&
             (!belongs_here(w, t) || !engine.floating.is_floating(w));
    });
    if (ws.last_focused && !belongs_here(*ws.last_focused, t)) ws.last_focused.reset();
  }

  // 8. Identities nothing holds any more.
  std::vector<WindowId> orphans;
  for (const auto& [window, fp] : state.persisted_windows)
    if (!snapshot.contains(window) && engine.window_placements(window).empty()) orphans.push_back(window);
  for (WindowId w : orphans) {
    stop_floating(engine.floating, w);
    engine.forget_persisted_window(w);
  }
  report.workspaces_replaced = plan.states.size();
  return report;
}

}  // namespace

velmora::Result<RestoreReport> LayoutEngine::restore_layout(const std::filesystem::path& path,
                                                           const RestoreRequest& request, WindowStore& windows,
                                                           const LayoutSettings& settings) {
  auto read = persistence::read_layout_file(path);
  if (!read) return std::unexpected(std::move(read.error()));
  LayoutEngine& saved = read->first;
  const std::string version = std::to_string(read->second);
  velmora::log::info(kEngineLogTarget, kLoadingForRestore,
                     {{"path", path.string()},
                      {"schema_version", version},
                      {"scope", std::string(scope_name(request.scope))},
                      {"active_space", std::to_string(request.current_space.value)}});
  saved.set_layout_settings(settings);
  refresh_window_fingerprints(windows);
  const PersistedWindowsSnapshot snapshot = restore_state.persisted_windows;

  const velmora::Result<SpaceId> source = source_space(*this, saved, request);
  if (!source) return std::unexpected(source.error());
  auto pairs = workspace_pairs(*this, saved, request, *source);
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  RestorePlan plan = build_plan(*this, saved, windows, *source, pairs->first, request.current_space);
  plan.activate = pairs->second;
  const RestoreReport report = apply_plan(plan, *this, windows, snapshot);
  velmora::log::info(kEngineLogTarget, kRestoreCompleted,
                     {{"path", path.string()},
                      {"schema_version", version},
                      {"scope", std::string(scope_name(request.scope))},
                      {"workspaces_replaced", std::to_string(report.workspaces_replaced)},
                      {"windows_matched", std::to_string(report.windows_matched)},
                      {"windows_unmatched", std::to_string(report.windows_unmatched)},
                      {"duplicates_removed", std::to_string(report.duplicates_removed)}});
  return report;
}

void LayoutEngine::reconcile_startup_spaces(WindowStore& windows,
                                            const std::vector<std::pair<SpaceId, std::string>>& screens,
                                            std::size_t screen_count) {
  if (!startup_restore_pending || screens.empty() || screens.size() != screen_count) return;
  std::set<SpaceId> spaces;
  std::set<std::string> displays;
  for (const auto& [space, display] : screens) spaces.insert(space), displays.insert(display);
  if (spaces.size() != screens.size() || displays.size() != screens.size()) return;
  startup_restore_pending = false;

  const std::set<SpaceId> saved = saved_spaces();
  std::vector<std::pair<SpaceId, SpaceId>> moves;  // saved -> current
  for (const auto& [current, display] : screens) {
    auto last = display_last_space.find(display);
    if (last == display_last_space.end()) continue;
    const SpaceId from = last->second;
    const bool taken = std::any_of(moves.begin(), moves.end(), [&](const auto& m) { return m.first == from; });
    if (from != current && saved.contains(from) && !taken) moves.emplace_back(from, current);
  }
  // Through ids above every one in use, so swaps and cycles cannot collide.
  std::uint64_t base = 0;
  for (SpaceId s : saved) base = std::max(base, s.value);
  for (const auto& [current, display] : screens) base = std::max(base, current.value);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  base = base == kMax ? kMax : base + 1;
  std::vector<SpaceId> temporary;
  for (const auto& [from, to] : moves) {
    temporary.push_back(SpaceId{base});
    remap_space(windows, from, SpaceId{base});
    base = base == kMax ? kMax : base + 1;
  }
  for (std::size_t i = 0; i < moves.size(); ++i) remap_space(windows, temporary[i], moves[i].second);
}

}  // namespace quarn_wm::layout
