// The reactor route's answers, against a reactor stand-in behind the same
// queries, and the server's routing of requests that reach it.
#include <gtest/gtest.h>

#include "ipc/dispatch.hpp"
#include "ipc/mach_server.hpp"
#include "ipc_test_support.hpp"

namespace ipc_dispatch_test {
namespace {

using namespace ipc_test;
using quarn_wm::ipc::dispatch_reactor_request;
using quarn_wm::ipc::resolve_display_space;

ar::RuntimeWorkspaceData workspace(std::uint64_t index, std::string name) {
  ar::RuntimeWorkspaceData w;
  w.id = "ws" + std::to_string(index);
  w.name = std::move(name);
  w.layout_mode = "bsp";
  w.index = index;
  w.is_active = index == 0;
  return w;
}

std::shared_ptr<ReactorStandIn> world() {
  auto r = std::make_shared<ReactorStandIn>();
  r->display_list = {{"AAAA-1", SpaceId{5}}, {"BBBB-2", std::nullopt}, {"AAAA-1", SpaceId{9}}};
  r->workspaces[5] = {workspace(0, "One"), workspace(1, "Two")};
  r->workspaces[9] = {workspace(0, "Other")};
  ar::RuntimeWindowData w;
  w.id = qp::WindowId{42, 7};
  w.title = "Inbox";
  w.frame = {0, 0, 100, 50};
  r->windows[5] = {w};
  qp::LayoutStateData layout;
  layout.space_id = qp::SpaceId{5};
  r->layouts[{5, 0}] = layout;
  r->layouts[{0, 0}] = layout;
  return r;
}

std::string text_of(const std::string& payload) {
  EXPECT_FALSE(payload.empty());
  EXPECT_EQ(payload.back(), '\0') << "one NUL ends every payload";
  EXPECT_EQ(payload.find('\0'), payload.size() - 1);
  return payload.substr(0, payload.size() - 1);
}

TEST(IpcDispatch, RequestsAnswerFromTheReactorsQueries) {
  const std::string window_json =
      R"({"id":{"pid":42,"idx":7},"title":"Inbox","frame":{"origin":{"x":0.0,"y":0.0},"size":{"width":100.0,)"
      R"("height":50.0}},"is_floating":false,"is_focused":false,"bundle_id":null,"app_name":null,)"
      R"("window_server_id":null,"layout_position":null})";
  struct Case {
    const char* request;
    std::string reply;
    std::optional<std::uint64_t> space_asked = std::nullopt;
  } cases[] = {
      {R"({"get_workspaces_for_display":{"display_uuid":"AAAA-1"}})",
       R"({"data":[{"id":"ws0","index":0,"name":"One","layout_mode":"bsp","is_active":true,)"
       R"("window_count":0,"windows":[]},{"id":"ws1","index":1,"name":"Two",)"
       R"("layout_mode":"bsp","is_active":false,"window_count":0,"windows":[]}]})",
       5},
      {R"({"get_workspaces_for_display":{"display_uuid":"aaaa-1"}})",
       R"({"error":{"message":"Display not found: aaaa-1"}})"},
      {R"({"get_windows_for_display":{"display_uuid":"BBBB-2"}})",
       R"({"error":{"message":"Display not found: BBBB-2"}})"},
      {R"({"get_windows_for_display":{"display_uuid":"AAAA-1"}})", "{\"data\":[" + window_json + "]}", 5},
      {R"({"get_windows":{"space_id":77}})", R"({"data":[]})", 77},
      {R"({"get_applications":null})", R"({"data":[]})"},
      {R"({"get_window_info":{"window_id":{"pid":42,"idx":7}}})", "{\"data\":" + window_json + "}"},
      {R"({"get_window_info":{"window_id":{"pid":42,"idx":8}}})", R"({"error":{"message":"Window not found"}})"},
      {R"({"get_layout_state":{"space_id":5,"workspace_id":3}})",
       R"({"error":{"message":"Space or workspace not found"}})"},
      {R"({"get_layout_state_for_display":{"display_uuid":"AAAA-1","workspace_id":3}})",
       R"({"error":{"message":"Workspace not found"}})"},
      {R"({"get_layout_state_for_display":{"display_uuid":"CCCC","workspace_id":null}})",
       R"({"error":{"message":"Display not found: CCCC"}})"},
      {R"({"get_workspace_layouts_for_display":{"display_uuid":"AAAA-1","workspace_id":null}})",
       R"({"data":[{"id":"ws0","index":0,"name":"One","layout_mode":"bsp","is_active":true},)"
       R"({"id":"ws1","index":1,"name":"Two","layout_mode":"bsp","is_active":false}]})"},
      {R"({"get_metrics":null})", R"({"data":{"events":3}})"},
  };
  for (const auto& c : cases) {
    auto r = world();
    auto request = qp::decode_request(c.request);
    ASSERT_TRUE(request) << c.request << ": " << request.error();
    EXPECT_EQ(text_of(dispatch_reactor_request(*r, *request)), c.reply) << c.request;
    if (c.space_asked) {
      EXPECT_EQ(r->last_space_asked, c.space_asked) << c.request;
    }
  }
}

TEST(IpcDispatch, BindingModeIsAnEscapedJsonString) {
  struct Case {
    std::string mode;
    std::string reply;
  } cases[] = {
      {"default", R"({"data":"default"})"},
      {"re\"size\\\n", R"({"data":"re\"size\\\n"})"},
      {"이동", R"({"data":"이동"})"},
  };
  for (const auto& c : cases) {
    auto r = world();
    r->mode = c.mode;
    EXPECT_EQ(text_of(dispatch_reactor_request(*r, qp::QuarnRequest::GetBindingMode{})), c.reply);
  }
}

TEST(IpcDispatch, WorkspaceSwitchForADisplayChecksTheIndexFirst) {
  struct Case {
    const char* uuid;
    std::uint64_t index;
    std::string reply;
    std::optional<std::uint64_t> active;
  } cases[] = {
      {"AAAA-1", 1, R"({"data":"Workspace switch requested"})", 5},
      {"AAAA-1", 2, R"({"error":{"message":"Display or workspace not found"}})", std::nullopt},
      {"BBBB-2", 0, R"({"error":{"message":"Display or workspace not found"}})", std::nullopt},
      {"ZZZZ", 0, R"({"error":{"message":"Display or workspace not found"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = world();
    std::string reply =
        text_of(dispatch_reactor_request(*r, qp::QuarnRequest::SwitchWorkspaceForDisplay{c.uuid, c.index}));
    EXPECT_EQ(reply, c.reply) << c.uuid << " " << c.index;
    EXPECT_EQ(r->active_space ? std::optional(r->active_space->value) : std::nullopt, c.active) << c.uuid;
    if (c.active) {
      ASSERT_EQ(r->commands.size(), 1u);
      EXPECT_EQ(r->commands[0], (qp::Command{qp::LayoutCommand{qp::LayoutCommand::SwitchToWorkspace{c.index}}}));
      // The switch names its display, so the reactor acts there whatever holds the focus.
      EXPECT_EQ(r->command_displays[0], std::optional<std::string>(c.uuid));
    } else {
      EXPECT_TRUE(r->commands.empty());
    }
  }
}

TEST(IpcDispatch, ACommandAnswersItsFailureTextOrSuccess) {
  struct Case {
    std::optional<std::string> error;
    std::string reply;
  } cases[] = {
      {std::nullopt, R"({"data":"Command executed successfully"})"},
      {"Could not restore saved layout: no such file", R"({"error":{"message":"Could not restore saved layout: no such file"}})"},
  };
  auto request = qp::decode_request(R"({"execute_command":{"command":{"reactor":"save_and_exit"}}})");
  ASSERT_TRUE(request) << request.error();
  for (const auto& c : cases) {
    auto r = world();
    r->command_error = c.error;
    EXPECT_EQ(text_of(dispatch_reactor_request(*r, *request)), c.reply);
    EXPECT_EQ(r->commands.size(), 1u);
  }
}

TEST(IpcDispatch, DisplayResolutionTakesTheFirstExactUuid) {
  auto r = world();
  EXPECT_EQ(std::get<SpaceId>(resolve_display_space(r->display_list, "AAAA-1")), SpaceId{5});
  EXPECT_EQ(std::get<std::string>(resolve_display_space(r->display_list, "BBBB-2")),
            std::string(R"({"error":{"message":"Display not found: BBBB-2"}})") + '\0');
}

// Through the server's routing: the busy cell and the subscription answers.
class IpcRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    quarn_wm::ipc::ServerState::Options options;
    options.notify_port = [this] { return notify.port; };
    auto cell = std::make_unique<StandInCell>(reactor);
    cell_ = cell.get();
    auto [tx, rx] = velmora::bounded_channel<quarn_wm::ipc::QueuedConfigRequest>(1);
    ctx = std::make_unique<quarn_wm::ipc::MachServerContext>(
        quarn_wm::ipc::MachServerContext{tx, std::move(cell), *quarn_wm::ipc::ServerState::create(options)});
  }
  std::optional<std::string> ask(const std::string& text) {
    quarn_wm::ipc::handle_ipc_request(*ctx, text, reply.port, reply.header());
    return reply.next_text();
  }

