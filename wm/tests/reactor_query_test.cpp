// The reactor's window, display and application queries, the responder of
// inbox queries and the handle the menu bar asks through.
#include <thread>

#include "actor/reactor/query_handle.hpp"
#include "reactor_query_world.hpp"

namespace reactor_test {
namespace reactor_query_test {
namespace {

class Queries : public QueryWorld {};

TEST_F(Queries, WindowsOfASpaceComeByPidThenIndexWithoutTheOnesThatHaveNoRecord) {
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  app(100);
  app(99);
  add_window(win(100, 1), wsid(1), space(7));
  add_window(win(99, 2), wsid(2), space(7));
  add_window(win(99, 1), wsid(3), space(7));
  add_window(win(99, 3), wsid(4), space(7));
  info(win(99, 3)).info.is_minimized = true;
  add_window(win(100, 2), wsid(5), space(7));
  info(win(100, 2)).manageable = false;
  add_window(win(100, 3), wsid(6), space(7));
  info(win(100, 3)).manageable_override = false;
  add_window(win(300, 1), wsid(7), space(7));  // no application
  reactor().window_store.windows[win(100, 4)];  // no description

  const std::vector<WindowId> listed{win(99, 1), win(99, 2), win(100, 1)};
  EXPECT_EQ(ids(reactor().query_windows(space(7))), listed);
  EXPECT_EQ(ids(reactor().query_windows(std::nullopt)), listed) << "the current active space";
  for (WindowId refused : {win(99, 3), win(100, 2), win(100, 3), win(300, 1), win(100, 4), win(5, 5)})
    EXPECT_FALSE(reactor().window_data(refused)) << quarn_protocol::debug_text(refused);

  EXPECT_TRUE(reactor().query_windows(space(8)).empty()) << "an unknown space";
  EXPECT_TRUE(store().list_workspaces(space(8)).empty()) << "nothing is created";
}

TEST_F(Queries, WithoutAnySpaceEveryKnownWindowIsListed) {
  screens({}, {});
  app(100);
  app(99);
  add_window(win(100, 1), wsid(1));
  add_window(win(99, 1), wsid(2), space(7));
  add_window(win(99, 2), wsid(3));
  info(win(99, 2)).info.is_minimized = true;
  EXPECT_EQ(ids(reactor().query_windows(std::nullopt)), (std::vector<WindowId>{win(99, 1), win(100, 1)}));
  EXPECT_TRUE(reactor().query_workspaces(std::nullopt).empty());
  EXPECT_TRUE(reactor().query_workspace_layouts(std::nullopt, std::nullopt).empty());
  EXPECT_FALSE(reactor().query_active_workspace(std::nullopt));

  reactor().space_state.command_space = space(7);
  EXPECT_EQ(ids(reactor().query_windows(std::nullopt)), (std::vector<WindowId>{win(99, 1)})) << "the command space";
}

TEST_F(Queries, AWindowRecordCopiesItsDescriptionApplicationAndFocus) {
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  app(100, "Mail", "com.example.mail");
  add_window(win(100, 1), wsid(41), space(7), {1, 2, 300, 400});
  info(win(100, 1)).frame = {5, 6, 70, 80};  // the last observed frame
  info(win(100, 1)).info.title = "Inbox";
  info(win(100, 1)).info.ax_role = "AXWindow";
  reactor().layout_engine.floating.add_floating(win(100, 1));
  focus(win(100, 1));

  auto data = reactor().window_data(win(100, 1));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->title, "Inbox");
  EXPECT_EQ(data->frame, (CGRect{5, 6, 70, 80}));
  EXPECT_TRUE(data->is_floating);
  EXPECT_TRUE(data->is_focused);
  EXPECT_EQ(data->bundle_id, "com.example.mail");
  EXPECT_EQ(data->app_name, "Mail");
  EXPECT_EQ(data->window_server_id, wsid(41));
  EXPECT_EQ(data->ax_role, "AXWindow");
  EXPECT_TRUE(data->is_standard);
  EXPECT_FALSE(data->layout_position);
  auto json = window_json_value(*data);
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(velmora::json::write(*json),
            R"({"id":{"pid":100,"idx":1},"title":"Inbox","frame":{"origin":{"x":5.0,"y":6.0},)"
            R"("size":{"width":70.0,"height":80.0}},"is_floating":true,"is_focused":true,)"
            R"("bundle_id":"com.example.mail","app_name":"Mail","window_server_id":41,"layout_position":null})");

