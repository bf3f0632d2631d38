#include "quarn_protocol/request.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace quarn_protocol;
using Q = QuarnRequest;
using L = LayoutCommand;
using R = ReactorCommand;
using C = ConfigCommand;

namespace {

std::string error_of(std::string_view text) {
  auto r = decode_request(text);
  if (r) return "decoded: " + debug_string(*r);
  return r.error();
}

Q execute(CommandInput c) { return Q::ExecuteCommand{std::move(c)}; }

}  // namespace

TEST(QuarnRequest, AcceptedForms) {
  struct Case {
    const char* text;
    Q expected;
  } cases[] = {
      {R"("get_displays")", Q::GetDisplays{}},
      {R"({"get_displays":null})", Q::GetDisplays{}},
      {R"( {"get_workspaces":{}} )", Q::GetWorkspaces{}},
      {R"({"get_workspaces":{"space_id":null}})", Q::GetWorkspaces{}},
      {R"({"get_windows":{"space_id":4,"verbose":true}})", Q::GetWindows{SpaceId{4}}},
      {R"({"get_window_info":{"window_id":"WindowId { pid: 7, idx: 3 }"}})",
       Q::GetWindowInfo{WindowId{7, 3}}},
      // A key of a window id given twice keeps its last value, at any depth of the request.
      {R"({"get_window_info":{"window_id":{"pid":812,"idx":5,"idx":6}}})", Q::GetWindowInfo{WindowId{812, 6}}},
      {R"({"get_window_info":{"window_id":{"pid":1,"idx":5,"pid":812}}})", Q::GetWindowInfo{WindowId{812, 5}}},
      {R"({"execute_command":{"command":{"reactor":{"focus_window":{"window_id":{"pid":1,"idx":5,"idx":6}}}}}})",
       execute({R::FocusWindow{WindowId{1, 6}, std::nullopt}})},
      {R"({"get_layout_state":[null, 2]})", Q::GetLayoutState{std::nullopt, 2u}},
      {R"({"switch_workspace_for_display":["ABC", 2]})", Q::SwitchWorkspaceForDisplay{"ABC", 2}},
      {R"({"subscribe":{"event":"*"}})", Q::Subscribe{EventKind::all}},
      {R"({"unsubscribe":{"event":{"layout_changed":null}}})", Q::Unsubscribe{EventKind::layout_changed}},
      {R"({"subscribe_cli":{"event":"windows_changed","command":"/bin/echo","args":[]}})",
       Q::SubscribeCli{EventKind::windows_changed, "/bin/echo", {}}},
      {R"("list_cli_subscriptions")", Q::ListCliSubscriptions{}},
      {R"({"execute_command":{"command":{"layout":"next_window"}}})", execute({L::NextWindow{}})},
      {R"({"execute_command":{"command":{"config":{"set_animate":true}}}})",
       execute({C::SetAnimate{true}})},
      {R"({"execute_command":{"command":{"metrics":"show_timing"}}})", execute({MetricsCommand{}})},
      {R"({"execute_command":{"command":{"reactor":{"close_window":{}}}}})",
       execute({R::CloseWindow{}})},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_request(c.text), c.expected) << c.text;
}

