// quarn-cli's requests and commands as bytes: every kind, the escapes, the
// number forms, and the window manager's own reader taking each text back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codec/exchange.hpp"
#include "quarn_protocol/client.hpp"
#include "quarn_protocol/request.hpp"

namespace request_test {
namespace {

using namespace quarn_protocol;
using R = QuarnRequest;
using L = LayoutCommand;
using Rc = ReactorCommand;
using C = ConfigCommand;

R execute(CommandInput c) { return R{R::ExecuteCommand{std::move(c)}}; }

struct RequestCase {
  R request;
  std::string_view text;
};

// The bytes, and the window manager's reader giving the same request back.
void expect_round_trip(const std::vector<RequestCase>& cases) {
  for (const auto& c : cases) {
    auto text = encode_request(c.request);
    ASSERT_TRUE(text) << c.text << ": " << text.error();
    EXPECT_EQ(*text, c.text);
    auto back = decode_request(*text);
    ASSERT_TRUE(back) << c.text << ": " << back.error();
    EXPECT_EQ(*back, c.request) << c.text;
  }
}

TEST(QuarnCliRequest, EveryKindAsTheWindowManagerReadsIt) {
  expect_round_trip({
      {R::GetWorkspaces{}, R"({"get_workspaces":{"space_id":null}})"},
      {R::GetWorkspacesForDisplay{"UUID-1"}, R"({"get_workspaces_for_display":{"display_uuid":"UUID-1"}})"},
      {R::GetDisplays{}, R"("get_displays")"},
      {R::GetWindows{SpaceId{7}}, R"({"get_windows":{"space_id":7}})"},
      {R::GetWindowsForDisplay{"UUID-1"}, R"({"get_windows_for_display":{"display_uuid":"UUID-1"}})"},
      {R::GetWindowInfo{WindowId{412, 7}}, R"({"get_window_info":{"window_id":{"pid":412,"idx":7}}})"},
      {R::GetLayoutState{}, R"({"get_layout_state":{"space_id":null,"workspace_id":null}})"},
      {R::GetLayoutState{SpaceId{3}, std::nullopt}, R"({"get_layout_state":{"space_id":3,"workspace_id":null}})"},
      {R::GetLayoutStateForDisplay{"D", 2}, R"({"get_layout_state_for_display":{"display_uuid":"D","workspace_id":2}})"},
      {R::GetWorkspaceLayouts{std::nullopt, 18446744073709551615u},
       R"({"get_workspace_layouts":{"space_id":null,"workspace_id":18446744073709551615}})"},
      {R::GetWorkspaceLayoutsForDisplay{"D", std::nullopt},
       R"({"get_workspace_layouts_for_display":{"display_uuid":"D","workspace_id":null}})"},
      {R::GetApplications{}, R"("get_applications")"},
      {R::GetMetrics{}, R"("get_metrics")"},
      {R::GetBindingMode{}, R"("get_binding_mode")"},
      {R::GetConfig{}, R"("get_config")"},
      {execute(CommandInput{L{L::NextWindow{}}}), R"({"execute_command":{"command":{"layout":"next_window"}}})"},
      {R::SwitchWorkspaceForDisplay{"UUID-1", 2}, R"({"switch_workspace_for_display":{"display_uuid":"UUID-1","index":2}})"},
      {R::Subscribe{EventKind::all}, R"({"subscribe":{"event":"*"}})"},
      {R::Unsubscribe{EventKind::windows_changed}, R"({"unsubscribe":{"event":"windows_changed"}})"},
      {R::SubscribeCli{EventKind::workspace_changed, "notify", {"changed"}},
       R"({"subscribe_cli":{"event":"workspace_changed","command":"notify","args":["changed"]}})"},
      {R::SubscribeCli{EventKind::binding_mode_changed, "/bin/echo", {}},
       R"({"subscribe_cli":{"event":"binding_mode_changed","command":"/bin/echo","args":[]}})"},
      {R::UnsubscribeCli{EventKind::layout_changed}, R"({"unsubscribe_cli":{"event":"layout_changed"}})"},
      {R::ListCliSubscriptions{}, R"("list_cli_subscriptions")"},
  });
  EXPECT_EQ(encode_request(R::GetDisplays{})->size(), 14u);
}

TEST(QuarnCliRequest, StringsAndNumbers) {
  expect_round_trip({
      {R::GetWindowsForDisplay{"a\"b\\c"}, R"({"get_windows_for_display":{"display_uuid":"a\"b\\c"}})"},
      {R::GetWindowsForDisplay{"a\tb"}, R"({"get_windows_for_display":{"display_uuid":"a\tb"}})"},
      {R::GetWindowsForDisplay{std::string("a\x01\x1f\b\f\n\r", 7)},
       R"({"get_windows_for_display":{"display_uuid":"a\u0001\u001f\b\f\n\r"}})"},
      // "/", DEL and non-ASCII go out as they are.
      {R::GetWindowsForDisplay{"a/b\x7f 화면"}, "{\"get_windows_for_display\":{\"display_uuid\":\"a/b\x7f 화면\"}}"},
      {R::GetWindowInfo{WindowId{-1, 3}}, R"({"get_window_info":{"window_id":{"pid":-1,"idx":3}}})"},
      {R::GetWindowInfo{WindowId{std::numeric_limits<std::int32_t>::min(), 4294967295u}},
       R"({"get_window_info":{"window_id":{"pid":-2147483648,"idx":4294967295}}})"},
      {R::SubscribeCli{EventKind::all, "", {"", "--x"}}, R"({"subscribe_cli":{"event":"*","command":"","args":["","--x"]}})"},
  });
}