  // The frontmost application changes to one without a usable main window.
  reactor().main_window_tracker.global_frontmost = 555;
  EXPECT_FALSE(reactor().window_data(win(100, 1))->is_focused);
  for (const auto& a : reactor().query_applications()) EXPECT_FALSE(a.is_frontmost) << a.pid;
}

TEST_F(Queries, DisplaysSplitTheirSpacesByManagement) {
  Reactor& r = reactor();
  screens({screen(0, 0, 1000, 800, 7, "A"), screen(1000, 0, 1000, 800, 8, "B"), screen(2000, 0, 500, 400, 9, "C"),
           screen(2500, 0, 500, 400, std::nullopt, "D")},
          {space(7), space(11)}, space(7));
  r.space_state.screens[0].name = "Built-in";
  r.space_state.display_space_ids["A"] = {space(7), space(12), space(11), space(7)};
  r.space_state.display_space_ids["C"] = {};

  auto displays = r.query_displays();
  ASSERT_EQ(displays.size(), 4u);
  const auto& a = displays[0];
  EXPECT_EQ(a.uuid, "A");
  EXPECT_EQ(a.name, "Built-in");
  EXPECT_EQ(a.space, space(7));
  EXPECT_EQ(a.frame, (CGRect{0, 0, 1000, 800}));
  EXPECT_EQ(a.screen_id, 1u);
  EXPECT_EQ(a.active_space_ids, (std::vector<SpaceId>{space(7), space(11), space(7)}));
  EXPECT_EQ(a.inactive_space_ids, (std::vector<SpaceId>{space(12)}));
  EXPECT_TRUE(a.is_active_space);
  EXPECT_TRUE(a.is_active_context);

  const auto& b = displays[1];  // no entry: its own space alone, not managed
  EXPECT_TRUE(b.active_space_ids.empty());
  EXPECT_EQ(b.inactive_space_ids, (std::vector<SpaceId>{space(8)}));
  EXPECT_FALSE(b.is_active_space);
  EXPECT_FALSE(b.is_active_context);

  EXPECT_TRUE(displays[2].active_space_ids.empty() && displays[2].inactive_space_ids.empty()) << "an empty entry";
  EXPECT_TRUE(displays[3].active_space_ids.empty() && displays[3].inactive_space_ids.empty()) << "no space shown";
  EXPECT_FALSE(displays[3].is_active_space);
  EXPECT_FALSE(displays[3].space);

  auto wire = velmora::serde::to_json_value(to_protocol(b));
  ASSERT_TRUE(wire);
  EXPECT_EQ(velmora::json::write(*wire),
            R"({"uuid":"B","name":null,"screen_id":1001,"frame":{"origin":{"x":1000.0,"y":0.0},)"
            R"("size":{"width":1000.0,"height":800.0}},"space":8,"is_active_space":false,)"
            R"("is_active_context":false,"active_space_ids":[],"inactive_space_ids":[8]})");
}

TEST_F(Queries, TwoScreensShowingTheActiveSpaceAreBothTheActiveContext) {
  screens({screen(0, 0, 1000, 800, 7, "A"), screen(1000, 0, 1000, 800, 7, "B"), screen(2000, 0, 10, 10, 8, "C")},
          {space(7), space(8)});
  auto displays = reactor().query_displays();
  ASSERT_EQ(displays.size(), 3u);
  EXPECT_TRUE(displays[0].is_active_context);
  EXPECT_TRUE(displays[1].is_active_context);
  EXPECT_FALSE(displays[2].is_active_context);
  EXPECT_TRUE(displays[2].is_active_space);
}

TEST_F(Queries, ApplicationsInPidOrderWithTheirWindowsAndTheFrontmostOne) {
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  app(200, std::nullopt, "com.example.nameless");
  app(100, "Mail", "com.example.mail");
  add_window(win(100, 1), wsid(1), space(7));
  add_window(win(100, 2), wsid(2));
  focus(win(100, 2));

  auto list = reactor().query_applications();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (RuntimeApplicationData{100, "Mail", "com.example.mail", 2, true}));
  EXPECT_EQ(list[1], (RuntimeApplicationData{200, "Unknown", "com.example.nameless", 0, false}));
}

// ---- the responder and the handle ----

TEST_F(Queries, InboxQueriesAreAnsweredOnTheirReplyChannel) {
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  app(100);
  add_window(win(100, 1), wsid(1), space(7));
  Reactor& r = reactor();

  auto [wtx, wrx] = quarn_wm::actor::oneshot<std::vector<RuntimeWindowData>>();
  r.process_event(Event::Query{Query::windows(space(7), std::move(wtx))});
  EXPECT_EQ(ids(*wrx.recv()), (std::vector<WindowId>{win(100, 1)}));

  auto [itx, irx] = quarn_wm::actor::oneshot<std::optional<RuntimeWindowData>>();
  r.process_event(Event::Query{Query::window_info(win(100, 2), std::move(itx))});
  auto none = irx.recv();
  ASSERT_TRUE(none) << "an answer of none is still an answer";
  EXPECT_FALSE(*none);

  auto [atx, arx] = quarn_wm::actor::oneshot<std::optional<VirtualWorkspaceId>>();
  r.process_event(Event::Query{Query::active_workspace(std::nullopt, std::move(atx))});
  EXPECT_EQ(*arx.recv(), store().active_workspace(space(7)));

  auto [ltx, lrx] = quarn_wm::actor::oneshot<std::vector<RuntimeWorkspaceLayoutData>>();
  r.process_event(Event::Query{Query::workspace_layouts(space(7), 1, std::move(ltx))});
  auto layouts = lrx.recv();
  ASSERT_TRUE(layouts);
  ASSERT_EQ(layouts->size(), 1u);
  EXPECT_EQ((*layouts)[0].index, 1u);

  auto [mtx, mrx] = quarn_wm::actor::oneshot<velmora::json::Value>();
  r.process_event(Event::Query{Query::metrics(std::move(mtx))});
  EXPECT_EQ(*mrx.recv(), r.query_metrics());
}

TEST_F(Queries, AQueryWhoseAskerHasGoneIsStillComputed) {
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  {
    auto [tx, rx] = quarn_wm::actor::oneshot<std::vector<RuntimeWorkspaceData>>();
    (void)rx;
    Query q = Query::workspaces(space(12), std::move(tx));
    { auto gone = std::move(rx); }
    reactor().process_event(Event::Query{std::move(q)});
  }
  EXPECT_EQ(store().list_workspaces(space(12)).size(), 4u) << "the space's workspaces were made all the same";
}

TEST_F(Queries, TheHandleWaitsForTheReactorAndAnswersEmptyOnceItHasGone) {
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  auto [inbox_tx, inbox_rx] = velmora::channel<Event>();
  ReactorQueryHandle handle(inbox_tx);

  std::vector<RuntimeWorkspaceData> answer;
  std::thread asker([&] { answer = handle.query_workspaces(std::nullopt); });
  auto env = inbox_rx.recv();
  ASSERT_TRUE(env);
  auto* query = env->message.get<Event::Query>();
  ASSERT_TRUE(query);
  EXPECT_EQ(query->query.kind, Query::Kind::Workspaces);
  reactor().answer_query(std::move(query->query));
  asker.join();
  EXPECT_EQ(answer, reactor().query_workspaces(space(7)));

  // Dropped unanswered, then the inbox closed: both answer an empty list.
  std::thread dropped([&] { answer = handle.query_workspaces(std::nullopt); });
  { auto unanswered = inbox_rx.recv(); }
  dropped.join();
  EXPECT_TRUE(answer.empty());
  { auto gone = std::move(inbox_rx); }
  EXPECT_TRUE(handle.query_workspaces(space(7)).empty());
}

}  // namespace
}  // namespace reactor_query_test
}  // namespace reactor_test
