#include <gtest/gtest.h>

#include <variant>

#include "layout_engine/engine_state.hpp"
#include "model_test_support.hpp"
#include "quarn_protocol/events.hpp"

namespace layout_engine_shared_test {
namespace {
using namespace quarn_wm::layout;
using namespace model_test;
using quarn_protocol::QuarnEvent;
using quarn_wm::LayoutMode;
using quarn_wm::LayoutSettings;
using quarn_wm::config::VirtualWorkspaceSettings;
using quarn_wm::model::VirtualWorkspaceId;
using quarn_wm::model::WindowWorkspaceInfo;

VirtualWorkspaceSettings two_workspaces() {
  VirtualWorkspaceSettings s;
  s.default_workspace_count = 2;
  return s;
}

struct Engine {
  std::vector<QuarnEvent> sent;
  LayoutEngine e;
  WindowStore windows;

  explicit Engine(LayoutSettings layout = {})
      : e(two_workspaces(), layout, EventSender([this](const QuarnEvent& ev) { sent.push_back(ev); })) {}

  // The space's active workspace at 1440 × 900 holding the windows, each assigned there.
  std::pair<VirtualWorkspaceId, LayoutId> show(SpaceId s, std::vector<WindowId> ws_windows) {
    const VirtualWorkspaceId ws = *e.virtual_workspace_manager.ensure_active_workspace(s);
    e.workspace_layouts.ensure_active_layout(s, ws, e.workspace_tree(ws), {1440, 900});
    const LayoutId layout = *e.workspace_layouts.active(s, ws);
    for (WindowId w : ws_windows) {
      EXPECT_TRUE(e.workspace_tree(ws).add_window_after_selection(layout, w));
      windows.assign_window_to_workspace(w, WindowWorkspaceInfo{ws, s});
    }
    return {ws, layout};
  }
};

TEST(LayoutEngineShared, PublishesWorkspaceAndWindowsOfTheActiveWorkspace) {
  Engine t;
  t.e.publish_workspace_changed(space(1));
  EXPECT_TRUE(t.sent.empty()) << "a space without workspaces sends nothing";

  const auto [ws, layout] = t.show(space(1), {win(5, 2), win(5, 1)});
  t.e.space_display_map[space(1)] = "DISPLAY-A";
  t.e.publish_workspace_changed(space(1));
  t.e.publish_windows_changed(t.windows, space(1));
  ASSERT_EQ(t.sent.size(), 2u);
  const auto& changed = std::get<QuarnEvent::WorkspaceChanged>(t.sent[0].value);
  EXPECT_EQ(changed.space_id.value, 1u);
  EXPECT_EQ(changed.workspace_id.idx, ws.idx);
  EXPECT_EQ(changed.workspace_name, t.e.workspace(ws).name);
  EXPECT_EQ(changed.display_uuid, "DISPLAY-A");
  const auto& listed = std::get<QuarnEvent::WindowsChanged>(t.sent[1].value);
  EXPECT_EQ(listed.windows, (std::vector<std::string>{"WindowId { pid: 5, idx: 1 }", "WindowId { pid: 5, idx: 2 }"}));

  LayoutEngine silent(two_workspaces(), {}, std::nullopt);
  (void)silent.virtual_workspace_manager.ensure_active_workspace(space(1));
  silent.publish_windows_changed(t.windows, space(1));  // no sender: nothing to call
}

TEST(LayoutEngineShared, RefreshKeepsAnEntryButTheWidthAndCleansANewOne) {
  Engine t;
  quarn_wm::model::RecordedWindowInfo rec;
  rec.frame = {0, 0, 800, -5};
  rec.info.is_resizable = true;
  rec.info.min_size = velmora::platform::Size{300, -1};
  rec.info.max_size = velmora::platform::Size{200, INFINITY};
  t.windows.windows[win(1, 1)].info = rec;

  t.e.refresh_window_constraints(t.windows, win(2, 2));
  EXPECT_FALSE(t.e.window_constraints.contains(win(2, 2))) << "no record: nothing";

  t.e.refresh_window_constraints(t.windows, win(1, 1));
  const WindowLayoutConstraints made = t.e.window_constraints.at(win(1, 1));
  EXPECT_EQ(made.current_size, (SizeWH{800, 0}));
  EXPECT_EQ(made.min_size, (SizeWH{300, 0}));
  EXPECT_EQ(made.max_size, (SizeWH{300, 0})) << "a maximum below the minimum is raised to it";
  EXPECT_TRUE(made.is_resizable);

  t.e.window_constraints[win(1, 1)].min_size = {10, 10};
  t.windows.windows[win(1, 1)].info->frame.width = 640;
  t.e.refresh_window_constraints(t.windows, win(1, 1));
  EXPECT_EQ(t.e.window_constraints.at(win(1, 1)).current_size.width, 640);
  EXPECT_EQ(t.e.window_constraints.at(win(1, 1)).min_size, (SizeWH{10, 10})) << "only the width follows";
}

TEST(LayoutEngineShared, DisplayColumnWidthsMoveOnlyLayoutsOnTheOldDefault) {
  LayoutSettings layout;
  layout.mode = LayoutMode::scrolling;
  quarn_wm::ScrollingWidthOverride narrow;
  narrow.column_width_ratio = 0.5;
  layout.scrolling.per_display["NARROW"] = narrow;
  Engine t(layout);
  const auto [ws, first] = t.show(space(1), {});
  auto* sys = t.e.workspace_tree(ws).get<ScrollingLayoutSystem>();
  ASSERT_NE(sys, nullptr);
  const LayoutId own = sys->create_layout();
  sys->layouts.get(own)->column_width_ratio = 0.8;

  t.e.space_display_map[space(1)] = "NARROW";
  const ColumnWidths w = t.e.apply_display_column_widths(space(1));
  EXPECT_EQ(w.default_ratio, 0.5);
  EXPECT_EQ(sys->layouts.get(first)->column_width_ratio, 0.5);
  EXPECT_EQ(sys->layouts.get(own)->column_width_ratio, 0.8) << "a ratio of its own stays";
  EXPECT_EQ(sys->settings.column_width_ratio, 0.5);
}

TEST(LayoutEngineShared, PlacesComeFromLayoutsThenFloatingFrames) {
  Engine t;
  const auto [ws1, l1] = t.show(space(1), {win(1, 1)});
  const auto [ws2, l2] = t.show(space(2), {});
  t.e.floating_positions.insert(space(2), ws2, win(1, 1), {10, 10, 300, 200});
  t.e.floating_positions.insert(space(2), ws2, win(9, 9), {10, 10, 300, 200});

  EXPECT_EQ(t.e.saved_spaces(), (std::set<SpaceId>{space(1), space(2)}));
  const std::vector<WorkspaceLayoutRef> refs = t.e.workspace_layout_refs();
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0], (WorkspaceLayoutRef{space(1), ws1, l1}));
  EXPECT_EQ(t.e.window_placements(win(1, 1)), (std::vector<WindowPlace>{{space(1), ws1}, {space(2), ws2}}));
  EXPECT_TRUE(t.e.window_placements(win(3, 3)).empty());

