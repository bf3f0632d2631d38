#include "quarn_protocol/response.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarn_protocol/events.hpp"

using namespace quarn_protocol;
using velmora::json::Value;

namespace {

template <class T>
std::string text_of(const T& record) {
  auto text = velmora::serde::to_json_text(record);
  return text ? *text : "error: " + text.error();
}

ContainerTreeNode leaf() {
  ContainerTreeNode n;
  n.node_id = 2;
  n.node_type = NodeType::window;
  n.frame = {{0, 0}, {640, 480.5}};
  n.weight = 1.0;
  n.window_id = WindowId{7, 3};
  n.is_selected = true;
  return n;
}

LayoutStateData layout_state() {
  LayoutStateData s;
  s.space_id = SpaceId{3};
  s.workspace_id = 1;
  s.is_active_workspace = true;
  s.mode = "master_stack";
  s.tiled_windows = {WindowId{7, 3}};
  s.focused_window = WindowId{7, 3};
  s.container_tree.node_id = 1;
  s.container_tree.layout_kind = LayoutKind::horizontal;
  s.container_tree.role = std::string(kRoleMaster);
  s.container_tree.pending_split = Direction::right;
  s.container_tree.children = {leaf()};
  return s;
}

}  // namespace

TEST(QueryRecords, WrittenByteForByte) {
  WindowData w;
  w.id = WindowId{7, 3};
  w.title = "Notes";
  w.frame = {{10, 20.5}, {800, 600}};
  w.is_focused = true;
  w.bundle_id = "com.example.notes";
  EXPECT_EQ(text_of(w),
            R"({"id":{"pid":7,"idx":3},"title":"Notes","frame":{"origin":{"x":10.0,"y":20.5},)"
            R"("size":{"width":800.0,"height":600.0}},"is_floating":false,"is_focused":true,)"
            R"("bundle_id":"com.example.notes","app_name":null,"window_server_id":null,"layout_position":null})");
  w.frame.origin.x = std::numeric_limits<double>::infinity();
  w.window_server_id = 42;
  w.layout_position = WindowLayoutPosition{1, 0};
  EXPECT_EQ(text_of(w),
            R"({"id":{"pid":7,"idx":3},"title":"Notes","frame":{"origin":{"x":null,"y":20.5},)"
            R"("size":{"width":800.0,"height":600.0}},"is_floating":false,"is_focused":true,)"
            R"("bundle_id":"com.example.notes","app_name":null,"window_server_id":42,"layout_position":{"column":1,"row":0}})");

  WorkspaceData ws{debug_text(WorkspaceId{2, 1}), 0, "main", layout_mode_text(std::nullopt), true, 0, {}};
  EXPECT_EQ(text_of(ws),
            R"j({"id":"VirtualWorkspaceId(2v1)","index":0,"name":"main","layout_mode":"unknown",)j"
            R"("is_active":true,"window_count":0,"windows":[]})");
  WorkspaceLayoutData wl{"VirtualWorkspaceId(0v3)", 1, "web", layout_mode_text(LayoutMode::bsp), false};
  EXPECT_EQ(text_of(wl), R"j({"id":"VirtualWorkspaceId(0v3)","index":1,"name":"web","layout_mode":"bsp","is_active":false})j");

  DisplayData d{"37D8832A-2D66-02CA-B9F7-8F30A301B230", std::nullopt, 1, {{0, 0}, {1440, 900}}, 5u, true, false, {5}, {6, 7}};
  EXPECT_EQ(text_of(d),
            R"({"uuid":"37D8832A-2D66-02CA-B9F7-8F30A301B230","name":null,"screen_id":1,)"
            R"("frame":{"origin":{"x":0.0,"y":0.0},"size":{"width":1440.0,"height":900.0}},"space":5,)"
            R"("is_active_space":true,"is_active_context":false,"active_space_ids":[5],"inactive_space_ids":[6,7]})");
  ApplicationData a{-1, std::nullopt, "Finder", true, 2};
  EXPECT_EQ(text_of(a), R"({"pid":-1,"bundle_id":null,"name":"Finder","is_frontmost":true,"window_count":2})");

  EXPECT_EQ(text_of(layout_state()),
            R"({"space_id":3,"workspace_id":1,"is_active_workspace":true,"mode":"master_stack",)"
            R"("floating_windows":[],"tiled_windows":[{"pid":7,"idx":3}],"focused_window":{"pid":7,"idx":3},)"
            R"("selected_window":null,"container_tree":{"node_id":1,"node_type":"container",)"
            R"("frame":{"origin":{"x":0.0,"y":0.0},"size":{"width":0.0,"height":0.0}},"layout_kind":"horizontal",)"
            R"("weight":null,"window_id":null,"is_selected":false,"is_fullscreen":false,)"
            R"("is_fullscreen_within_gaps":false,"role":"master","pending_split":"right","children":[)"
            R"({"node_id":2,"node_type":"window","frame":{"origin":{"x":0.0,"y":0.0},)"
            R"("size":{"width":640.0,"height":480.5}},"layout_kind":null,"weight":1.0,)"
            R"("window_id":{"pid":7,"idx":3},"is_selected":true,"is_fullscreen":false,)"
            R"("is_fullscreen_within_gaps":false,"role":null,"pending_split":null,"children":[]}]}})");

  // Clients read the records back.
  auto back = velmora::serde::from_json_text<LayoutStateData>(text_of(layout_state()));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, layout_state());
}

