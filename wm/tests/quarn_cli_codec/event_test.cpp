// Event messages as quarn-cli reads them: the tag, the two forms, the fields
// of each kind and the records inside them, with the texts the user reads,
// positioned only where the text itself is read.
#include <gtest/gtest.h>

#include "codec/exchange.hpp"
#include "velmora/json.hpp"

namespace event_test {
namespace {

using namespace quarn_protocol;
using E = QuarnEvent;

constexpr std::string_view kWindowIdExpected =
    "a window id object, tuple, or debug string like `WindowId { pid: 123, idx: 456 }`";

// Texts built by changing one member of a fixture.
std::string edited(std::string_view base, std::string_view key, std::string_view value) {
  auto v = velmora::json::parse(base);
  EXPECT_TRUE(v) << base;
  v->as_object().set(std::string(key), *velmora::json::parse(value));
  return velmora::json::write(*v);
}
std::string without(std::string_view base, std::string_view key) {
  auto v = velmora::json::parse(base);
  v->as_object().erase(key);
  return velmora::json::write(*v);
}

constexpr std::string_view kLeaf =
    R"({"node_id":2,"node_type":"window","frame":{"origin":{"x":0,"y":0},"size":{"width":10,"height":20}},)"
    R"("is_selected":false,"is_fullscreen":false,"is_fullscreen_within_gaps":false,"children":[]})";

std::string layout_with_tree(std::string_view tree) {
  return R"({"space_id":3,"workspace_id":0,"is_active_workspace":true,"mode":"bsp","floating_windows":[],)"
         R"("tiled_windows":[],"container_tree":)" +
         std::string(tree) + "}";
}
std::string layout_event(std::string_view layout, std::string_view kind = "layout_changed") {
  return R"({"type":")" + std::string(kind) + R"(","workspace_id":{"idx":0,"version":1},"workspace_name":"main",)"
         R"("space_id":3,"layout":)" + std::string(layout) + "}";
}
std::string tree_event(std::string_view tree) { return layout_event(layout_with_tree(tree)); }

constexpr std::string_view kStack =
    R"({"container_kind":"vertical_stack","total_count":2,"selected_index":1,"windows":["WindowId { pid: 7, idx: 3 }"]})";
std::string stacks_event(std::string_view stack) {
  return R"({"type":"stacks_changed","workspace_id":{"idx":0,"version":1},"workspace_name":"main","stacks":[)" +
         std::string(stack) + R"(],"active_workspace_has_fullscreen":false,"space_id":3})";
}
std::string focus_event(std::string_view window_id) {
  return R"({"type":"focused_window_changed","window_id":)" + std::string(window_id) +
         R"(,"workspace_id":{"idx":0,"version":1},"workspace_name":"main","space_id":3})";
}
std::string workspace_event(std::string_view workspace_id) {
  return R"({"type":"workspace_changed","space_id":3,"workspace_id":)" + std::string(workspace_id) +
         R"(,"workspace_name":"main"})";
}

velmora::Result<E> decode(std::string_view text) {
  auto e = quarn_cli::decode_event_payload(std::string(text) + '\0');
  if (!e) return velmora::fail(e.error().text());
  return std::move(*e);
}

std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

ContainerTreeNode leaf() {
  ContainerTreeNode n;
  n.node_id = 2;
  n.node_type = NodeType::window;
  n.frame = {{0, 0}, {10, 20}};
  return n;
}

TEST(QuarnCliEvent, Decodes) {
  E::WorkspaceChanged workspace{SpaceId{3}, WorkspaceId{1, 4}, "main", std::nullopt};
  LayoutStateData layout;
  layout.space_id = SpaceId{3};
  layout.is_active_workspace = true;
  layout.mode = "bsp";
  layout.container_tree = leaf();
  // A mode this client has never heard of is text like any other.
  LayoutStateData grid = layout;
  grid.mode = "grid";
  struct Case {
    std::string text;
    E event;
  } cases[] = {
      {R"({"mode":"a","previous_mode":"b","type":"binding_mode_changed"})", E::BindingModeChanged{"b", "a"}},
      {R"({"type":"binding_mode_changed","previous_mode":"b","since":1,"Type":"x","mode":"a"})", E::BindingModeChanged{"b", "a"}},
      {R"(["binding_mode_changed","b","a"])", E::BindingModeChanged{"b", "a"}},
      {R"({"type":"workspace_changed","space_id":3,"workspace_id":{"idx":1,"version":4},"workspace_name":"main"})", workspace},
      {R"({"type":"workspace_changed","space_id":3,"workspace_id":[1,4],"workspace_name":"main","display_uuid":null,"foo":1})",
       workspace},
      {R"(["workspace_changed",3,{"version":4,"idx":1,"x":0},"main",null])", workspace},
      {R"({"type":"windows_changed","workspace_id":{"idx":0,"version":1},"workspace_name":"w","windows":["WindowId { pid: 7, idx: 3 }","anything"],"space_id":3,"display_uuid":"D"})",
       E::WindowsChanged{WorkspaceId{0, 1}, "w", {"WindowId { pid: 7, idx: 3 }", "anything"}, SpaceId{3}, "D"}},
      {R"({"type":"window_title_changed","window_id":"WindowId { pid: -5, idx: +7 }","workspace_id":{"idx":0,"version":1},"workspace_index":2,"workspace_name":"w","previous_title":"a\nb","new_title":"","space_id":18446744073709551615})",
       E::WindowTitleChanged{WindowId{-5, 7}, WorkspaceId{0, 1}, 2u, "w", "a\nb", "", SpaceId{18446744073709551615u}, std::nullopt}},
      // The three forms of a window id; a repeated key keeps its last value.
      {focus_event(R"({"pid":1,"idx":2,"pid":3})"), E::FocusedWindowChanged{WindowId{3, 2}, WorkspaceId{0, 1}, std::nullopt, "main", SpaceId{3}, std::nullopt}},
      {focus_event("[1,2]"), E::FocusedWindowChanged{WindowId{1, 2}, WorkspaceId{0, 1}, std::nullopt, "main", SpaceId{3}, std::nullopt}},
      {focus_event(R"("WindowId { pid: 123, idx: 456 }")"),
       E::FocusedWindowChanged{WindowId{123, 456}, WorkspaceId{0, 1}, std::nullopt, "main", SpaceId{3}, std::nullopt}},
      {stacks_event(edited(kStack, "title", R"("extra")")),
       E::StacksChanged{WorkspaceId{0, 1}, std::nullopt, "main",
                        {StackInfo{LayoutKind::vertical_stack, 2, 1, {"WindowId { pid: 7, idx: 3 }"}}}, false, SpaceId{3}, std::nullopt}},
      {stacks_event(R"(["horizontal",0,0,[]])"),
       E::StacksChanged{WorkspaceId{0, 1}, std::nullopt, "main", {StackInfo{LayoutKind::horizontal, 0, 0, {}}}, false, SpaceId{3}, std::nullopt}},
      {tree_event(kLeaf), E::LayoutChanged{WorkspaceId{0, 1}, std::nullopt, "main", SpaceId{3}, std::nullopt, layout}},
      {layout_event(layout_with_tree(kLeaf), "selection_changed"),
       E::SelectionChanged{WorkspaceId{0, 1}, std::nullopt, "main", SpaceId{3}, std::nullopt, layout}},
      {layout_event(edited(layout_with_tree(kLeaf), "mode", R"("grid")")),
       E::LayoutChanged{WorkspaceId{0, 1}, std::nullopt, "main", SpaceId{3}, std::nullopt, grid}},
      // A member another kind names is skipped.
      {edited(tree_event(kLeaf), "windows", "5"), E::LayoutChanged{WorkspaceId{0, 1}, std::nullopt, "main", SpaceId{3}, std::nullopt, layout}},
  };
  for (const auto& c : cases) {
    auto e = decode(c.text);
    ASSERT_TRUE(e) << c.text << ": " << e.error();
    EXPECT_EQ(*e, c.event) << c.text;
  }
}

TEST(QuarnCliEvent, TreeNodeForms) {
  const auto tree_of = [](const std::string& text) -> velmora::Result<ContainerTreeNode> {
    auto e = decode(tree_event(text));
    if (!e) return velmora::fail(e.error());
    return std::get<E::LayoutChanged>(e->value).layout.container_tree;
  };
  ContainerTreeNode full = leaf();
  full.layout_kind = LayoutKind::vertical;
  full.weight = 2.0;
  full.window_id = WindowId{7, 3};
  full.role = "master";
  full.pending_split = Direction::down;
  full.frame = {{3, 4.5}, {10, 20}};
  full.children = {leaf()};
  struct Case {
    std::string text;
    ContainerTreeNode node;
  } cases[] = {
      {std::string(kLeaf), leaf()},
      {edited(edited(kLeaf, "weight", "null"), "layout_kind", "null"), leaf()},
      {edited(kLeaf, "node_type", R"({"window":null})"), leaf()},
      {edited(kLeaf, "frame", R"([{"x":0,"y":0},[10,20]])"), leaf()},
      {R"([2,"window",[[0,0],[10,20]],null,null,null,false,false,false,null,null,[]])", leaf()},
      {R"({"node_id":2,"node_type":"window","frame":{"origin":{"x":3,"y":4.5},"size":{"width":10,"height":20}},"layout_kind":{"vertical":{}},"weight":2,"window_id":[7,3],"is_selected":false,"is_fullscreen":false,"is_fullscreen_within_gaps":false,"role":"master","pending_split":{"down":null},"children":[)" +
           std::string(kLeaf) + "]}",
       full},
  };
  for (const auto& c : cases) {
    auto node = tree_of(c.text);
    ASSERT_TRUE(node) << c.text << ": " << node.error();
    EXPECT_EQ(*node, c.node) << c.text;
  }
  EXPECT_EQ(tree_of(edited(kLeaf, "layout_kind", R"({"vertical":null})"))->layout_kind, LayoutKind::vertical);
}

// Errors met while reading the text carry its position.
TEST(QuarnCliEvent, RefusedWhileTheTextIsRead) {
  const std::string kinds =
      "expected one of `binding_mode_changed`, `workspace_changed`, `windows_changed`, `window_title_changed`, "
      "`focused_window_changed`, `stacks_changed`, `layout_changed`, `selection_changed`";
  const std::string deep = R"({"type":"binding_mode_changed","previous_mode":"a","mode":"b","x":)";
  // A tree whose children nest 130 arrays deep below the event, its layout and
  // its root: the 125th array is the 128th level.
  std::string deep_tree = tree_event(kLeaf);
  deep_tree.replace(deep_tree.find(R"("children":[])"), 13, R"("children":)" + nested_arrays(130));
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"type":"binding_mode_changed","type":"binding_mode_changed"})", "duplicate field `type` at line 1 column 37"},
      {R"("hello")", "invalid type: string \"hello\", expected internally tagged enum QuarnEvent at line 1 column 7"},
      {R"(12)", "invalid type: integer `12`, expected internally tagged enum QuarnEvent at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"type\":\n5}", "invalid type: integer `5`, expected variant identifier at line 2 column 1"},
      {R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"({"type":"Workspace_Changed"})", "unknown variant `Workspace_Changed`, " + kinds + " at line 1 column 27"},
      {R"({"type":"WORKSPACE_CHANGED"})", "unknown variant `WORKSPACE_CHANGED`, " + kinds + " at line 1 column 27"},
      {R"({"Type":"workspace_changed"})", "missing field `type` at line 1 column 28"},
      {R"([])", "missing field `type` at line 1 column 2"},
      {R"([7])", "invalid type: integer `7`, expected variant identifier at line 1 column 2"},
      {R"({"type":"binding_mode_changed","previous_mode":"a","mode":"b"} x)", "trailing characters at line 1 column 64"},
      {"{\"type\":", "EOF while parsing a value at line 1 column 8"},
      // The event object and 127 arrays are 128 levels: one past the budget.
      {deep + nested_arrays(127) + "}", "recursion limit exceeded at line 1 column 193"},
      {deep_tree, "recursion limit exceeded at line 1 column " + std::to_string(deep_tree.find("\"children\":") + 11 + 125)},
  };
  for (const auto& c : cases) {
    auto e = decode(c.text);
    ASSERT_FALSE(e) << c.text;
    EXPECT_EQ(e.error(), "failed to decode event: " + c.error) << c.text;
  }
  // 127 levels are within the budget.
  EXPECT_TRUE(decode(deep + nested_arrays(126) + "}"));
  EXPECT_EQ(quarn_cli::decode_event_payload(R"({"type":"binding_mode_changed"})").error().text(),
            "event payload is missing its NUL terminator");
}

