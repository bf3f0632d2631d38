#include "quarn_protocol/layout_command.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace quarn_protocol;
using quarn_protocol::testing::expect_round_trips;
using quarn_protocol::testing::expect_written_forms;
using quarn_protocol::testing::from_json;
using quarn_protocol::testing::from_toml_text;
using quarn_protocol::testing::WrittenForms;
using L = LayoutCommand;

namespace {

struct RefusedLayout {
  const char* json;
  std::string error;
};

std::string all_layout_names() {
  std::string out = "one of ";
  for (std::size_t i = 0; i < L::names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(L::names[i]) + "`";
  }
  return out;
}

}  // namespace

TEST(LayoutCommand, AcceptedForms) {
  const WindowId a{501, 1}, b{501, 2};
  struct Case {
    const char* json;
    L expected;
  } cases[] = {
      {R"("next_window")", L::NextWindow{}},
      {R"({"next_window": null})", L::NextWindow{}},
      {R"({"move_focus": "left"})", L::MoveFocus{Direction::left}},
      {R"({"move_node": {"up": null}})", L::MoveNode{Direction::up}},
      {R"({"resize_window_grow": "smart"})", L::ResizeWindowGrow{ResizeOrientation::smart}},
      {R"({"toggle_window_floating_with_options": {"center": true, "size": {"w": 640, "h": 480}}})",
       L::ToggleWindowFloatingWithOptions{{true, FloatingWindowDimensions{640, 480}}}},
      {R"({"toggle_window_floating_with_options": []})", L::ToggleWindowFloatingWithOptions{}},
      {R"({"resize_window_by": {"amount": 0.05}})", L::ResizeWindowBy{0.05}},
      {R"({"resize_window_by": [0.05]})", L::ResizeWindowBy{0.05}},
      {R"({"resize_window_by": {"amount": 1}})", L::ResizeWindowBy{1.0}},
      {R"({"resize_window_by": {"amount": 0.1, "extra": 1}})", L::ResizeWindowBy{0.1}},
      {R"({"scroll_strip": {"delta": -0.5}})", L::ScrollStrip{-0.5}},
      {R"({"next_workspace": true})", L::NextWorkspace{true}},
      {R"({"next_workspace": null})", L::NextWorkspace{std::nullopt}},
      {R"({"prev_workspace": false})", L::PrevWorkspace{false}},
      {R"({"switch_to_workspace": 2})", L::SwitchToWorkspace{2}},
      {R"({"move_window_to_workspace": {"workspace": 1, "follow": true}})",
       L::MoveWindowToWorkspace{WorkspaceSelector::index(1), true, std::nullopt}},
      {R"({"move_window_to_workspace": {"workspace": "Main", "follow": false}})",
       L::MoveWindowToWorkspace{WorkspaceSelector::name("Main"), false, std::nullopt}},
      {R"({"move_window_to_workspace": {"workspace": 1, "follow": true, "window_id": 7}})",
       L::MoveWindowToWorkspace{WorkspaceSelector::index(1), true, 7u}},
      {R"({"move_window_to_workspace": [1, true, null]})",
       L::MoveWindowToWorkspace{WorkspaceSelector::index(1), true, std::nullopt}},
      {R"({"set_workspace_layout": {"mode": "bsp"}})", L::SetWorkspaceLayout{std::nullopt, LayoutMode::bsp}},
      {R"({"set_workspace_layout": {"workspace": null, "mode": "scrolling"}})",
       L::SetWorkspaceLayout{std::nullopt, LayoutMode::scrolling}},
      {R"({"set_workspace_layout": {"workspace": 2, "mode": "bsp"}})", L::SetWorkspaceLayout{2u, LayoutMode::bsp}},
      {R"({"swap_windows": [{"pid": 501, "idx": 1}, [501, 2]]})", L::SwapWindows{a, b}},
      {R"({"swap_windows": ["WindowId { pid: 501, idx: 1 }", {"idx": 2, "pid": 501}]})",
       L::SwapWindows{a, b}},
      {R"({"adjust_master_ratio": 0.05})", L::AdjustMasterRatio{0.05}},
      {R"({"adjust_master_ratio": -1})", L::AdjustMasterRatio{-1.0}},
      {R"({"adjust_master_count": {"delta": -1}})", L::AdjustMasterCount{-1}},
      {R"({"adjust_master_count": [-1]})", L::AdjustMasterCount{-1}},
      {R"("swap_master_stack")", L::SwapMasterStack{}},
  };
  for (const auto& c : cases) EXPECT_EQ(from_json<L>(c.json), c.expected) << c.json;
}

