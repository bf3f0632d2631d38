// What the reactor publishes after its workflows: the menu bar's picture
// and the layout, selection, title and focus events for IPC subscribers.
#include "reactor_query_world.hpp"

namespace reactor_test {
namespace reactor_menu_ipc_test {
namespace {

using MenuUpdate = quarn_wm::ui::menu_bar::StateUpdate;
using QE = quarn_protocol::QuarnEvent;

class MenuBar : public QueryWorld {
 protected:
  void SetUp() override {
    QueryWorld::SetUp();
    auto [tx, rx] = velmora::channel<quarn_wm::ui::menu_bar::Event>();
    reactor().menu_bar_tx = std::move(tx);
    menu.emplace(std::move(rx));
  }
  std::vector<MenuUpdate> updates() {
    std::vector<MenuUpdate> out;
    for (auto& e : drain(*menu))
      if (auto* u = std::get_if<MenuUpdate>(&e)) out.push_back(std::move(*u));
    return out;
  }
  MenuUpdate one_update() {
    reactor().maybe_send_menu_update();
    auto all = updates();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? MenuUpdate{} : all.front();
  }
  std::optional<velmora::Receiver<quarn_wm::ui::menu_bar::Event>> menu;
};

TEST_F(MenuBar, DisplaysGoLeftToRightThenTopToBottomThenByIdentifier) {
  struct Case {
    const char* what;
    std::vector<ScreenInfo> shown;
    std::vector<std::string> order;
  } cases[] = {
      {"side by side", {screen(1440, 0, 1000, 800, 8, "RIGHT"), screen(0, 0, 1440, 900, 7, "LEFT")}, {"LEFT", "RIGHT"}},
      {"stacked", {screen(0, 900, 1000, 800, 8, "LOW"), screen(0, -800, 1000, 800, 7, "HIGH")}, {"HIGH", "LOW"}},
      {"same origin", {screen(0, 0, 10, 10, 8, "AB"), screen(0, 0, 10, 10, 9, "B"), screen(0, 0, 10, 10, 7, "A")},
       {"A", "AB", "B"}},
      {"a display without identifier", {screen(500, 0, 10, 10, 8, "X"), screen(0, 0, 10, 10, 7, "")}, {"", "X"}},
      {"a screen showing no space", {screen(0, 0, 10, 10, std::nullopt, "NONE"), screen(10, 0, 10, 10, 7, "S")}, {"S"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screens(c.shown, {space(7), space(8), space(9)});
    std::vector<std::string> got;
    for (const auto& d : one_update().displays) got.push_back(d.display_uuid);
    EXPECT_EQ(got, c.order);
  }
}

TEST_F(MenuBar, EachDisplayCarriesItsSpacesWorkspaces) {
  screens({screen(0, 0, 1000, 800, 7, "A"), screen(1000, 0, 1000, 800, 8, "B")}, {space(7)});
  app(100);
  add_window(win(100, 1), wsid(1), space(7));
  auto update = one_update();
  ASSERT_EQ(update.displays.size(), 2u);
  EXPECT_EQ(update.displays[0].space, space(7));
  EXPECT_EQ(update.displays[0].workspaces, reactor().query_workspaces(space(7)));
  EXPECT_EQ(update.displays[0].workspaces.at(0).window_count, 1u);
  EXPECT_EQ(update.displays[1].workspaces.size(), 4u) << "an unmanaged space's workspaces too";
}

TEST_F(MenuBar, TheSelectedSpaceAndWhetherItIsManaged) {
  Reactor& r = reactor();
  struct Case {
    const char* what;
    std::vector<ScreenInfo> shown;
    std::set<SpaceId> managed;
    std::optional<SpaceId> menu_bar_space, command;
    std::vector<bool> active;
    bool managed_flag;
  } cases[] = {
      {"the menu bar's space when shown", {screen(0, 0, 10, 10, 7, "A"), screen(10, 0, 10, 10, 8, "B")},
       {space(7), space(8)}, space(8), space(7), {false, true}, true},
      {"the current active space when the menu bar's is not shown",
       {screen(0, 0, 10, 10, 7, "A"), screen(10, 0, 10, 10, 8, "B")}, {space(7), space(8)}, space(9), std::nullopt,
       {true, false}, true},
      {"an unmanaged current active space", {screen(0, 0, 10, 10, 7, "A")}, {}, std::nullopt, std::nullopt, {true},
       false},
      {"no screen shows a space: the command space, managed", {screen(0, 0, 10, 10, std::nullopt, "A")},
       {space(5)}, std::nullopt, space(5), {}, true},
      {"no screen shows a space: the command space, unmanaged", {}, {}, std::nullopt, space(5), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screens(c.shown, c.managed, c.command);
    r.space_state.menu_bar_space = c.menu_bar_space;
    auto update = one_update();
    std::vector<bool> active;
    for (const auto& d : update.displays) active.push_back(d.is_active);
    EXPECT_EQ(active, c.active);
    EXPECT_EQ(update.active_space_managed, c.managed_flag);
  }
  r.menu_bar_tx.reset();
  r.maybe_send_menu_update();
  EXPECT_TRUE(updates().empty());
}

// ---- IPC events ----

class IpcEvents : public QueryWorld {
 protected:
  void SetUp() override {
    QueryWorld::SetUp();
    screens({screen(0, 0, 1000, 800, 7, "DISPLAY-A"), screen(1000, 0, 1000, 800, 9, "")}, {space(7), space(8), space(9)});
    app(100);
    tile(win(100, 1), wsid(1), space(7));
    add_window(win(100, 2), wsid(2), space(8));  // a managed space shown nowhere
    add_window(win(100, 3), wsid(3), space(10));  // an unmanaged space
    add_window(win(100, 4), wsid(4), space(9));  // a display without identifier
    published();
  }
};

TEST_F(IpcEvents, LayoutAndSelectionChangesCarryTheSpacesLayoutState) {
  Reactor& r = reactor();
  r.publish_workspace_layout_event(space(7), Reactor::WorkspaceLayoutEventKind::LayoutChanged);
  r.publish_workspace_layout_event(space(7), Reactor::WorkspaceLayoutEventKind::SelectionChanged);
  auto events = published();
  ASSERT_EQ(events.size(), 2u);
  const auto* layout = std::get_if<QE::LayoutChanged>(&events[0].value);
  const auto* selection = std::get_if<QE::SelectionChanged>(&events[1].value);
  ASSERT_TRUE(layout && selection);
  const VirtualWorkspaceId active = *store().active_workspace(space(7));
  EXPECT_EQ(layout->workspace_id, (quarn_protocol::WorkspaceId{active.idx, active.version}));
  EXPECT_EQ(layout->workspace_index, 0u);
  EXPECT_EQ(layout->workspace_name, store().workspace(active)->name);
  EXPECT_EQ(layout->space_id, (quarn_protocol::SpaceId{7}));
  EXPECT_EQ(layout->display_uuid, "DISPLAY-A");
  EXPECT_EQ(layout->layout, *r.query_layout_state(space(7), std::nullopt));
  EXPECT_EQ(selection->layout, layout->layout);
  EXPECT_EQ(selection->workspace_name, layout->workspace_name);

  for (std::optional<SpaceId> quiet : {std::optional<SpaceId>{}, std::optional(space(10)), std::optional(space(8))})
    r.publish_workspace_layout_event(quiet, Reactor::WorkspaceLayoutEventKind::LayoutChanged);
  EXPECT_TRUE(published().empty()) << "no space, an unmanaged one, one without a layout state";
}

TEST_F(IpcEvents, TitleChangesNameTheirWorkspaceAndDisplay) {
  Reactor& r = reactor();
  r.publish_window_title_changed({"Old", "Old", win(100, 1)});
  r.publish_window_title_changed({"Old", "New", win(100, 3)});
  EXPECT_TRUE(published().empty()) << "the same title, an unmanaged space";

  r.publish_window_title_changed({"Old", "New", win(100, 1)});
  r.publish_window_title_changed({"a", "b", win(100, 2)});
  r.publish_window_title_changed({"c", "d", win(100, 4)});
  auto titles = events_of<QE::WindowTitleChanged>(published());
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[0].window_id, win(100, 1));
  EXPECT_EQ(titles[0].previous_title, "Old");
  EXPECT_EQ(titles[0].new_title, "New");
  EXPECT_EQ(titles[0].space_id, (quarn_protocol::SpaceId{7}));
  EXPECT_EQ(titles[0].display_uuid, "DISPLAY-A");
  EXPECT_EQ(titles[0].workspace_index, 0u);
  EXPECT_EQ(titles[1].space_id, (quarn_protocol::SpaceId{8}));
  EXPECT_FALSE(titles[1].display_uuid) << "a space shown on no screen";
  EXPECT_FALSE(titles[2].display_uuid) << "a display without identifier";
}

TEST_F(IpcEvents, FocusChangesAndTheFallbackWorkspaceName) {
  Reactor& r = reactor();
  r.publish_focused_window_changed(win(100, 3));
  r.publish_focused_window_changed(win(555, 1));
  EXPECT_TRUE(published().empty()) << "an unmanaged space, a window without a space";

  // The active workspace's slot belongs to another space.
  store().ensure_space_workspaces(space(8));
  const VirtualWorkspaceId foreign = workspaces_of(space(7)).at(2);
  store().active_workspace_per_space[space(8)].current = foreign;
  r.publish_focused_window_changed(win(100, 2));
  r.publish_focused_window_changed(win(100, 1));
  auto focus = events_of<QE::FocusedWindowChanged>(published());
  ASSERT_EQ(focus.size(), 2u);
  EXPECT_EQ(focus[0].window_id, win(100, 2));
  EXPECT_EQ(focus[0].workspace_name, "Workspace " + quarn_wm::model::debug_text(foreign));
  EXPECT_EQ(focus[0].workspace_id, (quarn_protocol::WorkspaceId{foreign.idx, foreign.version}));
  EXPECT_EQ(focus[1].workspace_name, store().workspace(*store().active_workspace(space(7)))->name);
  EXPECT_EQ(focus[1].display_uuid, "DISPLAY-A");
}

}  // namespace
}  // namespace reactor_menu_ipc_test
}  // namespace reactor_test
