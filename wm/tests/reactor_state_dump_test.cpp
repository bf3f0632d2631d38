// The metrics object and the state dump printed for the serialize command.
#include <algorithm>
#include <cmath>
#include <limits>

#include "reactor_query_world.hpp"

namespace reactor_test {
namespace reactor_state_dump_test {
namespace {

using velmora::json::Value;

class StateDump : public QueryWorld {
 protected:
  Value dump_value() {
    auto text = reactor().serialize_state();
    EXPECT_TRUE(text) << text.error();
    auto v = velmora::json::parse(text ? *text : "{}");
    EXPECT_TRUE(v);
    return v ? *v : Value{};
  }
  static std::vector<std::string> keys(const Value& v) {
    std::vector<std::string> out;
    for (const auto& m : v.as_object()) out.push_back(m.key);
    return out;
  }
  static std::string wid(WindowId w) { return quarn_protocol::debug_text(w); }
};

TEST_F(StateDump, MetricsCountTheStoresWithSortedKeys) {
  EXPECT_EQ(velmora::json::write(reactor().query_metrics()),
            R"({"applications":0,"screens":0,"windows_managed":0,"workspace_stats":{},"workspaces":0})");

  screens({screen(0, 0, 1000, 800, 7, "A"), screen(1000, 0, 10, 10, std::nullopt, "B")}, {space(7)});
  app(100);
  add_window(win(100, 1), wsid(1), space(7));
  add_window(win(100, 2), wsid(2), space(7));
  add_window(win(100, 3), wsid(3));
  reactor().window_store.windows[win(100, 4)];  // no description: not managed
  const auto made = workspaces_of(space(7));
  std::string stats;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < made.size(); ++i) names.push_back(quarn_wm::model::debug_text(made[i]));
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& n : sorted)
    stats += (stats.empty() ? "" : ",") + ("\"" + n + "\":" + (n == names[0] ? "2" : "0"));
  EXPECT_EQ(velmora::json::write(reactor().query_metrics()),
            R"({"applications":1,"screens":2,"windows_managed":3,"workspace_stats":{)" + stats +
                R"(},"workspaces":4})");
}

TEST_F(StateDump, FiveKeysPrettyPrintedWithEveryWindowShownOnce) {
  screens({screen(0, 0, 1000, 800, 7, "A"), screen(1000, 0, 10, 10, std::nullopt, "B"),
           screen(2000, 0, 10, 10, 7, "C")},
          {space(7)});
  app(100, "Mail");
  add_window(win(100, 1), wsid(1), space(7));
  add_window(win(100, 2), wsid(2), space(7));
  info(win(100, 2)).info.is_minimized = true;
  add_window(win(100, 3), wsid(3));  // managed, in no workspace
  add_window(win(300, 1), wsid(4));  // no application: shown by its id
  const auto made = workspaces_of(space(7));
  reactor().layout_engine.floating_positions.insert(space(7), made[0], win(100, 1),
                                                    {std::numeric_limits<double>::infinity(), 1.5, 20, 30});
  store().workspace(made[0])->last_focused = win(100, 1);

  auto text = reactor().serialize_state();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->rfind("{\n  \"layout_engine_ron\": ", 0), 0u) << text->substr(0, 60);
  Value dump = dump_value();
  EXPECT_EQ(keys(dump), (std::vector<std::string>{"layout_engine_ron", "reactor", "spaces",
                                                   "virtual_workspace_manager", "window_to_workspace"}));
  EXPECT_EQ(dump.find("layout_engine_ron")->as_string(), reactor().layout_engine.serialize_to_string());

  const Value& r = *dump.find("reactor");
  EXPECT_EQ(keys(r), (std::vector<std::string>{"apps", "known_managed_windows", "managed_windows", "screens",
                                                "visible_window_server_ids", "window_server_info"}));
  EXPECT_EQ(velmora::json::write(*r.find("known_managed_windows")),
            R"([{"app_name":"Mail","bundle_id":null,"frame":{"origin":{"x":100.0,"y":100.0},)"
            R"("size":{"height":600.0,"width":800.0}},"id":{"idx":3,"pid":100},"is_floating":false,)"
            R"("is_focused":false,"layout_position":null,"title":"Window","window_server_id":3},)"
            R"({"id":"WindowId { pid: 300, idx: 1 }"}])");
  EXPECT_EQ(velmora::json::write(*r.find("managed_windows")), "4");