  ReplyPort notify;
  ReplyPort reply;
  std::shared_ptr<ReactorStandIn> reactor = world();
  StandInCell* cell_ = nullptr;
  std::unique_ptr<quarn_wm::ipc::MachServerContext> ctx;
};

TEST_F(IpcRouting, ABorrowedReactorAnswersBusyAndChangesNothing) {
  cell_->is_busy = true;
  EXPECT_EQ(ask(R"({"execute_command":{"command":{"reactor":"save_and_exit"}}})"),
            R"({"error":{"message":"Reactor is busy"}})");
  EXPECT_TRUE(reactor->commands.empty());
  cell_->is_busy = false;
  EXPECT_EQ(ask(R"({"get_binding_mode":null})"), R"({"data":"default"})");
}

TEST_F(IpcRouting, SubscriptionAnswersHaveSortedKeys) {
  struct Case {
    const char* request;
    const char* reply;
  } cases[] = {
      {R"({"subscribe":{"event":"workspace_changed"}})", R"({"data":{"subscribed":"workspace_changed"}})"},
      {R"({"unsubscribe":{"event":"*"}})", R"({"data":{"unsubscribed":"*"}})"},
      {R"({"subscribe_cli":{"event":"*","command":"echo","args":["a"]}})",
       R"({"data":{"args":["a"],"cli_subscribed":"*","command":"echo"}})"},
      {R"({"list_cli_subscriptions":null})",
       R"({"data":{"cli_subscriptions":[{"args":["a"],"command":"echo","event":"*"}],"total_count":1}})"},
      {R"({"unsubscribe_cli":{"event":"*"}})", R"({"data":{"cli_unsubscribed":"*"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
  EXPECT_EQ(ctx->state->client_events(reply.port), std::vector<std::string>{"workspace_changed"});
}

}  // namespace
}  // namespace ipc_dispatch_test
