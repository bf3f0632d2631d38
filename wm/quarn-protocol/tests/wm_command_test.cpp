#include "quarn_protocol/wm_command.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace quarn_protocol;
using quarn_protocol::testing::expect_round_trips;
using quarn_protocol::testing::expect_written_forms;
using quarn_protocol::testing::from_json;
using quarn_protocol::testing::from_toml_text;
using quarn_protocol::testing::WrittenForms;
using quarn_protocol::testing::toml_value;
using L = LayoutCommand;
using R = ReactorCommand;
using W = WmCmd;
using quarn_protocol::testing::floating;
using quarn_protocol::testing::layout;
using quarn_protocol::testing::reactor;
using quarn_protocol::testing::wm;

namespace {

constexpr const char* kNoMatch = "data did not match any variant of untagged enum WmCommand";

// The carriers of bindings in the configuration's JSON and RON forms.
struct Bindings {
  std::vector<std::pair<std::string, WmCommand>> keys;
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, WmCommand>>>> binding_mode_specs;
};

constexpr auto describe(velmora::serde::of<Bindings>) {
  using namespace velmora::serde;
  return record<Bindings>("Bindings", field("keys", &Bindings::keys),
                          field("binding_mode_specs", &Bindings::binding_mode_specs));
}

// A recorded command event.
struct CommandEvent {
  Command command;
};

constexpr auto describe(velmora::serde::of<CommandEvent>) {
  using namespace velmora::serde;
  return record<CommandEvent>("CommandEvent", field("command", &CommandEvent::command));
}

}  // namespace

// Names that several vocabularies know go to the first alternative that takes
// the shape they are written in.
TEST(WmCommand, SharedNamesResolveByShape) {
  struct Case {
    const char* json;
    WmCommand expected;
  } cases[] = {
      {R"("reload_config")", wm(W::ReloadConfig{})},
      {R"("close_window")", wm(W::CloseWindow{})},
      {R"({"close_window": null})", wm(W::CloseWindow{})},
      {R"({"close_window": {}})", reactor(R::CloseWindow{})},
      {R"("next_workspace")", wm(W::NextWorkspace{})},
      {R"({"next_workspace": true})", layout(L::NextWorkspace{true})},
      {R"({"prev_workspace": false})", layout(L::PrevWorkspace{false})},
      {R"("create_workspace")", wm(W::CreateWorkspace{})},
      {R"("switch_to_last_workspace")", wm(W::SwitchToLastWorkspace{})},
      {R"({"switch_to_workspace": 2})", wm(W::SwitchToWorkspace{WorkspaceSelector::index(2)})},
      {R"({"move_window_to_workspace": "web"})",
       wm(W::MoveWindowToWorkspace{WorkspaceSelector::name("web")})},
      {R"({"move_window_to_workspace": {"workspace": 1, "follow": true}})",
       layout(L::MoveWindowToWorkspace{WorkspaceSelector::index(1), true, std::nullopt})},
      {R"("toggle_space_activated")", wm(W::ToggleSpaceActivated{})},
      {R"("show_mission_control_all")", wm(W::ShowMissionControlAll{})},
      {R"("dismiss_mission_control")", wm(W::DismissMissionControl{})},
      {R"("toggle_window_floating")", layout(L::ToggleWindowFloating{})},
      {R"({"toggle_window_floating": {"center": true}})", floating({true, std::nullopt})},
      {R"({"toggle_window_floating": {}})", floating({})},
      {R"({"toggle_window_floating_with_options": {"center": true}})",
       layout(L::ToggleWindowFloatingWithOptions{{true, std::nullopt}})},
      {R"("show_timing")", WmCommand{Command{MetricsCommand{MetricsCommand::ShowTiming{}}}}},
      {R"("debug")", reactor(R::Debug{})},
      {R"({"exec": "open -a Terminal"})", wm(W::Exec{ExecCmd{"open -a Terminal"}})},
      {R"({"exec": ["sh", "-c", "echo hi"]})",
       wm(W::Exec{ExecCmd{std::vector<std::string>{"sh", "-c", "echo hi"}}})},
      {R"({"exec": []})", wm(W::Exec{ExecCmd{std::vector<std::string>{}}})},
      {R"({"binding_mode": "resize"})", wm(W::BindingMode{"resize"})},
      {R"({"move_focus": "left"})", layout(L::MoveFocus{Direction::left})},
  };
  for (const auto& c : cases) EXPECT_EQ(from_json<WmCommand>(c.json), c.expected) << c.json;
}