  const Value& spaces = *dump.find("spaces");
  ASSERT_EQ(spaces.as_array().size(), 2u) << "a screen without a space contributes nothing";
  EXPECT_EQ(spaces.as_array()[0], spaces.as_array()[1]) << "two screens showing one space";
  const Value& first = spaces.as_array()[0].find("workspaces")->as_array().at(0);
  EXPECT_EQ(keys(first), (std::vector<std::string>{"floating_positions", "id", "id_num", "is_active",
                                                    "last_focused", "name", "windows"}));
  const std::string display = quarn_wm::model::display_text(made[0]);
  EXPECT_EQ(first.find("id")->as_string(), display);
  EXPECT_EQ(velmora::json::write(*first.find("id_num")), display);
  EXPECT_EQ(first.find("last_focused")->as_string(), wid(win(100, 1)));
  EXPECT_EQ(velmora::json::write(*first.find("floating_positions")),
            R"([{"rect":{"h":30.0,"w":20.0,"x":null,"y":1.5},"window":"WindowId { pid: 100, idx: 1 }"}])");
  const auto& windows = first.find("windows")->as_array();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].find("title")->as_string(), "Window");
  EXPECT_EQ(velmora::json::write(windows[1]), R"({"id":"WindowId { pid: 100, idx: 2 }"})") << "minimized";

  const Value& manager = *dump.find("virtual_workspace_manager");
  EXPECT_EQ(keys(manager),
            (std::vector<std::string>{"active_spaces", "total_windows", "total_workspaces", "workspace_window_counts"}));
  EXPECT_EQ(*manager.find("workspace_window_counts"), *reactor().query_metrics().find("workspace_stats"));
  EXPECT_EQ(velmora::json::write(*manager.find("total_windows")), "2");

  const auto& assigned = dump.find("window_to_workspace")->as_array();
  ASSERT_EQ(assigned.size(), 2u);
  EXPECT_EQ(velmora::json::write(*assigned[1].find("space")), "7");
  EXPECT_EQ(assigned[1].find("workspace")->as_string(), display);
  EXPECT_EQ(velmora::json::write(*assigned[1].find("window")), R"({"id":"WindowId { pid: 100, idx: 2 }"})");
}

// Minimising takes a window out of its workspace; the dump still lists it
// under the workspace it was minimised from, shown or not, by its id, and
// not among the windows of no workspace.
TEST_F(StateDump, AMinimisedWindowIsListedUnderItsWorkspace) {
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  app(100, "Mail");
  for (std::uint32_t idx : {1, 2, 3}) add_window(win(100, idx), wsid(idx), space(7));
  const auto made = workspaces_of(space(7));
  reactor().window_store.assign_window_to_workspace(win(100, 3), {made[1], space(7)});
  for (std::uint32_t idx : {2, 3}) {
    reactor().process_event(Event::WindowMinimized{win(100, idx)});
    ASSERT_FALSE(reactor().window_store.windows.at(win(100, idx)).workspace) << idx;
  }

  const Value dump = dump_value();
  const auto& listed = dump.find("spaces")->as_array().at(0).find("workspaces")->as_array();
  const auto& shown = listed.at(0).find("windows")->as_array();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(velmora::json::write(*shown[0].find("id")), R"({"idx":1,"pid":100})");
  EXPECT_EQ(velmora::json::write(shown[1]), R"({"id":"WindowId { pid: 100, idx: 2 }"})");
  EXPECT_EQ(velmora::json::write(*listed.at(1).find("windows")), R"([{"id":"WindowId { pid: 100, idx: 3 }"}])");
  EXPECT_EQ(velmora::json::write(*dump.find("reactor")->find("known_managed_windows")), "[]");
  EXPECT_EQ(dump.find("window_to_workspace")->as_array().size(), 1u);
}

TEST_F(StateDump, TheSerializeCommandPrintsTheDumpOrFailsTheEvent) {
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  // The first dump gives the shown space its workspaces after it has read
  // the layout text and the counts; the second shows them everywhere.
  auto first = reactor().serialize_state();
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("\"total_workspaces\": 0"), std::string::npos);
  auto dumped = reactor().handle_serialize_command(reactor().serialize_state());
  ASSERT_TRUE(dumped);
  ASSERT_EQ(dumped->printed_lines.size(), 1u);
  EXPECT_EQ(dumped->printed_lines[0], *reactor().serialize_state());

  auto failed = reactor().handle_serialize_command(std::unexpected(std::string("key must be a string")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display_text(), "key must be a string");
  EXPECT_EQ(failed.error().debug_text(), R"(Failed("key must be a string"))");

  // Texts that are not UTF-8 would make a dump no JSON reader accepts: a
  // window's own texts show it by its id, any other text refuses the dump.
  app(100);
  add_window(win(100, 1), wsid(1), space(7));
  info(win(100, 1)).info.title = "bad \xff title";
  const Value dump = dump_value();
  const auto& listed = dump.find("spaces")->as_array().at(0).find("workspaces")->as_array().at(0);
  EXPECT_EQ(velmora::json::write(*listed.find("windows")), R"([{"id":"WindowId { pid: 100, idx: 1 }"}])");
  store().workspace(workspaces_of(space(7)).at(1))->name = "bad \xff name";
  auto refused = reactor().serialize_state();
  ASSERT_FALSE(refused);
  EXPECT_FALSE(reactor().handle_serialize_command(std::move(refused)));
}

}  // namespace
}  // namespace reactor_state_dump_test
}  // namespace reactor_test