TEST(QuarnRequest, RefusedFormsWithTheirTexts) {
  const std::string all_names =
      "one of `get_workspaces`, `get_workspaces_for_display`, `get_displays`, `get_windows`, "
      "`get_windows_for_display`, `get_window_info`, `get_layout_state`, "
      "`get_layout_state_for_display`, `get_workspace_layouts`, `get_workspace_layouts_for_display`, "
      "`get_applications`, `get_metrics`, `get_binding_mode`, `get_config`, `execute_command`, "
      "`switch_workspace_for_display`, `subscribe`, `unsubscribe`, `subscribe_cli`, "
      "`unsubscribe_cli`, `list_cli_subscriptions`";
  const std::string kinds =
      "one of `workspace_changed`, `windows_changed`, `window_title_changed`, "
      "`focused_window_changed`, `stacks_changed`, `layout_changed`, `selection_changed`, "
      "`binding_mode_changed`, `*`";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"5", "expected value at line 1 column 1"},
      {R"("get_everything")", "unknown variant `get_everything`, expected " + all_names + " at line 1 column 16"},
      {R"({"get_displays":{}})", "invalid type: map, expected unit at line 1 column 16"},
      {R"("get_workspaces")", "invalid type: unit variant, expected struct variant at line 1 column 16"},
      {R"({"get_workspaces":[]})",
       "invalid length 0, expected struct variant QuarnRequest::GetWorkspaces with 1 element at line 1 column 20"},
      {R"({"get_windows":5})", "invalid type: integer `5`, expected struct variant QuarnRequest::GetWindows at line 1 column 16"},
      {R"({"get_windows":{"space_id":1,"space_id":2}})", "duplicate field `space_id` at line 1 column 39"},
      {R"({"get_windows":{"space_id":-1}})", "invalid value: integer `-1`, expected u64 at line 1 column 29"},
      {R"({"get_windows":{"space_id":"a"}})", "invalid type: string \"a\", expected u64 at line 1 column 30"},
      {R"({"get_layout_state":{"workspace_id":1.5}})",
       "invalid type: floating point `1.5`, expected usize at line 1 column 39"},
      {R"({"switch_workspace_for_display":{"display_uuid":"ABC"}})", "missing field `index` at line 1 column 54"},
      {R"({"get_workspaces":[null,1]})", "trailing characters at line 1 column 25"},
      {R"({"subscribe_cli":{"event":"*","command":"x"}})", "missing field `args` at line 1 column 44"},
      {R"({"subscribe":{"event":"everything"}})", "unknown variant `everything`, expected " + kinds + " at line 1 column 34"},
      {R"({"subscribe":{"event":5}})", "expected value at line 1 column 23"},
      {R"({"subscribe":{"event":{"*":1}}})", "invalid type: integer `1`, expected unit at line 1 column 28"},
      {R"({"get_displays":null,"get_metrics":null})", "expected value at line 1 column 20"},
      {R"({"get_displays":null)", "EOF while parsing an object at line 1 column 20"},
      {R"("get_displays" x)", "trailing characters at line 1 column 16"},
      {R"({"execute_command":{"command":5}})",
       "data did not match any variant of untagged enum CommandInput at line 1 column 31"},
      {R"({"execute_command":{"command":{"reactor":"no_such_command"}}})",
       "data did not match any variant of untagged enum CommandInput at line 1 column 59"},
      {R"({"execute_command":{"command":["debug"]}})",
       "data did not match any variant of untagged enum CommandInput at line 1 column 39"},
      {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 129"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(QuarnRequest, LegacyCommandStrings) {
  auto legacy = [](std::string_view inner) {
    std::string escaped;
    for (char ch : inner) {
      if (ch == '"' || ch == '\\') escaped += '\\';
      escaped += ch;
    }
    return R"({"execute_command":{"command":")" + escaped + R"("}})";
  };
  struct Case {
    const char* inner;
    CommandInput expected;
  } cases[] = {
      {R"({"Reactor": "save_and_exit"})", {R::SaveAndExit{}}},
      {R"({"reactor": "save_and_exit"})", {R::SaveAndExit{}}},
      {R"({"Reactor": "next_window"})", {L::NextWindow{}}},
      {R"({"Reactor": "show_timing"})", {MetricsCommand{}}},
      {R"({"Reactor": {"move_focus": "up"}})", {L::MoveFocus{Direction::up}}},
      {R"({"Config": {"set_animate": true}})", {C::SetAnimate{true}}},
      {R"({"config": "get_config"})", {C::GetConfig{}}},
      {R"(  {"Reactor": "debug"}   )", {R::Debug{}}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_request(legacy(c.inner)), execute(c.expected)) << c.inner;

  const std::string prefix = "invalid legacy command JSON: ";
  struct Bad {
    const char* inner;
    std::string error;
  } bad[] = {
      {R"({"layout": "next_window"})",
       "unknown variant `layout`, expected one of `Reactor`, `reactor`, `Config`, `config` at line 1 column 9"},
      {R"({"Reactor": "no_such_command"})",
       "data did not match any variant of untagged enum LegacyReactorCommand at line 1 column 29"},
      {R"("Reactor")", "invalid type: unit variant, expected newtype variant at line 1 column 9"},
      {R"({"Reactor": "debug"} x)", "trailing characters at line 1 column 22"},
      {"save_and_exit", "expected value at line 1 column 1"},
      {R"({"Config": "set_animate"})", "invalid type: unit variant, expected newtype variant at line 1 column 24"},
  };
  for (const auto& b : bad) {
    auto r = decode_request(legacy(b.inner));
    ASSERT_FALSE(r) << b.inner;
    EXPECT_TRUE(r.error().starts_with(prefix + b.error + " at line 1 column ")) << r.error();
  }
}

TEST(QuarnRequest, EncodedAsClientsSendIt) {
  struct Case {
    Q request;
    const char* text;
  } cases[] = {
      {Q::GetDisplays{}, R"("get_displays")"},
      {Q::GetWindows{}, R"({"get_windows":{"space_id":null}})"},
      {Q::GetWorkspaces{SpaceId{3}}, R"({"get_workspaces":{"space_id":3}})"},
      {Q::GetWindowInfo{WindowId{7, 3}}, R"({"get_window_info":{"window_id":{"pid":7,"idx":3}}})"},
      {Q::GetLayoutStateForDisplay{"ABC", 1u},
       R"({"get_layout_state_for_display":{"display_uuid":"ABC","workspace_id":1}})"},
      {Q::SwitchWorkspaceForDisplay{"ABC", 2},
       R"({"switch_workspace_for_display":{"display_uuid":"ABC","index":2}})"},
      {Q::SubscribeCli{EventKind::all, "/bin/echo", {"a"}},
       R"({"subscribe_cli":{"event":"*","command":"/bin/echo","args":["a"]}})"},
      {execute({L::NextWindow{}}), R"({"execute_command":{"command":{"layout":"next_window"}}})"},
      {execute({C::SetInnerGaps{1, 2}}),
       R"({"execute_command":{"command":{"config":{"set_inner_gaps":{"horizontal":1.0,"vertical":2.0}}}}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_request(c.request), c.text);
    EXPECT_EQ(decode_request(c.text), c.request) << c.text;
  }
  EXPECT_EQ(debug_string(execute({MetricsCommand{}})), "ExecuteCommand { command: Metrics(ShowTiming) }");
  EXPECT_EQ(debug_string(Q{Q::GetWorkspaces{}}), "GetWorkspaces { space_id: None }");
  EXPECT_EQ(event_kind_text(EventKind::all), "*");
}

// The log's texts of requests: CamelCase names with their members, window
// identifiers in their debug text and commands under their vocabulary.
TEST(QuarnRequest, DiagnosticTexts) {
  const struct {
    Q request;
    const char* text;
  } cases[] = {
      {Q::GetDisplays{}, "GetDisplays"},
      {Q::GetWindowInfo{WindowId{-1, 1}}, "GetWindowInfo { window_id: WindowId { pid: -1, idx: 1 } }"},
      {Q::SwitchWorkspaceForDisplay{"ABC", 2},
       R"(SwitchWorkspaceForDisplay { display_uuid: "ABC", index: 2 })"},
      {Q::SubscribeCli{EventKind::windows_changed, "/bin/echo", {"a \"b\""}},
       R"(SubscribeCli { event: WindowsChanged, command: "/bin/echo", args: ["a \"b\""] })"},
      {execute({L::MoveFocus{Direction::left}}), "ExecuteCommand { command: Layout(MoveFocus(Left)) }"},
      {execute({R::CloseWindow{7u}}),
       "ExecuteCommand { command: Reactor(CloseWindow { window_server_id: Some(7) }) }"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_string(c.request), c.text);
}