TEST(WmCommand, AnythingThatFitsNothingHasTheOneText) {
  for (const char* json :
       {R"("get_config")", R"("exec")", R"("binding_mode")", R"("switch_to_workspace")",
        R"({"exec": ["sh", 1]})", R"({"exec": {"cmd": "x"}})", R"({"binding_mode": 3})",
        R"({"debug": null, "serialize": null})", R"({})", "5", "true", R"(["debug"])",
        R"({"toggle_window_floating": {"centre": true}})", R"("Close_window")"}) {
    auto r = from_json<WmCommand>(json);
    ASSERT_FALSE(r) << json;
    EXPECT_EQ(r.error(), kNoMatch) << json;
  }
  // From text the position follows the text reader's.
  EXPECT_EQ(from_json_text<WmCommand>(R"("get_config")").error(),
            std::string(kNoMatch) + " at line 1 column 12");
}

TEST(WmCommand, TomlBindingValues) {
  struct Case {
    const char* toml;
    WmCommand expected;
  } cases[] = {
      {R"("toggle_space_activated")", wm(W::ToggleSpaceActivated{})},
      {R"({ move_focus = "left" })", layout(L::MoveFocus{Direction::left})},
      {R"({ switch_to_workspace = 0 })", wm(W::SwitchToWorkspace{WorkspaceSelector::index(0)})},
      {R"({ "exec" = ["/bin/zsh", "-c", "open ."] })",
       wm(W::Exec{ExecCmd{std::vector<std::string>{"/bin/zsh", "-c", "open ."}}})},
      {R"({ toggle_window_floating = { center = true, size = "smart" } })",
       floating({true, FloatingWindowSize{FloatingWindowSizePreset::smart}})},
      {R"({ adjust_master_ratio = 1 })", layout(L::AdjustMasterRatio{1.0})},
      {R"({ close_window = {} })", reactor(R::CloseWindow{})},
      {R"({ swap_windows = [[1, 2], { pid = 3, idx = 4 }] })",
       layout(L::SwapWindows{WindowId{1, 2}, WindowId{3, 4}})},
      {R"({ binding_mode = "resize" })", wm(W::BindingMode{"resize"})},
  };
  for (const auto& c : cases) EXPECT_EQ(from_toml_text<WmCommand>(c.toml), c.expected) << c.toml;

  for (const char* toml : {R"({ reload_config = true })", R"({ switch_to_workspace = -1 })",
                           R"(["debug", "serialize"])", "3", "true",
                           R"({ switch_to_workspace = 1.0 })"}) {
    auto r = from_toml_text<WmCommand>(toml);
    ASSERT_FALSE(r) << toml;
    EXPECT_EQ(r.error(), kNoMatch) << toml;
  }
}

TEST(WmCommand, OnlyTheBaseKeyTableRewritesResizeShorthands) {
  const auto grow = toml_value(R"("resize_window_grow")");
  EXPECT_EQ(read_key_binding(grow, BindingTable::keys),
            layout(L::ResizeWindowGrow{ResizeOrientation::horizontal}));
  EXPECT_EQ(read_key_binding(toml_value(R"("resize_window_shrink")"), BindingTable::keys),
            layout(L::ResizeWindowShrink{ResizeOrientation::horizontal}));
  auto in_mode = read_key_binding(grow, BindingTable::binding_mode);
  ASSERT_FALSE(in_mode);
  EXPECT_EQ(in_mode.error(), kNoMatch);
  EXPECT_EQ(read_key_binding(toml_value(R"({ resize_window_shrink = "horizontal" })"),
                             BindingTable::binding_mode),
            layout(L::ResizeWindowShrink{ResizeOrientation::horizontal}));
}