TEST(QuarnCliRequest, Commands) {
  expect_round_trip({
      {execute(CommandInput{L{L::MoveFocus{Direction::left}}}), R"({"execute_command":{"command":{"layout":{"move_focus":"left"}}}})"},
      {execute(CommandInput{L{L::ToggleWindowFloatingWithOptions{{true, FloatingWindowDimensions{800, 600}}}}}),
       R"({"execute_command":{"command":{"layout":{"toggle_window_floating_with_options":{"center":true,"size":{"w":800.0,"h":600.0}}}}}})"},
      {execute(CommandInput{L{L::ToggleWindowFloatingWithOptions{{false, std::nullopt}}}}),
       R"({"execute_command":{"command":{"layout":{"toggle_window_floating_with_options":{"center":false,"size":null}}}}})"},
      {execute(CommandInput{L{L::ToggleWindowFloatingWithOptions{{false, FloatingWindowSizePreset::smart}}}}),
       R"({"execute_command":{"command":{"layout":{"toggle_window_floating_with_options":{"center":false,"size":"smart"}}}}})"},
      {execute(CommandInput{L{L::MoveWindowToWorkspace{WorkspaceSelector::index(2), false, std::nullopt}}}),
       R"({"execute_command":{"command":{"layout":{"move_window_to_workspace":{"workspace":2,"follow":false,"window_id":null}}}}})"},
      {execute(CommandInput{L{L::MoveWindowToWorkspace{WorkspaceSelector::name("web"), true, 77u}}}),
       R"({"execute_command":{"command":{"layout":{"move_window_to_workspace":{"workspace":"web","follow":true,"window_id":77}}}}})"},
      {execute(CommandInput{L{L::SwapWindows{WindowId{412, 7}, WindowId{412, 9}}}}),
       R"({"execute_command":{"command":{"layout":{"swap_windows":[{"pid":412,"idx":7},{"pid":412,"idx":9}]}}}})"},
      {execute(CommandInput{L{L::NextWorkspace{}}}), R"({"execute_command":{"command":{"layout":{"next_workspace":null}}}})"},
      {execute(CommandInput{L{L::PrevWorkspace{true}}}), R"({"execute_command":{"command":{"layout":{"prev_workspace":true}}}})"},
      {execute(CommandInput{L{L::SetWorkspaceLayout{std::nullopt, LayoutMode::master_stack}}}),
       R"({"execute_command":{"command":{"layout":{"set_workspace_layout":{"workspace":null,"mode":"master_stack"}}}}})"},
      {execute(CommandInput{L{L::ResizeWindowGrow{ResizeOrientation::smart}}}),
       R"({"execute_command":{"command":{"layout":{"resize_window_grow":"smart"}}}})"},
      {execute(CommandInput{L{L::AdjustMasterCount{-2}}}), R"({"execute_command":{"command":{"layout":{"adjust_master_count":{"delta":-2}}}}})"},
      {execute(CommandInput{MetricsCommand{}}), R"({"execute_command":{"command":{"metrics":"show_timing"}}})"},
      {execute(CommandInput{Rc{Rc::RestoreLayout{"layout.ron", RestoreScope::workspace, RestoreSource::saved_active_space}}}),
       R"({"execute_command":{"command":{"reactor":{"restore_layout":{"path":"layout.ron","scope":"workspace","source":"saved_active_space"}}}}})"},
      {execute(CommandInput{Rc{Rc::MoveWorkspaceToDisplay{DisplaySelector::direction(Direction::right), true}}}),
       R"({"execute_command":{"command":{"reactor":{"move_workspace_to_display":{"selector":"right","wrap_around":true}}}}})"},
      // A display index goes out bare, a uuid as a string.
      {execute(CommandInput{Rc{Rc::FocusDisplay{DisplaySelector::index(2)}}}),
       R"({"execute_command":{"command":{"reactor":{"focus_display":2}}}})"},
      {execute(CommandInput{Rc{Rc::MoveMouseToDisplay{DisplaySelector::identifier("37D8-AB")}}}),
       R"({"execute_command":{"command":{"reactor":{"move_mouse_to_display":"37D8-AB"}}}})"},
      {execute(CommandInput{Rc{Rc::FocusWindow{WindowId{5, 6}, std::nullopt}}}),
       R"({"execute_command":{"command":{"reactor":{"focus_window":{"window_id":{"pid":5,"idx":6},"window_server_id":null}}}}})"},
      {execute(CommandInput{C{C::SetOuterGaps{8, 8, 8, 8}}}),
       R"({"execute_command":{"command":{"config":{"set_outer_gaps":{"top":8.0,"left":8.0,"bottom":8.0,"right":8.0}}}}})"},
      {execute(CommandInput{C{C::SetAnimationDuration{2}}}), R"({"execute_command":{"command":{"config":{"set_animation_duration":2.0}}}})"},
      {execute(CommandInput{C{C::SetStackOffset{0.1}}}), R"({"execute_command":{"command":{"config":{"set_stack_offset":0.1}}}})"},
      {execute(CommandInput{C{C::SetWorkspaceNames{}}}), R"({"execute_command":{"command":{"config":{"set_workspace_names":[]}}}})"},
      {execute(CommandInput{C{C::Set{"settings.animate", false}}}),
       R"({"execute_command":{"command":{"config":{"set":{"key":"settings.animate","value":false}}}}})"},
  });
}

