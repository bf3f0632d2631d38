#include <gtest/gtest.h>

#include <algorithm>

#include "model/workspace_store.hpp"
#include "model_test_support.hpp"

namespace model_workspace_store_test {
namespace {
using namespace quarn_wm::model;
using namespace model_test;
using quarn_wm::LayoutSettings;
using quarn_wm::layout::LayoutSystemType;
using quarn_wm::LayoutMode;
using quarn_protocol::WorkspaceSelector;

VirtualWorkspaceSettings settings_with(std::uint64_t count, std::vector<std::string> names = {},
                                       std::uint64_t default_workspace = 0) {
  VirtualWorkspaceSettings s;
  s.default_workspace_count = count;
  s.workspace_names = std::move(names);
  s.default_workspace = default_workspace;
  return s;
}

std::vector<std::string> names_of(const WorkspaceStore& store, SpaceId s) {
  std::vector<std::string> out;
  for (const auto& [id, name] : store.list_workspaces(s)) out.push_back(name);
  return out;
}

TEST(WorkspaceStore, RowsAreNamedAndStartAtTheDefaultWorkspace) {
  struct Case {
    const char* what;
    VirtualWorkspaceSettings settings;
    std::vector<std::string> names;
    std::size_t active;
  } cases[] = {
      {"names, then numbered",
       settings_with(6, {"Main", "Development", "Communication", "Utilities"}, 2),
       {"Main", "Development", "Communication", "Utilities", "Workspace 5", "Workspace 6"},
       2},
      {"no names", settings_with(3), {"Workspace 1", "Workspace 2", "Workspace 3"}, 0},
      {"default past the end selects the last", settings_with(2, {}, 9), {"Workspace 1", "Workspace 2"}, 1},
      {"a count of 0 still makes one", settings_with(0), {"Workspace 1"}, 0},
  };
  for (Case& c : cases) {
    WorkspaceStore store = WorkspaceStore::new_with_config(c.settings, {});
    auto active = store.ensure_active_workspace(space(1));
    ASSERT_TRUE(active) << c.what;
    EXPECT_EQ(names_of(store, space(1)), c.names) << c.what;
    EXPECT_EQ(store.active_workspace_idx(space(1)), c.active) << c.what;
    EXPECT_EQ(store.active_workspace_per_space.at(space(1)).previous, std::nullopt) << c.what;
  }
}

TEST(WorkspaceStore, RulesChooseEachWorkspacesLayoutSystem) {
  VirtualWorkspaceSettings s = settings_with(4, {"Main", "Code"});
  s.workspace_rules = {{WorkspaceSelector::index(1), LayoutMode::bsp},
                       {WorkspaceSelector::name("Code"), LayoutMode::stack},  // later rule wins
                       {WorkspaceSelector::index(3), LayoutMode::master_stack}};
  LayoutSettings layout;
  layout.mode = LayoutMode::scrolling;
  WorkspaceStore store = WorkspaceStore::new_with_config(s, layout);
  store.ensure_space_workspaces(space(1));
  std::vector<LayoutSystemType> kinds;
  std::vector<LayoutMode> modes;
  for (VirtualWorkspaceId id : store.space_workspaces(space(1))) {
    kinds.push_back(store.workspace(id)->layout_system.type());
    modes.push_back(store.workspace(id)->layout_mode);
  }
  EXPECT_EQ(kinds, (std::vector<LayoutSystemType>{LayoutSystemType::scrolling, LayoutSystemType::stack,
                                                  LayoutSystemType::scrolling, LayoutSystemType::master_stack}));
  EXPECT_EQ(modes, (std::vector<LayoutMode>{LayoutMode::scrolling, LayoutMode::stack, LayoutMode::scrolling,
                                            LayoutMode::master_stack}));
}

TEST(WorkspaceStore, CreatingWorkspacesUpToTheLimit) {
  WorkspaceStore store = WorkspaceStore::new_with_config(settings_with(2, {"A", "B"}), {});
  auto first = store.create_workspace(space(4), std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(store.workspace(*first)->name, "Workspace 1") << "the counter starts at 1 wherever it is used";
  EXPECT_EQ(names_of(store, space(4)), (std::vector<std::string>{"A", "B", "Workspace 1"}));
  EXPECT_EQ(store.workspace(*store.create_workspace(space(4), "Named"))->name, "Named");

  while (store.space_workspaces(space(4)).size() < kMaxWorkspaces) ASSERT_TRUE(store.create_workspace(space(4), "x"));
  auto refused = store.create_workspace(space(4), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Maximum workspace limit (128) reached for space SpaceId(4)");
  EXPECT_EQ(store.space_workspaces(space(4)).size(), kMaxWorkspaces);
}

TEST(WorkspaceStore, ActivationRefusesForeignWorkspaces) {
  ScopedLogCapture logs;
  WorkspaceStore store = WorkspaceStore::new_with_config(settings_with(2), {});
  const VirtualWorkspaceId a1 = *store.ensure_active_workspace(space(1));
  const VirtualWorkspaceId b1 = *store.ensure_active_workspace(space(2));
  const VirtualWorkspaceId a2 = store.space_workspaces(space(1))[1];

  EXPECT_FALSE(store.set_active_workspace(space(1), b1));
  EXPECT_EQ(logs->messages(velmora::log::Level::Error),
            std::vector<std::string>{"Attempted to set non-existent or foreign workspace " + debug_text(b1) +
                                     " as active for SpaceId(1)"});
  EXPECT_TRUE(store.set_active_workspace(space(1), a2));
  EXPECT_EQ(store.active_workspace_per_space.at(space(1)), (ActiveWorkspace{a1, a2}));
  EXPECT_TRUE(store.set_active_workspace(space(1), a2));
  EXPECT_EQ(store.active_workspace_per_space.at(space(1)), (ActiveWorkspace{a2, a2}));
}

TEST(WorkspaceStore, AdjacentWorkspaces) {
  WorkspaceStore store = WorkspaceStore::new_with_config(settings_with(4), {});
  WindowStore windows;
  store.ensure_space_workspaces(space(1));
  const std::vector<VirtualWorkspaceId> ws = store.space_workspaces(space(1));
  store.assign_window_to_workspace(windows, space(1), win(1, 1), ws[2]);

  struct Case {
    const char* what;
    bool prevent_wrapping;
    std::size_t from;
    std::optional<bool> skip_empty;
    bool forward;
    std::optional<std::size_t> to;
  } cases[] = {
      {"next", false, 1, std::nullopt, true, 2},
      {"next wraps", false, 3, std::nullopt, true, 0},
      {"previous wraps", false, 0, false, false, 3},
      {"no wrapping at the end", true, 3, std::nullopt, true, std::nullopt},
      {"no wrapping at the start", true, 0, std::nullopt, false, std::nullopt},
      {"skip empty forward", false, 3, true, true, 2},
      {"skip empty backward", false, 1, true, false, 2},
      {"skip empty stops at the end without wrapping", true, 3, true, true, std::nullopt},
      {"the current one is tried last", false, 2, true, true, 2},
  };
  for (const Case& c : cases) {
    store.prevent_wrapping = c.prevent_wrapping;
    auto got = store.adjacent_workspace(windows, space(1), ws[c.from], c.skip_empty, c.forward);
    std::optional<VirtualWorkspaceId> expected;
    if (c.to) expected = ws[*c.to];
    EXPECT_EQ(got, expected) << c.what;
  }

  WorkspaceStore single = WorkspaceStore::new_with_config(settings_with(1), {});
  const VirtualWorkspaceId only = *single.ensure_active_workspace(space(1));
  EXPECT_EQ(single.adjacent_workspace(windows, space(1), only, std::nullopt, true), only);
  single.prevent_wrapping = true;
  EXPECT_EQ(single.adjacent_workspace(windows, space(1), only, std::nullopt, true), std::nullopt);
}

TEST(WorkspaceStore, AssignmentThroughTheWindowStore) {
  ScopedLogCapture logs;
  WorkspaceStore store = WorkspaceStore::new_with_config(settings_with(3), {});
  WindowStore windows;
  const VirtualWorkspaceId active = *store.ensure_active_workspace(space(1));
  const std::vector<VirtualWorkspaceId> ws = store.space_workspaces(space(1));
  const WindowId w = win(3, 1), unassigned = win(3, 2);

  EXPECT_TRUE(store.is_window_in_active_workspace(windows, space(1), unassigned));
  windows.replace_rule_floating(w, true);
  auto assigned = store.auto_assign_window(windows, w, space(1));
  ASSERT_TRUE(assigned);
  EXPECT_EQ(*assigned, active);
  EXPECT_FALSE(windows.windows.at(w).rule_floating) << "a window placed by default is no longer rule-floating";
  EXPECT_EQ(windows.windows.at(w).rule_floating_state, RuleFloatingState::NotFloating);
  EXPECT_EQ(store.windows_in_active_workspace(windows, space(1)), std::vector<WindowId>{w});

  // Leaving a workspace clears that workspace's memory of the window.
  store.workspace(active)->last_focused = w;
  EXPECT_TRUE(store.assign_window_to_workspace(windows, space(1), w, ws[2]));
  EXPECT_EQ(store.workspace(active)->last_focused, std::nullopt);
  EXPECT_FALSE(store.is_window_in_active_workspace(windows, space(1), w));
  EXPECT_TRUE(store.is_window_in_active_workspace(windows, space(2), w)) << "assigned on another space";
  EXPECT_EQ(store.windows_in_inactive_workspaces(windows, space(1)), std::vector<WindowId>{w});

  EXPECT_FALSE(store.assign_window_to_workspace(windows, space(2), w, ws[1]));
  EXPECT_EQ(logs->messages(velmora::log::Level::Error).size(), 1u);
  EXPECT_EQ(windows.windows.at(w).workspace, (WindowWorkspaceInfo{ws[2], space(1)}));

  // Moving to another space keeps the position in the row.
  const auto moved = store.assign_window_to_workspace_preserving_ordinal(windows, space(2), w);
  ASSERT_EQ(store.space_workspaces(space(2)).size(), 3u);
  EXPECT_EQ(moved, store.space_workspaces(space(2))[2]);
  EXPECT_EQ(store.get_stats(windows).total_windows, 1u);

  store.remove_window(windows, w);
  EXPECT_FALSE(windows.windows.contains(w));
}

TEST(WorkspaceStore, RemapDiscardsTheTargetsWorkspaces) {
  WorkspaceStore store = WorkspaceStore::new_with_config(settings_with(2), {});
  WindowStore windows;
  const VirtualWorkspaceId doomed = *store.ensure_active_workspace(space(1));
  const VirtualWorkspaceId moving = *store.ensure_active_workspace(space(2));
  store.assign_window_to_workspace(windows, space(2), win(1, 1), moving);
  store.assign_window_to_workspace(windows, space(1), win(2, 1), doomed);
  // Both windows are in native fullscreen while the spaces are renumbered.
  windows.suspend_window_to_native_fullscreen(win(1, 1), std::nullopt, std::nullopt, space(9), true);
  windows.suspend_window_to_native_fullscreen(win(2, 1), std::nullopt, std::nullopt, space(9), true);

  store.remap_space(windows, space(2), space(1));
  EXPECT_EQ(store.initialized_spaces(), std::vector<SpaceId>{space(1)});
  EXPECT_EQ(store.workspace(doomed), nullptr);
  EXPECT_EQ(store.active_workspace(space(1)), moving);
  EXPECT_EQ(store.workspace(moving)->space, space(1));
  EXPECT_EQ(windows.windows.at(win(1, 1)).workspace, (WindowWorkspaceInfo{moving, space(1)}));
  EXPECT_FALSE(windows.windows.contains(win(2, 1))) << "its window lost the assignment";

  const NativeFullscreenRecord& parked = windows.native_fullscreen.at(win(1, 1));
  EXPECT_EQ(parked.previous_space, space(1)) << "returns to the space under its new number";
  EXPECT_EQ(parked.workspace, (WindowWorkspaceInfo{moving, space(1)}));
  EXPECT_EQ(windows.native_fullscreen.at(win(2, 1)).workspace, std::nullopt) << "its workspace is gone";

  const WorkspaceStats stats = store.get_stats(windows);
  EXPECT_EQ(stats.total_workspaces, 2u);
  EXPECT_EQ(stats.total_windows, 1u);
  EXPECT_EQ(stats.active_spaces, 1u);
  EXPECT_EQ(stats.workspace_window_counts.at(moving), 1u);

  // Freed slots are reused: a workspace made now sorts before the older ones.
  const VirtualWorkspaceId reused = *store.create_workspace(space(1), "new");
  EXPECT_LT(reused.idx, moving.idx);
  EXPECT_EQ(store.space_workspaces(space(1)).front(), reused);
  EXPECT_EQ(store.active_workspace_idx(space(1)), 1u);
}

// The active workspace's index counts only the space's live workspaces: an
// entry of its list that is gone from the store, or now on another space,
// takes no place, and an active workspace that is itself such an entry has none.
TEST(WorkspaceStore, ActiveIndexSkipsListedWorkspacesThatAreNotTheSpaces) {
  struct Case {
    const char* what;
    std::size_t changed;  // the list entry gone or moved (the active one is entry 2)
    bool removed;         // gone from the store, else on another space
    std::optional<std::size_t> index;
  } cases[] = {
      {"an earlier one gone", 0, true, 1},
      {"an earlier one on another space", 1, false, 1},
      {"a later one gone", 3, true, 2},
      {"the active one gone", 2, true, std::nullopt},
      {"the active one on another space", 2, false, std::nullopt},
  };
  for (const Case& c : cases) {
    WorkspaceStore store = WorkspaceStore::new_with_config(settings_with(4, {}, 2), {});
    ASSERT_TRUE(store.ensure_active_workspace(space(1))) << c.what;
    const VirtualWorkspaceId entry = store.workspaces_by_space.at(space(1)).at(c.changed);
    if (c.removed)
      store.workspaces.remove(entry);
    else
      store.workspace(entry)->space = space(2);
    EXPECT_EQ(store.active_workspace_idx(space(1)), c.index) << c.what;
    EXPECT_TRUE(store.has_space_workspaces(space(1))) << c.what;
  }
  WorkspaceStore empty = WorkspaceStore::new_with_config(settings_with(1), {});
  EXPECT_FALSE(empty.has_space_workspaces(space(1))) << "a space never set up has none";
  empty.ensure_space_workspaces(space(1));
  empty.workspaces.remove(empty.workspaces_by_space.at(space(1)).front());
  EXPECT_FALSE(empty.has_space_workspaces(space(1))) << "its only workspace gone";
}

TEST(WorkspaceStore, NewSettingsRenameAndTopUpButNeverRemove) {
  WorkspaceStore store = WorkspaceStore::new_with_config(settings_with(2), {});
  store.ensure_space_workspaces(space(1));
  store.update_settings(settings_with(3, {"One"}), {});
  EXPECT_EQ(names_of(store, space(1)), (std::vector<std::string>{"One", "Workspace 2", "Workspace 1"}))
      << "the added workspace is named from the counter";
  store.update_settings(settings_with(1), {});
  EXPECT_EQ(store.space_workspaces(space(1)).size(), 3u);
}

// The windows of the hidden workspaces come in workspace order, also from a
// row that is not in order (as a restored one may be).
TEST(WorkspaceStore, HiddenWorkspacesGiveTheirWindowsInWorkspaceOrder) {
  struct Case {
    const char* what;
    bool row_reversed;
  } cases[] = {{"row as built", false}, {"row out of order", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkspaceStore store = WorkspaceStore::new_with_config(settings_with(4), {});
    WindowStore windows;
    const VirtualWorkspaceId active = *store.ensure_active_workspace(space(1));
    const std::vector<VirtualWorkspaceId> ws = store.space_workspaces(space(1));
    ASSERT_EQ(ws.size(), 4u);
    ASSERT_EQ(active, ws[0]);
    // One window on each hidden workspace, the last workspace's first.
    windows.assign_window_to_workspace(win(3, 1), {ws[3], space(1)});
    windows.assign_window_to_workspace(win(3, 2), {ws[1], space(1)});
    windows.assign_window_to_workspace(win(3, 3), {ws[2], space(1)});
    windows.assign_window_to_workspace(win(3, 4), {active, space(1)});
    if (c.row_reversed) {
      auto& row = store.workspaces_by_space.at(space(1));
      std::reverse(row.begin(), row.end());
    }
    EXPECT_EQ(store.windows_in_inactive_workspaces(windows, space(1)),
              (std::vector<WindowId>{win(3, 2), win(3, 3), win(3, 1)}));
  }
}

TEST(WorkspaceStore, ParkingLeavesTheScreenItselfOutOfTheOthers) {
  const CGRect screen_a{0, 0, 1440, 900}, screen_b{1440, 0, 1920, 1080}, window{123, 45, 800, 600};
  // Counted among the others, A itself would push the top-right strip
  // (600 square points on A) down to the bottom-right corner (1 point).
  const std::vector<CGRect> only_a{screen_a};
  EXPECT_EQ(WorkspaceStore::calculate_hidden_position_multi(screen_a, window, HiddenCorner::TopRight, only_a),
            (CGRect{1439, 0, 800, 600}));
  const std::vector<CGRect> both{screen_a, screen_b};
  EXPECT_EQ(WorkspaceStore::calculate_hidden_position_multi(screen_a, window, HiddenCorner::BottomRight, both),
            (CGRect{-799, 899, 800, 600}));
  EXPECT_TRUE(WorkspaceStore::is_hidden_position_multi(screen_a, {-799, 899, 800, 600}, both));
  EXPECT_FALSE(WorkspaceStore::is_hidden_position_multi(screen_a, {100, 100, 800, 600}, both));
}

TEST(VirtualWorkspaceId, TextForms) {
  struct Case {
    VirtualWorkspaceId id;
    const char* debug;
    const char* display;
  } cases[] = {
      {{3, 1}, "VirtualWorkspaceId(3v1)", "31"},
      {{1, 1}, "VirtualWorkspaceId(1v1)", "11"},
      {{12, 3}, "VirtualWorkspaceId(12v3)", "123"},
      {kNullWorkspace, "VirtualWorkspaceId(null)", "VirtualWorkspaceId(null)"},
      {{4000000000u, 4000000001u}, "VirtualWorkspaceId(4000000000v4000000001)",
       "VirtualWorkspaceId(4000000000v4000000001)"},  // 20 digits overflow 64 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_text(c.id), c.debug);
    EXPECT_EQ(display_text(c.id), c.display);
  }
}

}  // namespace
}  // namespace model_workspace_store_test
