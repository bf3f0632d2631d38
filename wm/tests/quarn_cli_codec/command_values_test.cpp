// Command values as the execute mapper builds them (generic values) and the
// readers that turn them into typed commands, with the texts the user reads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codec/command_values.hpp"
#include "quarn_protocol/generic_value.hpp"
#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/client.hpp"
#include "quarn_protocol/request.hpp"

namespace command_values_test {
namespace {

using namespace quarn_protocol;
using namespace quarn_cli;
using velmora::json::Array;
using velmora::json::Object;
using velmora::json::Value;
using L = LayoutCommand;
using Rc = ReactorCommand;
using C = ConfigCommand;

// A command value as the mapper's text form would give it.
Value value_of(std::string_view text) {
  std::size_t end = 0;
  auto v = parse_buffered_json(text, &end);
  EXPECT_TRUE(v) << text;
  return json_value_from_buffered(v ? std::move(*v) : Value());
}

constexpr std::string_view kWindowIdExpected =
    "a window id object, tuple, or debug string like `WindowId { pid: 123, idx: 456 }`";

TEST(QuarnCliCommandValues, LayoutCommandsRead) {
  struct Case {
    std::string_view value;
    L command;
  } cases[] = {
      {R"("next_window")", L{L::NextWindow{}}},
      {R"({"next_window":null})", L{L::NextWindow{}}},
      {R"({"move_focus":"up"})", L{L::MoveFocus{Direction::up}}},
      {R"({"move_focus":{"down":null}})", L{L::MoveFocus{Direction::down}}},
      {R"({"resize_window_shrink":"horizontal"})", L{L::ResizeWindowShrink{ResizeOrientation::horizontal}}},
      {R"({"resize_window_by":{"amount":5}})", L{L::ResizeWindowBy{5.0}}},
      {R"({"next_workspace":null})", L{L::NextWorkspace{}}},
      {R"({"prev_workspace":false})", L{L::PrevWorkspace{false}}},
      {R"({"toggle_window_floating_with_options":{}})", L{L::ToggleWindowFloatingWithOptions{}}},
      {R"({"toggle_window_floating_with_options":{"center":true,"size":null}})",
       L{L::ToggleWindowFloatingWithOptions{{true, std::nullopt}}}},
      {R"({"toggle_window_floating_with_options":{"size":{"w":800,"h":600.5}}})",
       L{L::ToggleWindowFloatingWithOptions{{false, FloatingWindowDimensions{800, 600.5}}}}},
      {R"({"toggle_window_floating_with_options":{"size":"smart"}})",
       L{L::ToggleWindowFloatingWithOptions{{false, FloatingWindowSizePreset::smart}}}},
      // A workspace is an index first, then a name.
      {R"({"move_window_to_workspace":{"workspace":3,"follow":true}})",
       L{L::MoveWindowToWorkspace{WorkspaceSelector::index(3), true, std::nullopt}}},
      {R"({"move_window_to_workspace":{"workspace":"3","follow":false,"window_id":9}})",
       L{L::MoveWindowToWorkspace{WorkspaceSelector::name("3"), false, 9u}}},
      {R"({"set_workspace_layout":{"mode":"scrolling"}})", L{L::SetWorkspaceLayout{std::nullopt, LayoutMode::scrolling}}},
      // The three forms of a window id.
      {R"({"swap_windows":[{"pid":1,"idx":2,"pid":3,"x":0},[4,5]]})", L{L::SwapWindows{{3, 2}, {4, 5}}}},
      {R"({"swap_windows":["WindowId { pid: -5, idx: +7 }","WindowId { pid: 6, idx: 8 }"]})",
       L{L::SwapWindows{{-5, 7}, {6, 8}}}},
      {R"({"adjust_master_count":{"delta":-2147483648}})", L{L::AdjustMasterCount{std::numeric_limits<std::int32_t>::min()}}},
  };
  for (const auto& c : cases) {
    auto command = layout_command_from_value(value_of(c.value));
    ASSERT_TRUE(command) << c.value << ": " << command.error();
    EXPECT_EQ(*command, c.command) << c.value;
  }
}

TEST(QuarnCliCommandValues, ReactorAndConfigCommandsRead) {
  struct ReactorCase {
    std::string_view value;
    Rc command;
  } reactor[] = {
      {R"({"restore_layout":{"path":"a.ron","scope":"space"}})",
       Rc{Rc::RestoreLayout{"a.ron", RestoreScope::space, RestoreSource::saved_active_space}}},
      {R"({"restore_layout":{"path":"a.ron","scope":"workspace","source":"current_space"}})",
       Rc{Rc::RestoreLayout{"a.ron", RestoreScope::workspace, RestoreSource::current_space}}},
      // A display is a direction, then an index, then a uuid.
      {R"({"move_workspace_to_display":{"selector":2}})", Rc{Rc::MoveWorkspaceToDisplay{DisplaySelector::index(2), false}}},
      {R"({"focus_display":"2"})", Rc{Rc::FocusDisplay{DisplaySelector::identifier("2")}}},
      {R"({"focus_display":"left"})", Rc{Rc::FocusDisplay{DisplaySelector::direction(Direction::left)}}},
      {R"({"move_mouse_to_display":{"right":null}})", Rc{Rc::MoveMouseToDisplay{DisplaySelector::direction(Direction::right)}}},
      {R"({"move_window_to_display":{"selector":"UUID-1"}})",
       Rc{Rc::MoveWindowToDisplay{DisplaySelector::identifier("UUID-1"), std::nullopt}}},
      {R"({"focus_window":{"window_id":{"idx":7,"pid":412}}})", Rc{Rc::FocusWindow{{412, 7}, std::nullopt}}},
      {R"({"close_window":{}})", Rc{Rc::CloseWindow{}}},
  };
  for (const auto& c : reactor) {
    auto command = reactor_command_from_value(value_of(c.value));
    ASSERT_TRUE(command) << c.value << ": " << command.error();
    EXPECT_EQ(*command, c.command) << c.value;
  }
  struct ConfigCase {
    std::string_view value;
    C command;
  } config[] = {
      {R"({"set_animation_fps":120})", C{C::SetAnimationFps{120}}},
      {R"({"set_animation_easing":"ease_in_out_circ"})", C{C::SetAnimationEasing{AnimationEasing::ease_in_out_circ}}},
      {R"({"set_inner_gaps":{"vertical":4,"horizontal":6.5}})", C{C::SetInnerGaps{6.5, 4}}},
      {R"({"set_workspace_names":["Main","웹"]})", C{C::SetWorkspaceNames{{"Main", "웹"}}}},
      {R"({"set":{"key":"settings.gaps","value":{"b":[1,{"d":1,"c":2}],"a":null}}})",
       C{C::Set{"settings.gaps", value_of(R"({"a":null,"b":[1,{"c":2,"d":1}]})")}}},
      {R"("reload_config")", C{C::ReloadConfig{}}},
  };
  for (const auto& c : config) {
    auto command = config_command_from_value(value_of(c.value));
    ASSERT_TRUE(command) << c.value << ": " << command.error();
    EXPECT_EQ(*command, c.command) << c.value;
  }
}

TEST(QuarnCliCommandValues, Refusals) {
  enum Reader { layout, reactor, config };
  auto read = [](Reader r, const Value& v) -> std::string {
    switch (r) {
      case layout: { auto c = layout_command_from_value(v); return c ? "read" : c.error(); }
      case reactor: { auto c = reactor_command_from_value(v); return c ? "read" : c.error(); }
      case config: { auto c = config_command_from_value(v); return c ? "read" : c.error(); }
    }
    return "";
  };
  const std::string window_id_length = std::string("invalid length 1, expected ") + std::string(kWindowIdExpected);
  struct Case {
    Reader reader;
    std::string_view value;
    std::string error;
  } cases[] = {
      {layout, R"({"next_window":1})", "invalid type: integer `1`, expected unit"},
      {layout, R"("move_focus")", "invalid type: unit variant, expected newtype variant"},
      {layout, R"("resize_window_by")", "invalid type: unit variant, expected struct variant"},
      {layout, R"({"resize_window_by":[0.5]})", "invalid type: sequence, expected struct variant"},
      {layout, R"({"resize_window_by":{"amount":null}})", "invalid type: null, expected f64"},
      {layout, R"({"resize_window_by":{}})", "missing field `amount`"},
      {layout, R"(5)", "invalid type: integer `5`, expected string or map"},
      {layout, R"({})", "invalid value: map, expected map with a single key"},
      {layout, R"({"a":1,"b":2})", "invalid value: map, expected map with a single key"},
      {layout, R"({"move_focus":"north"})", "unknown variant `north`, expected one of `left`, `right`, `up`, `down`"},
      {layout, R"({"move_focus":{"left":1}})", "invalid type: integer `1`, expected unit"},
      {layout, R"({"swap_windows":[]})",
       "invalid type: unit value, expected tuple variant LayoutCommand::SwapWindows with 2 elements"},
      {layout, R"({"swap_windows":[{"pid":1,"idx":1}]})",
       "invalid length 1, expected tuple variant LayoutCommand::SwapWindows with 2 elements"},
      {layout, R"({"swap_windows":[[1,2],[3,4],[5,6]]})", "invalid length 3, expected fewer elements in array"},
      {layout, R"({"swap_windows":"x"})", "invalid type: string \"x\", expected tuple variant"},
      {layout, R"({"swap_windows":[[1,2,3],[3,4]]})", "invalid length 3, expected fewer elements in array"},
      {layout, R"({"swap_windows":[[1,0,3],[3,4]]})", "window id index must be non-zero"},
      {layout, R"({"swap_windows":[[1],[3,4]]})", window_id_length},
      {layout, R"({"swap_windows":[{"idx":2},[3,4]]})", "missing field `pid`"},
      {layout, R"({"swap_windows":[{"pid":2},[3,4]]})", "missing field `idx`"},
      {layout, R"({"swap_windows":[null,[3,4]]})", "invalid type: null, expected " + std::string(kWindowIdExpected)},
      {layout, R"({"swap_windows":[["1",2],[3,4]]})", "invalid type: string \"1\", expected i32"},
      {layout, R"({"swap_windows":[[1,4294967296],[3,4]]})", "invalid value: integer `4294967296`, expected u32"},
      {layout, R"({"adjust_master_count":{"delta":2147483648}})", "invalid value: integer `2147483648`, expected i32"},
      {layout, R"({"toggle_window_floating_with_options":{"centre":true}})",
       "unknown field `centre`, expected `center` or `size`"},
      {layout, R"({"toggle_window_floating_with_options":{"size":"big"}})",
       "data did not match any variant of untagged enum FloatingWindowSize"},
      {layout, R"({"move_window_to_workspace":{"workspace":-1,"follow":true}})",
       "data did not match any variant of untagged enum WorkspaceSelector"},
      {layout, R"({"move_window_to_workspace":{"workspace":1}})", "missing field `follow`"},
      {layout, R"({"next_workspace":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {layout, R"("toggle")",
       "unknown variant `toggle`, expected one of `next_window`, `prev_window`, `move_focus`, `ascend`, `descend`, "
       "`move_node`, `join_window`, `consume_or_expel_window`, `toggle_stack`, `toggle_orientation`, "
       "`unjoin_windows`, `toggle_focus_floating`, `toggle_window_floating`, `toggle_window_floating_with_options`, "
       "`toggle_fullscreen`, `toggle_fullscreen_within_gaps`, `resize_window_grow`, `resize_window_shrink`, "
       "`resize_window_by`, `scroll_strip`, `snap_strip`, `center_selection`, `next_workspace`, `prev_workspace`, "
       "`switch_to_workspace`, `move_window_to_workspace`, `set_workspace_layout`, `create_workspace`, "
       "`switch_to_last_workspace`, `swap_windows`, `adjust_master_ratio`, `adjust_master_count`, "
       "`promote_to_master`, `swap_master_stack`"},
      {reactor, R"({"focus_window":{"window_id":"WindowId { pid: -5, idx: 0 }"}})", "window id index must be non-zero"},
      {reactor, R"({"focus_window":{"window_id":"WindowId { pid: 5 }"}})", "invalid WindowId debug string"},
      {reactor, R"({"focus_window":{"window_id":"WindowId { pid: 1 , idx: 2 }"}})", "invalid WindowId pid"},
      {reactor, R"({"focus_window":{"window_id":"WindowId { pid: 1, idx: -1 }"}})", "invalid WindowId idx"},
      {reactor, R"({"focus_window":{"window_id":[1,2,3]}})", "invalid length 3, expected fewer elements in array"},
      {reactor, R"({"focus_window":{}})", "missing field `window_id`"},
      {reactor, R"({"close_window":{"window_server_id":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {reactor, R"({"restore_layout":{"path":"a","scope":"all"}})", "unknown variant `all`, expected `workspace` or `space`"},
      {reactor, R"({"restore_layout":{"path":"a"}})", "missing field `scope`"},
      {reactor, R"({"focus_display":true})", "data did not match any variant of untagged enum DisplaySelector"},
      {reactor, R"("quit")",
       "unknown variant `quit`, expected one of `debug`, `serialize`, `save_layout`, `save_and_exit`, "
       "`restore_layout`, `switch_space`, `toggle_space_activated`, `focus_window`, `show_mission_control_all`, "
       "`show_mission_control_current`, `dismiss_mission_control`, `move_mouse_to_display`, `focus_display`, "
       "`close_window`, `move_window_to_display`, `move_workspace_to_display`"},
      {config, R"({"set_animate":null})", "invalid type: null, expected a boolean"},
      {config, R"({"set_stack_offset":"8"})", "invalid type: string \"8\", expected f64"},
      {config, R"({"set_outer_gaps":{"top":1,"bottom":2}})", "missing field `left`"},
      {config, R"({"set_workspace_names":["a",1]})", "invalid type: integer `1`, expected a string"},
      {config, R"({"set":{"value":1}})", "missing field `key`"},
      {config, R"({"set":{"key":"a"}})", "missing field `value`"},
      {config, R"({"set_animation_easing":"bounce"})",
       "unknown variant `bounce`, expected one of `ease_in_out`, `linear`, `ease_in_sine`, `ease_out_sine`, "
       "`ease_in_out_sine`, `ease_in_quad`, `ease_out_quad`, `ease_in_out_quad`, `ease_in_cubic`, `ease_out_cubic`, "
       "`ease_in_out_cubic`, `ease_in_quart`, `ease_out_quart`, `ease_in_out_quart`, `ease_in_quint`, "
       "`ease_out_quint`, `ease_in_out_quint`, `ease_in_expo`, `ease_out_expo`, `ease_in_out_expo`, `ease_in_circ`, "
       "`ease_out_circ`, `ease_in_out_circ`"},
      {config, R"("show")",
       "unknown variant `show`, expected one of `set_animate`, `set_animation_duration`, `set_animation_fps`, "
       "`set_animation_easing`, `set_mouse_follows_focus`, `set_mouse_hides_on_focus`, `set_focus_follows_mouse`, "
       "`set_stack_offset`, `set_outer_gaps`, `set_inner_gaps`, `set_workspace_names`, `set`, `get_config`, "
       "`save_config`, `reload_config`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.reader, value_of(c.value)), c.error) << c.value;
}

TEST(QuarnCliCommandValues, TheWindowManagerKeepsItsOwnWords) {
  // The window manager reads the same vocabulary with its own texts.
  const Value null_flag = value_of(R"({"set_animate":null})");
  EXPECT_EQ(from_value<C>(null_flag).error(), "invalid type: unit value, expected a boolean");
  EXPECT_EQ(config_command_from_value(null_flag).error(), "invalid type: null, expected a boolean");
  const Value three = value_of(R"({"swap_windows":[[1,2],[3,4],[5,6]]})");
  EXPECT_EQ(from_value<L>(three).error(), "invalid length 3, expected 2 elements in sequence");
  const Value none = value_of(R"({"swap_windows":[]})");
  EXPECT_EQ(from_value<L>(none).error(),
            "invalid length 0, expected tuple variant LayoutCommand::SwapWindows with 2 elements");
}

TEST(QuarnCliCommandValues, Builders) {
  EXPECT_EQ(velmora::json::write(window_id_value(WindowId{-1, 7})), R"({"idx":7,"pid":-1})");
  Array windows;
  push_window_id_value(windows, WindowId{412, 7});
  push_window_id_value(windows, WindowId{412, 9});
  EXPECT_EQ(velmora::json::write(windows), R"([{"idx":7,"pid":412},{"idx":9,"pid":412}])");

  // Entries land in byte order, whatever order they are put in.
  Object layout;
  insert_layout_mode_entry(layout, LayoutMode::master_stack);
  insert_workspace_entry(layout, std::nullopt);
  EXPECT_EQ(velmora::json::write(layout), R"({"mode":"master_stack","workspace":null})");
  insert_workspace_entry(layout, 2);
  EXPECT_EQ(velmora::json::write(layout), R"({"mode":"master_stack","workspace":2})");

  Object size;
  insert_dimension_entry(size, "w", 800);
  insert_dimension_entry(size, "h", std::numeric_limits<double>::infinity());
  EXPECT_EQ(velmora::json::write(size), R"({"h":null,"w":800.0})");

  Object move;
  insert_window_id_entry(move, std::nullopt);
  insert_window_id_entry(move, 44);
  EXPECT_EQ(velmora::json::write(move), R"({"window_id":44})");

  EXPECT_EQ(velmora::json::write(insert_f64_entry("set_stack_offset", 2)), R"({"set_stack_offset":2.0})");
  EXPECT_EQ(velmora::json::write(insert_f64_entry("set_stack_offset", std::nan(""))), R"({"set_stack_offset":null})");

  Object save;
  ASSERT_TRUE(insert_path_entry(save, "/tmp/layout 1.ron"));
  EXPECT_EQ(velmora::json::write(save), R"({"path":"/tmp/layout 1.ron"})");
  Object bad;
  auto refused = insert_path_entry(bad, std::string("/tmp/\xc3("));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "path contains invalid UTF-8 characters");
  EXPECT_TRUE(bad.empty());
}

TEST(QuarnCliCommandValues, BuiltValuesReadAndGoOutOnTheWire) {
  Object fields;
  insert_layout_mode_entry(fields, LayoutMode::bsp);
  insert_workspace_entry(fields, 1);
  auto layout = layout_command_from_value(Object{{"set_workspace_layout", Value(fields)}});
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_EQ(encode_command(CommandInput{*layout}), R"({"layout":{"set_workspace_layout":{"workspace":1,"mode":"bsp"}}})");

  Array pair;
  push_window_id_value(pair, WindowId{1, 2});
  push_window_id_value(pair, WindowId{3, 4});
  auto swap = layout_command_from_value(Object{{"swap_windows", Value(pair)}});
  ASSERT_TRUE(swap) << swap.error();
  EXPECT_EQ(encode_command(CommandInput{*swap}), R"({"layout":{"swap_windows":[{"pid":1,"idx":2},{"pid":3,"idx":4}]}})");

  Object save;
  ASSERT_TRUE(insert_path_entry(save, "a.ron"));
  auto reactor = reactor_command_from_value(Object{{"save_layout", Value(save)}});
  ASSERT_TRUE(reactor) << reactor.error();
  EXPECT_EQ(encode_command(CommandInput{*reactor}), R"({"reactor":{"save_layout":{"path":"a.ron"}}})");

  auto offset = config_command_from_value(insert_f64_entry("set_stack_offset", 12));
  ASSERT_TRUE(offset) << offset.error();
  EXPECT_EQ(encode_command(CommandInput{*offset}), R"({"config":{"set_stack_offset":12.0}})");
}

}  // namespace
}  // namespace command_values_test