TEST(WmCommand, WrittenFormsAddNothingOfTheWrappers) {
  const WrittenForms<WmCommand> cases[] = {
      {wm(W::CreateWorkspace{}), R"("create_workspace")", "create_workspace", R"("create_workspace")",
       "Wm(CreateWorkspace)"},
      {wm(W::Exec{ExecCmd{"open ."}}), R"({"exec":"open ."})", R"(exec("open ."))",
       R"({ exec = "open ." })", R"(Wm(Exec(String("open ."))))"},
      {wm(W::Exec{ExecCmd{std::vector<std::string>{"a", "b"}}}), R"({"exec":["a","b"]})",
       R"(exec(["a","b"]))", R"({ exec = ["a", "b"] })", R"(Wm(Exec(Array(["a", "b"]))))"},
      {wm(W::BindingMode{"resize"}), R"({"binding_mode":"resize"})", R"(binding_mode("resize"))",
       R"({ binding_mode = "resize" })", R"(Wm(BindingMode("resize")))"},
      {wm(W::SwitchToWorkspace{WorkspaceSelector::index(2)}), R"({"switch_to_workspace":2})",
       "switch_to_workspace(2)", "{ switch_to_workspace = 2 }", "Wm(SwitchToWorkspace(Index(2)))"},
      {wm(W::SwitchToWorkspace{WorkspaceSelector::name("web")}), R"({"switch_to_workspace":"web"})",
       R"(switch_to_workspace("web"))", R"({ switch_to_workspace = "web" })",
       R"(Wm(SwitchToWorkspace(Name("web"))))"},
      {floating({true, std::nullopt}), R"({"toggle_window_floating":{"center":true,"size":null}})",
       "toggle_window_floating((center:true,size:None))",
       "{ toggle_window_floating = { center = true } }", ""},
      {reactor(R::CloseWindow{}), R"({"close_window":{"window_server_id":null}})",
       "close_window(window_server_id:None)", "{ close_window = {} }",
       "ReactorCommand(Reactor(CloseWindow { window_server_id: None }))"},
      {WmCommand{Command{MetricsCommand{}}}, R"("show_timing")", "show_timing", R"("show_timing")",
       "ReactorCommand(Metrics(ShowTiming))"},
  };
  for (const auto& c : cases) {
    expect_written_forms(c);
    expect_round_trips(c.value);
  }
  // A value tree orders the fields by name.
  auto tree = to_json_value(layout(L::MoveWindowToWorkspace{WorkspaceSelector::index(1), false, 7u}), true);
  ASSERT_TRUE(tree);
  EXPECT_EQ(velmora::json::write(*tree),
            R"({"move_window_to_workspace":{"follow":false,"window_id":7,"workspace":1}})");
  EXPECT_EQ(to_json_text(layout(L::MoveWindowToWorkspace{WorkspaceSelector::index(1), false, 7u})),
            R"({"move_window_to_workspace":{"workspace":1,"follow":false,"window_id":7}})");
}

TEST(WmCommand, BindingListsInTheConfigurationsForms) {
  const Bindings b{
      {{"Alt + T", wm(W::ToggleSpaceActivated{})},
       {"Alt + E", wm(W::Exec{ExecCmd{std::vector<std::string>{"a", "b"}}})}},
      {{"resize", {{"H", layout(L::ResizeWindowShrink{ResizeOrientation::horizontal})},
                   {"W", reactor(R::CloseWindow{})}}}},
  };
  EXPECT_EQ(velmora::serde::to_json_text(b),
            R"({"keys":[["Alt + T","toggle_space_activated"],["Alt + E",{"exec":["a","b"]}]],)"
            R"("binding_mode_specs":[["resize",[["H",{"resize_window_shrink":"horizontal"}],)"
            R"(["W",{"close_window":{"window_server_id":null}}]]]]})");
  auto pretty = velmora::serde::to_json_text(b, {.pretty = true});
  ASSERT_TRUE(pretty);
  // Each pair opens and closes on a line of its own, its items one level deeper.
  const std::string head = "{\n  \"keys\": [\n    [\n      \"Alt + T\",\n      \"toggle_space_activated\"\n    ],\n    [\n";
  EXPECT_EQ(pretty->substr(0, head.size()), head);
  auto tree = velmora::serde::to_json_value(
      Bindings{{{"k", layout(L::MoveWindowToWorkspace{WorkspaceSelector::index(1), false, 7u})}}, {}},
      {.sorted_keys = true});
  ASSERT_TRUE(tree);
  EXPECT_EQ(velmora::json::write(*tree),
            R"({"binding_mode_specs":[],"keys":[["k",{"move_window_to_workspace":{"follow":false,"window_id":7,"workspace":1}}]]})");
  EXPECT_EQ(velmora::serde::to_ron_text(b),
            R"((keys:[("Alt + T",toggle_space_activated),("Alt + E",exec(["a","b"]))],)"
            R"(binding_mode_specs:[("resize",[("H",resize_window_shrink(horizontal)),)"
            R"(("W",close_window(window_server_id:None))])]))");
  EXPECT_EQ(velmora::serde::to_ron_text(CommandEvent{Command{L::MoveFocus{Direction::left}}}),
            "(command:move_focus(left))");
  auto back = velmora::serde::from_json_text<Bindings>(*pretty);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->keys, b.keys);
  EXPECT_EQ(back->binding_mode_specs, b.binding_mode_specs);
  // A path that is not UTF-8 fails every form.
  const Bindings bad{{{"k", reactor(R::SaveLayout{std::string("/tmp/\xff")})}}, {}};
  EXPECT_EQ(velmora::serde::to_json_text(bad).error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(velmora::serde::to_ron_text(bad).error(), "path contains invalid UTF-8 characters");
}