TEST(QuarnCliRequest, CommandTextsTheReaderCannotGiveBack) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CommandInput command;
    std::string_view text;
  } cases[] = {
      // Floats without a JSON form go out as null.
      {CommandInput{C{C::SetAnimationFps{inf}}}, R"({"config":{"set_animation_fps":null}})"},
      {CommandInput{C{C::SetInnerGaps{std::nan(""), -inf}}}, R"({"config":{"set_inner_gaps":{"horizontal":null,"vertical":null}}})"},
      // A set value is a generic value: keys once, in byte order, the last one kept.
      {CommandInput{C{C::Set{"k", velmora::json::Object{{"b", 1}, {"a", 2}}}}}, R"({"config":{"set":{"key":"k","value":{"a":2,"b":1}}}})"},
      {CommandInput{C{C::Set{"k", *velmora::json::parse(R"([{"z":{"y":1,"x":2}},{"b":1,"a":2,"b":3}])")}}},
       R"({"config":{"set":{"key":"k","value":[{"z":{"x":2,"y":1}},{"a":2,"b":3}]}}})"},
      {CommandInput{L{L::NextWindow{}}}, R"({"layout":"next_window"})"},
  };
  for (const auto& c : cases) {
    auto text = encode_command(c.command);
    ASSERT_TRUE(text) << c.text;
    EXPECT_EQ(*text, c.text);
    auto request = encode_request(execute(c.command));
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, R"({"execute_command":{"command":)" + std::string(c.text) + "}}");
  }
}

