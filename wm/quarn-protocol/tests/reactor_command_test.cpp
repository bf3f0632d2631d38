#include "quarn_protocol/reactor_command.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace quarn_protocol;
using quarn_protocol::testing::expect_round_trips;
using quarn_protocol::testing::expect_written_forms;
using quarn_protocol::testing::from_json;
using quarn_protocol::testing::from_toml_text;
using quarn_protocol::testing::WrittenForms;
using R = ReactorCommand;

TEST(ReactorCommand, AcceptedForms) {
  const WindowId id{501, 9};
  struct Case {
    const char* json;
    R expected;
  } cases[] = {
      {R"("save_and_exit")", R::SaveAndExit{}},
      {R"({"save_and_exit": null})", R::SaveAndExit{}},
      {R"({"switch_space": "left"})", R::SwitchSpace{Direction::left}},
      {R"({"focus_display": 1})", R::FocusDisplay{DisplaySelector::index(1)}},
      {R"({"move_mouse_to_display": "ABC-1"})", R::MoveMouseToDisplay{DisplaySelector::identifier("ABC-1")}},
      {R"({"save_layout": {"path": "/p"}})", R::SaveLayout{"/p"}},
      {R"({"save_layout": ["/p"]})", R::SaveLayout{"/p"}},
      {R"({"save_layout": {"path": "/p", "force": true}})", R::SaveLayout{"/p"}},
      {R"({"restore_layout": {"path": "/p", "scope": "space"}})",
       R::RestoreLayout{"/p", RestoreScope::space, RestoreSource::saved_active_space}},
      {R"({"restore_layout": {"path": "/p", "scope": {"workspace": null}, "source": "current_space"}})",
       R::RestoreLayout{"/p", RestoreScope::workspace, RestoreSource::current_space}},
      {R"({"restore_layout": ["/p", "workspace"]})",
       R::RestoreLayout{"/p", RestoreScope::workspace, RestoreSource::saved_active_space}},
      {R"({"focus_window": {"window_id": {"pid": 501, "idx": 9}, "window_server_id": 42}})",
       R::FocusWindow{id, 42u}},
      {R"({"focus_window": {"window_id": [501, 9]}})", R::FocusWindow{id, std::nullopt}},
      {R"({"focus_window": ["WindowId { pid: 501, idx: 9 }", null]})", R::FocusWindow{id, std::nullopt}},
      {R"({"close_window": {}})", R::CloseWindow{std::nullopt}},
      {R"({"close_window": {"window_server_id": 42}})", R::CloseWindow{42u}},
      {R"({"close_window": [null]})", R::CloseWindow{std::nullopt}},
      {R"({"move_window_to_display": {"selector": "left", "window_id": 3}})",
       R::MoveWindowToDisplay{DisplaySelector::direction(Direction::left), 3u}},
      {R"({"move_workspace_to_display": {"selector": 1, "wrap_around": true}})",
       R::MoveWorkspaceToDisplay{DisplaySelector::index(1), true}},
      {R"({"move_workspace_to_display": {"selector": "left"}})",
       R::MoveWorkspaceToDisplay{DisplaySelector::direction(Direction::left), false}},
      {R"({"move_workspace_to_display": ["right"]})",
       R::MoveWorkspaceToDisplay{DisplaySelector::direction(Direction::right), false}},
      // Keys other than its two are ignored.
      {R"({"move_workspace_to_display": {"wrap": true, "selector": 2, "Wrap_around": true}})",
       R::MoveWorkspaceToDisplay{DisplaySelector::index(2), false}},
  };
  for (const auto& c : cases) EXPECT_EQ(from_json<R>(c.json), c.expected) << c.json;
}