// Errors of the fields, read once the kind is known, carry none.
TEST(QuarnCliEvent, RefusedFields) {
  const std::string window_id_length = "invalid length 1, expected " + std::string(kWindowIdExpected);
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"type":"workspace_changed","space_id":1,"space_id":2})", "duplicate field `space_id`"},
      {R"({"type":"workspace_changed"})", "missing field `space_id`"},
      {R"({"type":"binding_mode_changed","mode":"a"})", "missing field `previous_mode`"},
      {R"({"type":"binding_mode_changed","previous_mode":null,"mode":"a"})", "invalid type: null, expected a string"},
      {R"({"type":"workspace_changed","space_id":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"workspace_changed","space_id":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"type":"workspace_changed","space_id":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"type":"workspace_changed","space_id":"1"})", "invalid type: string \"1\", expected u64"},
      {R"({"type":"window_title_changed","window_id":[1,2],"workspace_id":[0,1],"workspace_name":"w","space_id":3})",
       "missing field `previous_title`"},
      {R"(["workspace_changed",1])", "invalid length 1, expected struct variant QuarnEvent::WorkspaceChanged with 4 elements"},
      {R"(["binding_mode_changed","a","b","c"])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["workspace_changed",3,[0,1],"w"])", "invalid length 3, expected struct variant QuarnEvent::WorkspaceChanged with 4 elements"},
      {workspace_event(R"({"idx":1})"), "missing field `version`"},
      {workspace_event(R"({"idx":1,"idx":2,"version":3})"), "duplicate field `idx`"},
      {workspace_event(R"({"idx":4294967296,"version":1})"), "invalid value: integer `4294967296`, expected u32"},
      {workspace_event("[1]"), "invalid length 1, expected struct WorkspaceId with 2 elements"},
      {workspace_event("[1,2,3]"), "invalid length 3, expected 2 elements in sequence"},
      {workspace_event("5"), "invalid type: integer `5`, expected struct WorkspaceId"},
      {R"({"type":"windows_changed","workspace_id":[0,1],"workspace_name":"w","windows":[1],"space_id":3})",
       "invalid type: integer `1`, expected a string"},
      {R"({"type":"windows_changed","workspace_id":[0,1],"workspace_name":"w","windows":{},"space_id":3})",
       "invalid type: map, expected a sequence"},
      // Window ids.
      {focus_event("[1]"), window_id_length},
      {focus_event("[1,2,3]"), "invalid length 3, expected 2 elements in sequence"},
      {focus_event("[1,0,3]"), "window id index must be non-zero"},
      {focus_event(R"({"idx":2})"), "missing field `pid`"},
      {focus_event(R"({"pid":1,"idx":0,"x":1})"), "window id index must be non-zero"},
      {focus_event(R"({"pid":2147483648,"idx":1})"), "invalid value: integer `2147483648`, expected i32"},
      {focus_event("true"), "invalid type: boolean `true`, expected " + std::string(kWindowIdExpected)},
      {focus_event("null"), "invalid type: null, expected " + std::string(kWindowIdExpected)},
      {focus_event(R"("WindowId {pid: 1, idx: 2}")"), "invalid WindowId debug string"},
      {focus_event(R"("WindowId { pid: 1, idx: 2}")"), "invalid WindowId debug string"},
      {focus_event(R"("WindowId { pid: 1 , idx: 2 }")"), "invalid WindowId pid"},
      {focus_event(R"("WindowId { pid: 2147483648, idx: 1 }")"), "invalid WindowId pid"},
      {focus_event(R"("WindowId { pid: x, idx: y }")"), "invalid WindowId pid"},
      {focus_event(R"("WindowId { pid: 1, idx: -1 }")"), "invalid WindowId idx"},
      {focus_event(R"("WindowId { pid: 1, idx: 2, idx: 3 }")"), "invalid WindowId idx"},
      {focus_event(R"("WindowId { pid: 1, idx: 0 }")"), "window id index must be non-zero"},
      // Stacks.
      {stacks_event(without(kStack, "windows")), "missing field `windows`"},
      {stacks_event(R"({"container_kind":"vertical","total_count":1,"total_count":2})"), "duplicate field `total_count`"},
      {stacks_event(edited(kStack, "total_count", "-1")), "invalid value: integer `-1`, expected usize"},
      {stacks_event(edited(kStack, "container_kind", R"("Vertical")")),
       "unknown variant `Vertical`, expected one of `horizontal`, `vertical`, `horizontal_stack`, `vertical_stack`"},
      {R"({"type":"stacks_changed","stacks":{}})", "invalid type: map, expected a sequence"},
      // Layouts and their trees.
      {tree_event(without(kLeaf, "children")), "missing field `children`"},
      {tree_event(without(without(kLeaf, "is_selected"), "frame")), "missing field `frame`"},
      {layout_event(R"({"space_id":3})"), "missing field `workspace_id`"},
      {layout_event(edited(layout_with_tree(kLeaf), "workspace_id", R"({"idx":0,"version":1})")),
       "invalid type: map, expected u64"},
      {layout_event(without(layout_with_tree(kLeaf), "container_tree")), "missing field `container_tree`"},
      {layout_event(edited(layout_with_tree(kLeaf), "tiled_windows", "[[1,0]]")), "window id index must be non-zero"},
      {layout_event(R"("x")"), "invalid type: string \"x\", expected struct LayoutStateData"},
      {layout_event(edited(layout_with_tree(kLeaf), "mode", "null")), "invalid type: null, expected a string"},
      {tree_event(edited(kLeaf, "weight", R"("2")")), "invalid type: string \"2\", expected f64"},
      {tree_event(edited(kLeaf, "layout_kind", R"({"vertical":1})")), "invalid type: integer `1`, expected unit"},
      {tree_event(edited(kLeaf, "layout_kind", R"({})")), "invalid value: map, expected map with a single key"},
      {tree_event(edited(kLeaf, "layout_kind", R"({"vertical":null,"horizontal":null})")),
       "invalid value: map, expected map with a single key"},
      {tree_event(edited(kLeaf, "layout_kind", "5")), "invalid type: integer `5`, expected string or map"},
      {tree_event(edited(kLeaf, "is_selected", "1")), "invalid type: integer `1`, expected a boolean"},
      {tree_event(edited(kLeaf, "node_type", R"("Window")")),
       "unknown variant `Window`, expected one of `container`, `window`, `placeholder`"},
      {tree_event(edited(kLeaf, "pending_split", R"("Up")")), "unknown variant `Up`, expected one of `left`, `right`, `up`, `down`"},
      {tree_event(edited(kLeaf, "role", "1")), "invalid type: integer `1`, expected a string"},
      {tree_event(edited(kLeaf, "node_id", "-1")), "invalid value: integer `-1`, expected u64"},
      {tree_event(edited(kLeaf, "children", "{}")), "invalid type: map, expected a sequence"},
      {tree_event(edited(kLeaf, "children", "[1]")), "invalid type: integer `1`, expected struct ContainerTreeNode"},
      {tree_event(R"([2,"window",[[0,0],[10,20]],null,null,null,false,false,false,null,null])"),
       "invalid length 11, expected struct ContainerTreeNode with 12 elements"},
      {tree_event(R"([2,"window",[[0,0],[10,20]],null,null,null,false,false,false,null,null,[],0])"),
       "invalid length 13, expected 12 elements in sequence"},
      {tree_event(edited(kLeaf, "frame", R"([{"x":0,"y":0}])")), "invalid length 1, expected struct Rect with 2 elements"},
      {tree_event(edited(kLeaf, "frame", R"([[0,0],[1,1],[2,2]])")), "invalid length 3, expected 2 elements in sequence"},
      {tree_event(edited(kLeaf, "frame", R"({"origin":{"x":0}})")), "missing field `y`"},
      {tree_event(edited(kLeaf, "frame", R"({"origin":[0,0],"size":{"width":1}})")), "missing field `height`"},
      {tree_event(edited(kLeaf, "frame", "7")), "invalid type: integer `7`, expected struct Rect"},
      {tree_event(edited(kLeaf, "frame", R"({"origin":[0,"0"],"size":[1,1]})")), "invalid type: string \"0\", expected f64"},
  };
  for (const auto& c : cases) {
    auto e = decode(c.text);
    ASSERT_FALSE(e) << c.text;
    EXPECT_EQ(e.error(), "failed to decode event: " + c.error) << c.text;
  }
}