  t.e.restore_state.pending_restore_windows = {win(1, 1), win(9, 9), win(4, 4)};
  t.e.restore_state.persisted_windows[win(4, 4)].app_id = "com.example.app";
  t.e.floating_positions.insert(space(1), ws1, win(4, 4), {0, 0, 1, 1});
  EXPECT_EQ(t.e.pending_identities_for_app(1, std::nullopt, {space(1)}), (std::vector<WindowId>{win(1, 1)}));
  EXPECT_EQ(t.e.pending_identities_for_app(9, "com.example.app", {space(1)}), (std::vector<WindowId>{win(4, 4)}))
      << "by bundle id; window 9/9 has no place on space 1";
  EXPECT_EQ(t.e.pending_identities_for_app(9, std::nullopt, {space(2)}), (std::vector<WindowId>{win(9, 9)}));
}

TEST(LayoutEngineShared, ForgettingRemovesEveryTrace) {
  Engine t;
  const auto [ws, layout] = t.show(space(1), {win(1, 1), win(1, 2)});
  t.e.workspace(ws).last_focused = win(1, 1);
  t.e.focused_window = win(1, 1);
  t.e.floating.add_floating(win(1, 1));
  t.e.floating.add_active(space(1), 1, win(1, 1));
  t.e.floating.last_floating_focus = win(1, 1);
  t.e.floating_positions.insert(space(1), ws, win(1, 1), {0, 0, 10, 10});
  t.e.window_constraints[win(1, 1)] = {};
  t.e.restore_state.persisted_windows[win(1, 1)] = {};
  t.e.restore_state.pending_restore_windows.insert(win(1, 1));

  EXPECT_EQ(t.e.forget_windows({win(1, 1), win(7, 7)}), 2u);
  EXPECT_EQ(*t.e.workspace_tree(ws).all_windows_in_layout(layout), (std::vector<WindowId>{win(1, 2)}));
  EXPECT_EQ(t.e.workspace(ws).last_focused, std::nullopt);
  EXPECT_EQ(t.e.focused_window, std::nullopt);
  EXPECT_FALSE(t.e.floating.is_floating(win(1, 1)));
  EXPECT_TRUE(t.e.floating.active_floating_windows_in(space(1)).empty());
  EXPECT_EQ(t.e.floating.last_floating_focus, std::nullopt);
  EXPECT_TRUE(t.e.floating_positions.positions.empty());
  EXPECT_TRUE(t.e.window_constraints.empty());
  EXPECT_TRUE(t.e.restore_state.persisted_windows.empty());
  EXPECT_TRUE(t.e.restore_state.pending_restore_windows.empty());

  t.e.restore_state.persisted_windows[win(1, 2)] = {};
  t.e.restore_state.pending_restore_windows.insert(win(1, 2));
  t.e.forget_persisted_window(win(1, 2));
  EXPECT_TRUE(t.e.restore_state.persisted_windows.empty());
  EXPECT_TRUE(t.e.restore_state.pending_restore_windows.empty());
  EXPECT_EQ(t.e.workspace_tree(ws).all_windows_in_layout(layout)->size(), 1u) << "the layout keeps it";
}

}  // namespace
}  // namespace layout_engine_shared_test