TEST(ReactorCommand, RefusedFormsWithTheirTexts) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"save_and_exit": {}})", "invalid type: map, expected unit"},
      {R"("restore_layout")", "invalid type: unit variant, expected struct variant"},
      {R"("switch_space")", "invalid type: unit variant, expected newtype variant"},
      {R"({"restore_layout": "/p"})", "invalid type: string \"/p\", expected struct variant"},
      {R"({"restore_layout": {"path": "/p"}})", "missing field `scope`"},
      {R"({"restore_layout": {"scope": "space"}})", "missing field `path`"},
      {R"({"restore_layout": ["/p"]})",
       "invalid length 1, expected struct variant ReactorCommand::RestoreLayout with 3 elements"},
      {R"({"restore_layout": ["/p", "space", "current_space", 1]})",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"restore_layout": {"path": "/p", "scope": "all"}})",
       "unknown variant `all`, expected `workspace` or `space`"},
      {R"({"restore_layout": {"path": "/p", "scope": "space", "source": "saved"}})",
       "unknown variant `saved`, expected `saved_active_space` or `current_space`"},
      {R"({"save_layout": {"path": 5}})", "invalid type: integer `5`, expected path string"},
      {R"({"save_layout": []})",
       "invalid length 0, expected struct variant ReactorCommand::SaveLayout with 1 element"},
      {R"({"focus_window": [[501, 9]]})",
       "invalid length 1, expected struct variant ReactorCommand::FocusWindow with 2 elements"},
      {R"({"focus_window": {}})", "missing field `window_id`"},
      {R"({"close_window": []})",
       "invalid length 0, expected struct variant ReactorCommand::CloseWindow with 1 element"},
      {R"({"close_window": {"window_server_id": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"close_window": {"window_server_id": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"close_window": {"window_server_id": 5.0}})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"close_window": {"window_server_id": 1, "window_server_id": 2}})",
       "duplicate field `window_server_id`"},
      {R"({"move_window_to_display": []})",
       "invalid length 0, expected struct variant ReactorCommand::MoveWindowToDisplay with 2 elements"},
      {R"({"move_workspace_to_display": {"wrap_around": true}})", "missing field `selector`"},
      {R"({"move_workspace_to_display": []})",
       "invalid length 0, expected struct variant ReactorCommand::MoveWorkspaceToDisplay with 2 elements"},
      {R"({"move_workspace_to_display": {"selector": 1, "wrap_around": 1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"focus_display": true})", "data did not match any variant of untagged enum DisplaySelector"},
      {R"({"debug": null, "serialize": null})", "invalid value: map, expected map with a single key"},
      {R"("Save_Layout")",
       "unknown variant `Save_Layout`, expected one of `debug`, `serialize`, `save_layout`, "
       "`save_and_exit`, `restore_layout`, `switch_space`, `toggle_space_activated`, "
       "`focus_window`, `show_mission_control_all`, `show_mission_control_current`, "
       "`dismiss_mission_control`, `move_mouse_to_display`, `focus_display`, `close_window`, "
       "`move_window_to_display`, `move_workspace_to_display`"},
  };
  for (const auto& c : cases) {
    auto r = from_json<R>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

TEST(ReactorCommand, TomlValues) {
  EXPECT_EQ(from_toml_text<R>(R"({ restore_layout = { path = "/p", scope = "workspace" } })"),
            R{(R::RestoreLayout{"/p", RestoreScope::workspace, RestoreSource::saved_active_space})});
  EXPECT_EQ(from_toml_text<R>("{ close_window = {} }"), R{R::CloseWindow{}});
  EXPECT_EQ(from_toml_text<R>("'debug'"), R{R::Debug{}});
}

TEST(ReactorCommand, WrittenForms) {
  const WrittenForms<R> cases[] = {
      {R::SaveAndExit{}, R"("save_and_exit")", "save_and_exit", R"("save_and_exit")", "SaveAndExit"},
      {R::SwitchSpace{Direction::left}, R"({"switch_space":"left"})", "switch_space(left)",
       R"({ switch_space = "left" })", "SwitchSpace(Left)"},
      {R::FocusDisplay{DisplaySelector::index(2)}, R"({"focus_display":2})", "focus_display(2)",
       "{ focus_display = 2 }", "FocusDisplay(Index(2))"},
      {R::SaveLayout{"/p"}, R"({"save_layout":{"path":"/p"}})", R"(save_layout(path:"/p"))",
       R"({ save_layout = { path = "/p" } })", R"(SaveLayout { path: "/p" })"},
      {R::RestoreLayout{"/p", RestoreScope::space, RestoreSource::saved_active_space},
       R"({"restore_layout":{"path":"/p","scope":"space","source":"saved_active_space"}})",
       R"(restore_layout(path:"/p",scope:space,source:saved_active_space))",
       R"({ restore_layout = { path = "/p", scope = "space", source = "saved_active_space" } })",
       R"(RestoreLayout { path: "/p", scope: Space, source: SavedActiveSpace })"},
      {R::FocusWindow{{501, 9}, 42u},
       R"({"focus_window":{"window_id":{"pid":501,"idx":9},"window_server_id":42}})",
       "focus_window(window_id:(pid:501,idx:9),window_server_id:Some(42))",
       "{ focus_window = { window_id = { pid = 501, idx = 9 }, window_server_id = 42 } }",
       "FocusWindow { window_id: WindowId { pid: 501, idx: 9 }, window_server_id: Some(42) }"},
      {R::CloseWindow{}, R"({"close_window":{"window_server_id":null}})",
       "close_window(window_server_id:None)", "{ close_window = {} }",
       "CloseWindow { window_server_id: None }"},
      {R::MoveWindowToDisplay{DisplaySelector::direction(Direction::left), 3u},
       R"({"move_window_to_display":{"selector":"left","window_id":3}})",
       "move_window_to_display(selector:left,window_id:Some(3))",
       R"({ move_window_to_display = { selector = "left", window_id = 3 } })",
       "MoveWindowToDisplay { selector: Direction(Left), window_id: Some(3) }"},
      {R::MoveWorkspaceToDisplay{DisplaySelector::index(1), true},
       R"({"move_workspace_to_display":{"selector":1,"wrap_around":true}})",
       "move_workspace_to_display(selector:1,wrap_around:true)",
       "{ move_workspace_to_display = { selector = 1, wrap_around = true } }",
       "MoveWorkspaceToDisplay { selector: Index(1), wrap_around: true }"},
  };
  for (const auto& c : cases) expect_written_forms(c);
}

TEST(ReactorCommand, PathsMustBeUtf8ToBeWritten) {
  const R bad = R::SaveLayout{std::filesystem::path("/tmp/\xff.layout")};
  EXPECT_EQ(to_json_text(bad).error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(to_ron(bad).error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(to_toml(bad).error(), "path contains invalid UTF-8 characters");
  const R quoted = R::SaveLayout{"/tmp/a \"b\"\\c"};
  EXPECT_EQ(to_ron(quoted), R"(save_layout(path:"/tmp/a \"b\"\\c"))");
  expect_round_trips(quoted);
}

TEST(ReactorCommand, EveryVariantRoundTrips) {
  const R all[] = {
      R::Debug{}, R::Serialize{}, R::SaveLayout{"/a/b.layout"}, R::SaveAndExit{},
      R::RestoreLayout{"/p", RestoreScope::workspace, RestoreSource::current_space},
      R::SwitchSpace{Direction::down}, R::ToggleSpaceActivated{}, R::FocusWindow{{-7, 1}, std::nullopt},
      R::ShowMissionControlAll{}, R::ShowMissionControlCurrent{}, R::DismissMissionControl{},
      R::MoveMouseToDisplay{DisplaySelector::identifier("37D8832A")},
      R::FocusDisplay{DisplaySelector::direction(Direction::up)}, R::CloseWindow{7u},
      R::MoveWindowToDisplay{DisplaySelector::index(0), std::nullopt},
      R::MoveWorkspaceToDisplay{DisplaySelector::direction(Direction::right), false},
  };
  static_assert(std::size(all) == std::variant_size_v<R::Value>);
  for (std::size_t i = 0; i < std::size(all); ++i) {
    EXPECT_EQ(all[i].value.index(), i);
    expect_round_trips(all[i]);
  }
}