TEST(QuarnCliEvent, PrintedFromItsFields) {
  struct Case {
    std::string text;
    std::string compact;
  } cases[] = {
      {R"({"mode":"resize","extra":[1],"previous_mode":"default","type":"binding_mode_changed"})",
       R"({"type":"binding_mode_changed","previous_mode":"default","mode":"resize"})"},
      {R"(["workspace_changed",3,[1,4],"main",null])",
       R"({"type":"workspace_changed","space_id":3,"workspace_id":{"idx":1,"version":4},"workspace_name":"main","display_uuid":null})"},
      {R"({"type":"window_title_changed","window_id":"WindowId { pid: 7, idx: 3 }","workspace_id":[0,1],"workspace_name":"w","previous_title":"a\nb\u0001\"/","new_title":"화면","space_id":3})",
       R"({"type":"window_title_changed","window_id":{"pid":7,"idx":3},"workspace_id":{"idx":0,"version":1},"workspace_index":null,"workspace_name":"w","previous_title":"a\nb\u0001\"/","new_title":"화면","space_id":3,"display_uuid":null})"},
      {R"({"type":"stacks_changed","workspace_id":[0,1],"workspace_index":1,"workspace_name":"w","stacks":[],"active_workspace_has_fullscreen":true,"space_id":3,"display_uuid":"D"})",
       R"({"type":"stacks_changed","workspace_id":{"idx":0,"version":1},"workspace_index":1,"workspace_name":"w","stacks":[],"active_workspace_has_fullscreen":true,"space_id":3,"display_uuid":"D"})"},
      {tree_event(edited(edited(kLeaf, "weight", "0.5"), "x", "1")),
       R"({"type":"layout_changed","workspace_id":{"idx":0,"version":1},"workspace_index":null,"workspace_name":"main","space_id":3,"display_uuid":null,"layout":{"space_id":3,"workspace_id":0,"is_active_workspace":true,"mode":"bsp","floating_windows":[],"tiled_windows":[],"focused_window":null,"selected_window":null,"container_tree":{"node_id":2,"node_type":"window","frame":{"origin":{"x":0.0,"y":0.0},"size":{"width":10.0,"height":20.0}},"layout_kind":null,"weight":0.5,"window_id":null,"is_selected":false,"is_fullscreen":false,"is_fullscreen_within_gaps":false,"role":null,"pending_split":null,"children":[]}}})"},
  };
  for (const auto& c : cases) {
    auto e = decode(c.text);
    ASSERT_TRUE(e) << c.text << ": " << e.error();
    auto compact = quarn_cli::event_text(*e, false);
    ASSERT_TRUE(compact);
    EXPECT_EQ(*compact, c.compact);
    // What is printed reads back as the same event.
    auto again = decode(*compact);
    ASSERT_TRUE(again) << *compact;
    EXPECT_EQ(*again, *e);
  }
}