TEST(QuarnCliRequest, ExchangeThroughTheSendStep) {
  std::vector<std::string> sent;
  auto reply_with = [&](std::string body) {
    return quarn_cli::SendRequest([&sent, body](std::string_view payload) -> std::expected<std::string, quarn_cli::ClientError> {
      sent.emplace_back(payload);
      return body;
    });
  };
  auto ok = quarn_cli::request(R::GetDisplays{}, reply_with(std::string(R"({"data":[]})") + '\0' + "\0\0"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, QuarnResponse::success(velmora::json::Array{}));
  EXPECT_EQ(sent, std::vector<std::string>{R"("get_displays")"});

  // An error reply is an answer, not a failure.
  auto refused = quarn_cli::request(R::GetWindowInfo{WindowId{1, 2}},
                                    reply_with(std::string(R"({"error":{"message":"Window not found"}})") + '\0'));
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, QuarnResponse::error("Window not found"));

  auto empty = quarn_cli::request(R::GetMetrics{}, reply_with(""));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "Quarn returned an empty response");

  // The send step's own failure comes back unchanged.
  auto unregistered = quarn_cli::request(R::GetMetrics{}, [](std::string_view) -> std::expected<std::string, quarn_cli::ClientError> {
    return std::unexpected(quarn_cli::ClientError::service_not_registered());
  });
  ASSERT_FALSE(unregistered);
  EXPECT_EQ(unregistered.error(), quarn_cli::ClientError::service_not_registered());

  // A path that is not UTF-8 ends the exchange before anything is sent.
  sent.clear();
  auto bad_path = quarn_cli::request(execute(CommandInput{Rc{Rc::SaveLayout{std::string("lay\xffout.ron")}}}),
                                     reply_with(std::string(R"({"data":null})") + '\0'));
  ASSERT_FALSE(bad_path);
  EXPECT_EQ(bad_path.error().text(), "failed to encode request: path contains invalid UTF-8 characters");
  EXPECT_TRUE(sent.empty());
}

TEST(QuarnCliRequest, ClientErrorTexts) {
  using quarn_cli::ClientError;
  struct Case {
    ClientError error;
    std::string_view text;
  } cases[] = {
      {ClientError::service_not_registered(), "Quarn's Mach service is not registered"},
      {ClientError::invalid_service_name(), "invalid Mach service name"},
      {ClientError::mach("mach_msg(send)", -268435459), "Mach operation mach_msg(send) failed with code -268435459"},
      {ClientError::payload_too_large(), "IPC payload exceeds the 262144-byte limit"},
      {ClientError::empty_response(), "Quarn returned an empty response"},
      {ClientError::missing_nul("event"), "event payload is missing its NUL terminator"},
      {ClientError::encode("path contains invalid UTF-8 characters"),
       "failed to encode request: path contains invalid UTF-8 characters"},
      {ClientError::decode("response", "expected value at line 1 column 1"),
       "failed to decode response: expected value at line 1 column 1"},
      {ClientError::subscription_rejected(R"({"message":"no"})"), R"(Quarn rejected the subscription: {"message":"no"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

}  // namespace
}  // namespace request_test
