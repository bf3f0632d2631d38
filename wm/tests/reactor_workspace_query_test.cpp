// The workspaces of a space with their windows and layout positions, the
// active workspace and the workspace-layouts list.
#include "reactor_query_world.hpp"

namespace reactor_test {
namespace reactor_workspace_query_test {
namespace {

using quarn_protocol::LayoutMode;

class WorkspaceQueries : public QueryWorld {
 protected:
  // Tiles the window into the space's workspace at `index`, which is active
  // only while the window goes in.
  void tile_into(std::size_t index, WindowId w, WindowServerId ws, SpaceId s) {
    store().ensure_space_workspaces(s);
    const VirtualWorkspaceId before = *store().ensure_active_workspace(s);
    store().set_active_workspace(s, workspaces_of(s).at(index));
    tile(w, ws, s);
    store().set_active_workspace(s, before);
  }
};

TEST_F(WorkspaceQueries, TheFirstQueryAboutASpaceMakesItsWorkspaces) {
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  ASSERT_TRUE(store().list_workspaces(space(9)).empty());
  auto list = reactor().query_workspaces(space(9));
  ASSERT_EQ(list.size(), 4u);
  const auto made = workspaces_of(space(9));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].index, i);
    EXPECT_EQ(list[i].id, quarn_wm::model::debug_text(made[i]));
    EXPECT_EQ(list[i].name, store().workspace(made[i])->name);
    EXPECT_EQ(list[i].layout_mode, "traditional");
    EXPECT_EQ(list[i].window_count, 0u);
    EXPECT_TRUE(list[i].windows.empty());
  }
  auto wire = velmora::serde::to_json_value(to_protocol(list[0]));
  ASSERT_TRUE(wire);
  EXPECT_EQ(velmora::json::write(*wire), R"({"id":")" + list[0].id + R"(","index":0,"name":")" + list[0].name +
                                             R"(","layout_mode":"traditional","is_active":)" +
                                             (list[0].is_active ? "true" : "false") +
                                             R"(,"window_count":0,"windows":[]})");
}