TEST(QuarnCliEvent, PrettyLayout) {
  auto workspace = decode(R"({"type":"workspace_changed","space_id":3,"workspace_id":{"idx":1,"version":4},"workspace_name":"main"})");
  ASSERT_TRUE(workspace);
  EXPECT_EQ(*quarn_cli::event_text(*workspace, true),
            "{\n"
            "  \"type\": \"workspace_changed\",\n"
            "  \"space_id\": 3,\n"
            "  \"workspace_id\": {\n"
            "    \"idx\": 1,\n"
            "    \"version\": 4\n"
            "  },\n"
            "  \"workspace_name\": \"main\",\n"
            "  \"display_uuid\": null\n"
            "}");
  auto tree = decode(tree_event(kLeaf));
  ASSERT_TRUE(tree);
  const std::string pretty = *quarn_cli::event_text(*tree, true);
  EXPECT_NE(pretty.find("\n      \"children\": []\n    }\n  }\n}"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\n    \"floating_windows\": [],\n"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\n      \"window_id\": null,\n"), std::string::npos) << pretty;
  auto title = decode(R"({"type":"window_title_changed","window_id":[7,3],"workspace_id":[0,1],"workspace_name":"w","previous_title":"one\ntwo","new_title":"","space_id":3})");
  ASSERT_TRUE(title);
  EXPECT_NE(quarn_cli::event_text(*title, true)->find("\n  \"previous_title\": \"one\\ntwo\",\n"), std::string::npos);
}

}  // namespace
}  // namespace event_test