TEST(LayoutCommand, RefusedFormsWithTheirTexts) {
  const RefusedLayout cases[] = {
      {R"({"next_window": {}})", "invalid type: map, expected unit"},
      {R"({"next_window": null, "ascend": null})", "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {R"(["next_window"])", "invalid type: sequence, expected string or map"},
      {R"("next_workspace")", "invalid type: unit variant, expected newtype variant"},
      {R"("move_focus")", "invalid type: unit variant, expected newtype variant"},
      {R"("resize_window_grow")", "invalid type: unit variant, expected newtype variant"},
      {R"({"next_workspace": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"switch_to_workspace": "Main"})", "invalid type: string \"Main\", expected usize"},
      {R"({"switch_to_workspace": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"move_focus": "Left"})",
       "unknown variant `Left`, expected one of `left`, `right`, `up`, `down`"},
      {R"("resize_window_by")", "invalid type: unit variant, expected struct variant"},
      {R"({"resize_window_by": 0.1})", "invalid type: floating point `0.1`, expected struct variant"},
      {R"({"move_window_to_workspace": {"workspace": 1}})", "missing field `follow`"},
      {R"({"move_window_to_workspace": {"follow": true}})", "missing field `workspace`"},
      {R"({"move_window_to_workspace": {}})", "missing field `workspace`"},
      {R"({"move_window_to_workspace": [1, true]})",
       "invalid length 2, expected struct variant LayoutCommand::MoveWindowToWorkspace with 3 elements"},
      {R"({"move_window_to_workspace": {"workspace": -1, "follow": true}})",
       "data did not match any variant of untagged enum WorkspaceSelector"},
      {R"({"move_window_to_workspace": {"workspace": 1, "follow": true, "window_id": -3}})",
       "invalid value: integer `-3`, expected u32"},
      {R"({"set_workspace_layout": {}})", "missing field `mode`"},
      {R"({"set_workspace_layout": [2]})",
       "invalid length 1, expected struct variant LayoutCommand::SetWorkspaceLayout with 2 elements"},
      {R"({"set_workspace_layout": {"mode": "Bsp"}})",
       "unknown variant `Bsp`, expected one of `traditional`, `bsp`, `stack`, `master_stack`, "
       "`scrolling`, `floating`"},
      {R"({"resize_window_by": {"amount": "1"}})", "invalid type: string \"1\", expected f64"},
      {R"({"resize_window_by": {"amount": 0.1, "amount": 0.2}})", "duplicate field `amount`"},
      {R"({"resize_window_by": [0.1, 0.2]})", "invalid length 2, expected 1 element in sequence"},
      {R"({"resize_window_by": []})",
       "invalid length 0, expected struct variant LayoutCommand::ResizeWindowBy with 1 element"},
      {R"({"scroll_strip": []})",
       "invalid length 0, expected struct variant LayoutCommand::ScrollStrip with 1 element"},
      {R"({"adjust_master_count": {"delta": 2147483648}})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"adjust_master_count": {"delta": 1.5}})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"adjust_master_count": []})",
       "invalid length 0, expected struct variant LayoutCommand::AdjustMasterCount with 1 element"},
      {R"({"adjust_master_ratio": "0.1"})", "invalid type: string \"0.1\", expected f64"},
      {R"({"swap_windows": [{"pid": 501, "idx": 1}]})",
       "invalid length 1, expected tuple variant LayoutCommand::SwapWindows with 2 elements"},
      {R"({"swap_windows": {"a": 1}})", "invalid type: map, expected tuple variant"},
      {R"("swap_windows")", "invalid type: unit variant, expected tuple variant"},
      {R"({"swap_windows": [[1, 1], [1, 2], [1, 3]]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"swap_windows": [[1, 1], [1, 0]]})", "window id index must be non-zero"},
      {R"({"toggle_window_floating_with_options": {"centre": true}})",
       "unknown field `centre`, expected `center` or `size`"},
      {R"({"toggle_window_floating_with_options": true})",
       "invalid type: boolean `true`, expected struct ToggleWindowFloatingOptions"},
      {R"("Next_Window")", "unknown variant `Next_Window`, expected " + all_layout_names()},
  };
  for (const auto& c : cases) {
    auto r = from_json<L>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

TEST(LayoutCommand, TomlValues) {
  EXPECT_EQ(from_toml_text<L>(R"({ move_focus = "left" })"), L{L::MoveFocus{Direction::left}});
  EXPECT_EQ(from_toml_text<L>("{ resize_window_by = { amount = 0.05 } }"), L{L::ResizeWindowBy{0.05}});
  EXPECT_EQ(from_toml_text<L>(R"({ set_workspace_layout = { workspace = 2, mode = "bsp" } })"),
            L{(L::SetWorkspaceLayout{2u, LayoutMode::bsp})});
  EXPECT_EQ(from_toml_text<L>("{ swap_windows = [{ pid = 501, idx = 1 }, { pid = 501, idx = 2 }] }"),
            L{(L::SwapWindows{{501, 1}, {501, 2}})});
  EXPECT_EQ(from_toml_text<L>("{ adjust_master_ratio = 1 }"), L{L::AdjustMasterRatio{1.0}});
  EXPECT_EQ(from_toml_text<L>("{ next_workspace = true }"), L{L::NextWorkspace{true}});
  // TOML has no null: a unit variant is only its name, and a float is no index.
  EXPECT_EQ(from_toml_text<L>("{ next_window = {} }").error(), "invalid type: map, expected unit");
  EXPECT_EQ(from_toml_text<L>("{ switch_to_workspace = 1.0 }").error(),
            "invalid type: floating point `1.0`, expected usize");
}

TEST(LayoutCommand, WrittenForms) {
  const WrittenForms<L> cases[] = {
      {L::NextWindow{}, R"("next_window")", "next_window", R"("next_window")", "NextWindow"},
      {L::MoveFocus{Direction::left}, R"({"move_focus":"left"})", "move_focus(left)",
       R"({ move_focus = "left" })", "MoveFocus(Left)"},
      {L::ResizeWindowGrow{ResizeOrientation::smart}, R"({"resize_window_grow":"smart"})",
       "resize_window_grow(smart)", R"({ resize_window_grow = "smart" })", "ResizeWindowGrow(Smart)"},
      {L::ToggleWindowFloatingWithOptions{{true, FloatingWindowDimensions{640, 480}}},
       R"({"toggle_window_floating_with_options":{"center":true,"size":{"w":640.0,"h":480.0}}})",
       "toggle_window_floating_with_options((center:true,size:Some((w:640.0,h:480.0))))",
       "{ toggle_window_floating_with_options = { center = true, size = { w = 640.0, h = 480.0 } } }",
       "ToggleWindowFloatingWithOptions(ToggleWindowFloatingOptions { center: true, size: "
       "Some(Dimensions { w: 640.0, h: 480.0 }) })"},
      {L::ToggleWindowFloatingWithOptions{}, R"({"toggle_window_floating_with_options":{"center":false,"size":null}})",
       "toggle_window_floating_with_options((center:false,size:None))",
       "{ toggle_window_floating_with_options = { center = false } }",
       "ToggleWindowFloatingWithOptions(ToggleWindowFloatingOptions { center: false, size: None })"},
      {L::ResizeWindowBy{0.05}, R"({"resize_window_by":{"amount":0.05}})", "resize_window_by(amount:0.05)",
       "{ resize_window_by = { amount = 0.05 } }", "ResizeWindowBy { amount: 0.05 }"},
      {L::ScrollStrip{0.5}, R"({"scroll_strip":{"delta":0.5}})", "scroll_strip(delta:0.5)",
       "{ scroll_strip = { delta = 0.5 } }", "ScrollStrip { delta: 0.5 }"},
      {L::NextWorkspace{true}, R"({"next_workspace":true})", "next_workspace(Some(true))",
       "{ next_workspace = true }", "NextWorkspace(Some(true))"},
      {L::PrevWorkspace{std::nullopt}, R"({"prev_workspace":null})", "prev_workspace(None)", nullptr,
       "PrevWorkspace(None)"},
      {L::SwitchToWorkspace{2}, R"({"switch_to_workspace":2})", "switch_to_workspace(2)",
       "{ switch_to_workspace = 2 }", "SwitchToWorkspace(2)"},
      {L::MoveWindowToWorkspace{WorkspaceSelector::index(1), true, std::nullopt},
       R"({"move_window_to_workspace":{"workspace":1,"follow":true,"window_id":null}})",
       "move_window_to_workspace(workspace:1,follow:true,window_id:None)",
       "{ move_window_to_workspace = { workspace = 1, follow = true } }",
       "MoveWindowToWorkspace { workspace: Index(1), follow: true, window_id: None }"},
      {L::MoveWindowToWorkspace{WorkspaceSelector::name("Main"), false, 7u},
       R"({"move_window_to_workspace":{"workspace":"Main","follow":false,"window_id":7}})",
       R"(move_window_to_workspace(workspace:"Main",follow:false,window_id:Some(7)))",
       R"({ move_window_to_workspace = { workspace = "Main", follow = false, window_id = 7 } })",
       R"(MoveWindowToWorkspace { workspace: Name("Main"), follow: false, window_id: Some(7) })"},
      {L::SetWorkspaceLayout{2u, LayoutMode::bsp},
       R"({"set_workspace_layout":{"workspace":2,"mode":"bsp"}})",
       "set_workspace_layout(workspace:Some(2),mode:bsp)",
       R"({ set_workspace_layout = { workspace = 2, mode = "bsp" } })",
       "SetWorkspaceLayout { workspace: Some(2), mode: Bsp }"},
      {L::SetWorkspaceLayout{std::nullopt, LayoutMode::floating},
       R"({"set_workspace_layout":{"workspace":null,"mode":"floating"}})",
       "set_workspace_layout(workspace:None,mode:floating)",
       R"({ set_workspace_layout = { mode = "floating" } })",
       "SetWorkspaceLayout { workspace: None, mode: Floating }"},
      {L::SwapWindows{{501, 1}, {501, 2}},
       R"({"swap_windows":[{"pid":501,"idx":1},{"pid":501,"idx":2}]})",
       "swap_windows((pid:501,idx:1),(pid:501,idx:2))",
       "{ swap_windows = [{ pid = 501, idx = 1 }, { pid = 501, idx = 2 }] }",
       "SwapWindows(WindowId { pid: 501, idx: 1 }, WindowId { pid: 501, idx: 2 })"},
      {L::AdjustMasterRatio{0.05}, R"({"adjust_master_ratio":0.05})", "adjust_master_ratio(0.05)",
       "{ adjust_master_ratio = 0.05 }", "AdjustMasterRatio(0.05)"},
      {L::AdjustMasterRatio{1}, R"({"adjust_master_ratio":1.0})", "adjust_master_ratio(1.0)",
       "{ adjust_master_ratio = 1.0 }", "AdjustMasterRatio(1.0)"},
      {L::AdjustMasterCount{-1}, R"({"adjust_master_count":{"delta":-1}})", "adjust_master_count(delta:-1)",
       "{ adjust_master_count = { delta = -1 } }", "AdjustMasterCount { delta: -1 }"},
  };
  for (const auto& c : cases) expect_written_forms(c);
}

TEST(LayoutCommand, ValueTreesOrderMembersByName) {
  const L c = L::MoveWindowToWorkspace{WorkspaceSelector::index(3), true, 9u};
  EXPECT_EQ(velmora::json::write(to_json_value(c, true).value()),
            R"({"move_window_to_workspace":{"follow":true,"window_id":9,"workspace":3}})");
  EXPECT_EQ(to_json_text(c, true),
            "{\n  \"move_window_to_workspace\": {\n    \"workspace\": 3,\n    \"follow\": true,\n"
            "    \"window_id\": 9\n  }\n}");
}

TEST(LayoutCommand, EveryVariantRoundTrips) {
  const L all[] = {
      L::NextWindow{}, L::PrevWindow{}, L::MoveFocus{Direction::down}, L::Ascend{}, L::Descend{},
      L::MoveNode{Direction::right}, L::JoinWindow{Direction::up}, L::ConsumeOrExpelWindow{Direction::left},
      L::ToggleStack{}, L::ToggleOrientation{}, L::UnjoinWindows{}, L::ToggleFocusFloating{},
      L::ToggleWindowFloating{}, L::ToggleWindowFloatingWithOptions{{false, FloatingWindowSizePreset::smart}},
      L::ToggleFullscreen{}, L::ToggleFullscreenWithinGaps{}, L::ResizeWindowGrow{ResizeOrientation::vertical},
      L::ResizeWindowShrink{ResizeOrientation::horizontal}, L::ResizeWindowBy{-0.1}, L::ScrollStrip{0.25},
      L::SnapStrip{}, L::CenterSelection{}, L::NextWorkspace{false}, L::PrevWorkspace{true},
      L::SwitchToWorkspace{0},
      L::MoveWindowToWorkspace{WorkspaceSelector::name("Dev"), true, 4294967295u},
      L::SetWorkspaceLayout{0u, LayoutMode::master_stack}, L::CreateWorkspace{},
      L::SwitchToLastWorkspace{}, L::SwapWindows{{-1, 3}, {2147483647, 4}}, L::AdjustMasterRatio{1e-3},
      L::AdjustMasterCount{-2147483647 - 1}, L::PromoteToMaster{}, L::SwapMasterStack{},
  };
  static_assert(std::size(all) == std::variant_size_v<L::Value>);
  for (std::size_t i = 0; i < std::size(all); ++i) {
    EXPECT_EQ(all[i].value.index(), i);
    expect_round_trips(all[i]);
  }
}