TEST_F(WorkspaceQueries, InactiveWorkspacesShowTheFramesTheirWindowsWouldHave) {
  const CGRect shown{0, 0, 1000, 800}, other{2000, 0, 600, 400};
  screens({screen(2000, 0, 600, 400, 8, "B"), screen(0, 0, 1000, 800, 7, "A")}, {space(7), space(8)});
  app(100);
  tile(win(100, 1), wsid(1), space(7), {1, 1, 10, 10});
  tile_into(1, win(100, 2), wsid(2), space(7));
  tile_into(1, win(100, 3), wsid(3), space(7));
  for (WindowId w : {win(100, 1), win(100, 2), win(100, 3)}) info(w).frame = {1, 2, 3, 4};
  Reactor& r = reactor();
  auto on = [&](const CGRect& screen_frame) {
    return r.layout_engine.calculate_layout_for_workspace(r.window_store, space(7), workspaces_of(space(7))[1],
                                                          screen_frame, {}, false, false, 0);
  };
  auto frames_of = [](const RuntimeWorkspaceData& w) {
    std::vector<std::pair<WindowId, CGRect>> out;
    for (const auto& d : w.windows) out.emplace_back(d.id, d.frame);
    return out;
  };

  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::optional<CGRect> screen;  // none: the recorded frames
  } cases[] = {
      {"on the screen showing the space", [] {}, shown},
      {"on the first screen when none shows it", [&] { r.space_state.screens[1].space = space(9); }, other},
      {"recorded frames without screens", [&] { r.space_state.screens.clear(); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    auto list = r.query_workspaces(space(7));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(frames_of(list[0]), (std::vector<std::pair<WindowId, CGRect>>{{win(100, 1), {1, 2, 3, 4}}}))
        << "the active workspace keeps its recorded frames";
    ASSERT_EQ(list[1].window_count, 2u);
    if (c.screen) {
      auto expected = on(*c.screen);
      ASSERT_EQ(expected.size(), 2u);
      EXPECT_EQ(frames_of(list[1]), expected);
      EXPECT_NE(expected[0].second, (CGRect{1, 2, 3, 4}));
    } else {
      EXPECT_EQ(frames_of(list[1]), (std::vector<std::pair<WindowId, CGRect>>{{win(100, 2), {1, 2, 3, 4}},
                                                                               {win(100, 3), {1, 2, 3, 4}}}));
    }
  }
}

// The store files windows by (pid, index), so the windows of other spaces and
// workspaces lie between a workspace's own; a window moved since it was tiled
// shows under its new workspace alone.
TEST_F(WorkspaceQueries, EachWorkspaceListsTheWindowsAssignedToItAsTheWindowQueryShowsThem) {
  screens({screen(0, 0, 1000, 800, 7, "A"), screen(1000, 0, 1000, 800, 8, "B")}, {space(7), space(8)});
  app(99);
  app(100, "Mail", "com.example.a-rather-long-bundle-identifier");
  app(101, std::nullopt);
  tile_into(0, win(99, 1), wsid(1), space(7));
  tile_into(1, win(99, 2), wsid(2), space(8));
  tile_into(0, win(100, 1), wsid(3), space(7));
  tile_into(0, win(100, 2), wsid(4), space(8));
  tile_into(2, win(100, 3), wsid(5), space(7));
  tile_into(0, win(101, 5), wsid(6), space(7));
  tile_into(2, win(101, 6), wsid(7), space(7));
  add_window(win(101, 7), wsid(8));  // no workspace
  Reactor& r = reactor();
  r.window_store.assign_window_to_workspace(win(99, 1), {workspaces_of(space(7))[2], space(7)});
  info(win(100, 1)).info.title = "A title longer than a short string keeps in place";
  r.layout_engine.floating.add_floating(win(100, 1));
  focus(win(101, 5));

  auto ids_of = [](const RuntimeWorkspaceData& w) {
    std::vector<WindowId> out;
    for (const auto& d : w.windows) out.push_back(d.id);
    return out;
  };
  const auto list = r.query_workspaces(space(7));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(ids_of(list[0]), (std::vector<WindowId>{win(100, 1), win(101, 5)}));
  EXPECT_TRUE(list[1].windows.empty());
  EXPECT_EQ(ids_of(list[2]), (std::vector<WindowId>{win(99, 1), win(100, 3), win(101, 6)}));
  EXPECT_TRUE(list[3].windows.empty());
  const auto other = r.query_workspaces(space(8));
  EXPECT_EQ(ids_of(other.at(0)), (std::vector<WindowId>{win(100, 2)}));
  EXPECT_EQ(ids_of(other.at(1)), (std::vector<WindowId>{win(99, 2)}));

  // The active workspace keeps the recorded frames, so each record reads
  // as the window query's record of the same window.
  for (const auto& d : list[0].windows) {
    SCOPED_TRACE(quarn_protocol::debug_text(d.id));
    auto shown = velmora::serde::to_json_value(to_protocol(d));
    auto alone = window_json_value(*r.window_data(d.id));
    ASSERT_TRUE(shown && alone);
    EXPECT_EQ(velmora::json::write(*shown), velmora::json::write(*alone));
  }
}

TEST_F(WorkspaceQueries, ScrollingWindowsComeColumnByColumnAndFloatingOnesAfter) {
  config.settings.layout.mode = LayoutMode::scrolling;
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  app(100, "Hundred");
  app(99, "Ninety-nine");
  for (auto [w, ws] : {std::pair{win(100, 1), 1u}, {win(99, 2), 2u}, {win(100, 3), 3u}, {win(99, 4), 4u}})
    tile(w, wsid(ws), space(7));
  add_window(win(99, 9), wsid(9), space(7));  // floating, outside the layout
  reactor().layout_engine.floating.add_floating(win(99, 9));
  add_window(win(99, 8), wsid(8), space(7));
  reactor().layout_engine.floating.add_floating(win(99, 8));

  // Columns: [100/1], [99/2, 99/4], [100/3]; then the second column's window
  // is minimized, which leaves a gap in the column numbers.
  Reactor& r = reactor();
  auto [ws, layout] = *r.layout_engine.active_workspace_and_layout(space(7));
  auto* scrolling = r.layout_engine.workspace_tree(ws).get<quarn_wm::layout::ScrollingLayoutSystem>();
  ASSERT_TRUE(scrolling);
  auto columns_before = scrolling->container_tree(layout).children.size();
  ASSERT_EQ(columns_before, 4u);
  scrolling->move_window_to_column(layout, win(99, 4), 1);
  auto tree = scrolling->container_tree(layout);
  ASSERT_EQ(tree.children.size(), 3u);
  ASSERT_EQ(tree.children[1].children.size(), 2u);
  const WindowId second_row = *tree.children[1].children[1].window_id;
  const WindowId first_row = *tree.children[1].children[0].window_id;
  const WindowId first_column = *tree.children[0].children[0].window_id;
  const WindowId last_column = *tree.children[2].children[0].window_id;

  auto positions = [&] {
    std::vector<std::pair<WindowId, std::optional<RuntimeWindowData::LayoutPosition>>> out;
    auto list = r.query_workspaces(space(7));
    for (const auto& d : list.at(0).windows) out.emplace_back(d.id, d.layout_position);
    return out;
  };
  using P = RuntimeWindowData::LayoutPosition;
  EXPECT_EQ(positions(), (std::vector<std::pair<WindowId, std::optional<P>>>{{first_column, P{0, 0}},
                                                                              {first_row, P{1, 0}},
                                                                              {second_row, P{1, 1}},
                                                                              {last_column, P{2, 0}},
                                                                              {win(99, 8), std::nullopt},
                                                                              {win(99, 9), std::nullopt}}));
  const auto shown = r.query_workspaces(space(7));
  for (const auto& d : shown.at(0).windows)
    EXPECT_EQ(d.app_name, d.id.pid == 99 ? "Ninety-nine" : "Hundred") << "each window carries its own application";

  info(first_row).info.is_minimized = true;
  info(second_row).info.is_minimized = true;
  auto list = r.query_workspaces(space(7));
  EXPECT_EQ(list[0].window_count, 4u) << "a minimized window is neither listed nor counted";
  ASSERT_EQ(positions().size(), 4u);
  EXPECT_EQ(positions()[1], (std::pair<WindowId, std::optional<P>>{last_column, P{2, 0}}));
  EXPECT_EQ(list[0].layout_mode, "scrolling");
}

TEST_F(WorkspaceQueries, TheLayoutsQueryFiltersByPositionInTheList) {
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  store().ensure_space_workspaces(space(7));
  const auto ids_made = workspaces_of(space(7));
  store().set_active_workspace(space(7), ids_made[2]);

  auto all = reactor().query_workspace_layouts(space(7), std::nullopt);
  ASSERT_EQ(all.size(), 4u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].index, i);
    EXPECT_EQ(all[i].id, quarn_wm::model::debug_text(ids_made[i]));
    EXPECT_EQ(all[i].is_active, i == 2);
  }
  auto first = reactor().query_workspace_layouts(space(7), 0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], all[0]);
  EXPECT_TRUE(reactor().query_workspace_layouts(space(7), 4).empty());
  EXPECT_EQ(reactor().query_workspace_layouts(space(10), 1).size(), 1u) << "the space's workspaces are made first";
}

TEST_F(WorkspaceQueries, TheActiveWorkspaceQueryCreatesNothing) {
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  EXPECT_FALSE(reactor().query_active_workspace(space(42)));
  EXPECT_TRUE(store().list_workspaces(space(42)).empty());
  const VirtualWorkspaceId active = *store().ensure_active_workspace(space(7));
  EXPECT_EQ(reactor().query_active_workspace(std::nullopt), active);
}

}  // namespace
}  // namespace reactor_workspace_query_test
}  // namespace reactor_test