TEST(QuarnResponse, EnvelopesAndAnswers) {
  struct Case {
    QuarnResponse response;
    const char* text;
  } cases[] = {
      {QuarnResponse::success(std::string(kCommandExecuted)), R"({"data":"Command executed successfully"})"},
      {QuarnResponse::success(std::string(kWorkspaceSwitchRequested)), R"({"data":"Workspace switch requested"})"},
      {QuarnResponse::error(display_not_found("ABC")), R"({"error":{"message":"Display not found: ABC"}})"},
      {QuarnResponse::error("Invalid value", "too big"), R"({"error":{"details":"too big","message":"Invalid value"}})"},
      {QuarnResponse::success(subscribed_value(EventKind::all)), R"({"data":{"subscribed":"*"}})"},
      {QuarnResponse::success(unsubscribed_value(EventKind::layout_changed)),
       R"({"data":{"unsubscribed":"layout_changed"}})"},
      {QuarnResponse::success(cli_subscribed_value({EventKind::windows_changed, "/bin/echo", {"a", "b"}})),
       R"({"data":{"args":["a","b"],"cli_subscribed":"windows_changed","command":"/bin/echo"}})"},
      {QuarnResponse::success(cli_unsubscribed_value(EventKind::all)), R"({"data":{"cli_unsubscribed":"*"}})"},
      {QuarnResponse::success(cli_subscriptions_value({})), R"({"data":{"cli_subscriptions":[],"total_count":0}})"},
      {QuarnResponse::success(cli_subscriptions_value({{EventKind::all, "x", {}}})),
       R"({"data":{"cli_subscriptions":[{"args":[],"command":"x","event":"*"}],"total_count":1}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_response(c.response), c.text);
    EXPECT_EQ(read_response(c.text), c.response) << c.text;
  }
  EXPECT_EQ(success_text(std::vector<ApplicationData>{}), R"({"data":[]})");
  EXPECT_EQ(invalid_request_format("expected value at line 1 column 1"),
            "Invalid request format: expected value at line 1 column 1");
}

TEST(QuarnResponse, ClientReading) {
  auto null_data = read_response(R"({"data":null})");
  ASSERT_TRUE(null_data);
  EXPECT_EQ(*null_data, QuarnResponse::success(nullptr));
  auto text_error = read_response(R"({"error":"x"})");
  ASSERT_TRUE(text_error);
  EXPECT_EQ(error_message(std::get<QuarnResponse::Error>(text_error->value)), "x");
  auto both = read_response(R"({"error":{"message":"no"},"data":1})");
  ASSERT_TRUE(both);
  EXPECT_EQ(*both, QuarnResponse::success(1));
  auto with_nul = read_response(std::string(R"({"error":{"message":"Window not found"}})") + '\0' + "junk");
  ASSERT_TRUE(with_nul);
  EXPECT_EQ(error_message(std::get<QuarnResponse::Error>(with_nul->value)), kWindowNotFound);
  EXPECT_EQ(read_response(R"({"result":1})").error(),
            "data did not match any variant of untagged enum QuarnResponse");
  EXPECT_FALSE(read_response("{"));
}
