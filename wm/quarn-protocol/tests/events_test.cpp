#include "quarn_protocol/events.hpp"

#include "quarn_protocol/client.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn_protocol;
using E = QuarnEvent;

namespace {

std::string written(const E& e) {
  auto t = write_event(e);
  return t ? *t : "error: " + t.error();
}

// The kit's text of the event's value tree: `type`, then the payload's members.
std::string tree_text(const E& e, bool pretty) {
  auto fields = std::visit([](const auto& p) { return velmora::serde::to_json_value(p); }, e.value);
  if (!fields) return "error: " + fields.error();
  velmora::json::Object o;
  o.push_back("type", std::string(e.name()));
  for (auto& m : fields->as_object().members()) o.push_back(std::move(m.key), std::move(m.value));
  return velmora::json::write(velmora::json::Value(std::move(o)), {.pretty = pretty});
}

// A tree with every optional field given, nested three levels deep.
LayoutStateData full_layout() {
  ContainerTreeNode window;
  window.node_id = 7;
  window.node_type = NodeType::window;
  window.frame = {{-12.5, 1e16}, {0.1, 1.5e-7}};
  window.weight = std::numeric_limits<double>::quiet_NaN();
  window.window_id = WindowId{-4, 4294967295u};
  window.is_selected = true;
  window.is_fullscreen_within_gaps = true;
  window.role = std::string(kRoleMaster);
  window.pending_split = Direction::down;
  ContainerTreeNode column;
  column.node_id = 3;
  column.layout_kind = LayoutKind::vertical_stack;
  column.weight = 1.0 / 3;
  column.role = "col \"umn\"\n";
  column.children = {window, window};
  ContainerTreeNode root;
  root.node_id = 1;
  root.layout_kind = LayoutKind::horizontal;
  root.is_fullscreen = true;
  root.children = {column, ContainerTreeNode{}};
  LayoutStateData layout;
  layout.space_id = SpaceId{std::numeric_limits<std::uint64_t>::max()};
  layout.workspace_id = 2;
  layout.is_active_workspace = true;
  layout.mode = "master_stack";
  layout.floating_windows = {WindowId{1, 2}};
  layout.tiled_windows = {WindowId{3, 4}, WindowId{5, 6}};
  layout.focused_window = WindowId{3, 4};
  layout.selected_window = WindowId{5, 6};
  layout.container_tree = root;
  return layout;
}

}  // namespace

// The text is written straight from the records; it is the text the kit
// writes for their value tree, compact and pretty, for every kind.
TEST(QuarnEvent, TextIsTheValueTreeText) {
  const std::string odd = "tab\t \"q\" \\ / \u00e9 \u0001 \U0001F600";
  const WorkspaceId ws{5, 9};
  const E events[] = {
      E::BindingModeChanged{odd, ""},
      E::WorkspaceChanged{SpaceId{3}, ws, odd, "37D8832A-2D66-02CA-B9F7-8F30A301B230"},
      E::WindowsChanged{ws, "main", {debug_text(ws), odd}, SpaceId{0}, odd},
      E::WindowTitleChanged{WindowId{-7, 3}, ws, std::numeric_limits<std::uint64_t>::max(), "w", odd, "b", SpaceId{3}, "D"},
      E::FocusedWindowChanged{WindowId{7, 3}, ws, 0u, "main", SpaceId{3}, std::nullopt},
      E::StacksChanged{ws, 1u, "main",
                       {StackInfo{LayoutKind::vertical_stack, 2, 1, {"a", odd}}, StackInfo{}},
                       true, SpaceId{3}, "D"},
      E::LayoutChanged{ws, 4u, "main", SpaceId{3}, "D", full_layout()},
      E::SelectionChanged{ws, std::nullopt, "", SpaceId{3}, std::nullopt, LayoutStateData{}},
  };
  for (const auto& e : events) {
    for (bool pretty : {false, true}) {
      auto text = write_event_text(e, pretty);
      ASSERT_TRUE(text) << text.error();
      EXPECT_EQ(*text, tree_text(e, pretty)) << e.name() << (pretty ? " pretty" : " compact");
    }
  }
}

TEST(QuarnEvent, WrittenWithTheTypeFirst) {
  LayoutStateData layout;
  layout.space_id = SpaceId{3};
  layout.mode = "bsp";
  struct Case {
    E event;
    const char* text;
    EventKind kind;
  } cases[] = {
      {E::BindingModeChanged{"default", "resize"},
       R"({"type":"binding_mode_changed","previous_mode":"default","mode":"resize"})", EventKind::binding_mode_changed},
      {E::WorkspaceChanged{SpaceId{3}, WorkspaceId{2, 1}, "web", std::nullopt},
       R"({"type":"workspace_changed","space_id":3,"workspace_id":{"idx":2,"version":1},"workspace_name":"web","display_uuid":null})",
       EventKind::workspace_changed},
      {E::WindowsChanged{WorkspaceId{0, 1}, "main", {}, SpaceId{3}, "ABC"},
       R"({"type":"windows_changed","workspace_id":{"idx":0,"version":1},"workspace_name":"main","windows":[],"space_id":3,"display_uuid":"ABC"})",
       EventKind::windows_changed},
      {E::WindowTitleChanged{WindowId{7, 3}, WorkspaceId{0, 1}, 0u, "main", "a", "b", SpaceId{3}, std::nullopt},
       R"({"type":"window_title_changed","window_id":{"pid":7,"idx":3},"workspace_id":{"idx":0,"version":1},"workspace_index":0,"workspace_name":"main","previous_title":"a","new_title":"b","space_id":3,"display_uuid":null})",
       EventKind::window_title_changed},
      {E::FocusedWindowChanged{WindowId{7, 3}, WorkspaceId{0, 1}, std::nullopt, "main", SpaceId{3}, "ABC"},
       R"({"type":"focused_window_changed","window_id":{"pid":7,"idx":3},"workspace_id":{"idx":0,"version":1},"workspace_index":null,"workspace_name":"main","space_id":3,"display_uuid":"ABC"})",
       EventKind::focused_window_changed},
      {E::StacksChanged{WorkspaceId{0, 1}, 0u, "main",
                        {StackInfo{LayoutKind::vertical_stack, 2, 1,
                                   {debug_text(WindowId{7, 3}), debug_text(WindowId{7, 4})}}},
                        true, SpaceId{3}, std::nullopt},
       R"({"type":"stacks_changed","workspace_id":{"idx":0,"version":1},"workspace_index":0,"workspace_name":"main","stacks":[{"container_kind":"vertical_stack","total_count":2,"selected_index":1,"windows":["WindowId { pid: 7, idx: 3 }","WindowId { pid: 7, idx: 4 }"]}],"active_workspace_has_fullscreen":true,"space_id":3,"display_uuid":null})",
       EventKind::stacks_changed},
      {E::SelectionChanged{WorkspaceId{0, 1}, 0u, "main", SpaceId{3}, std::nullopt, layout},
       R"({"type":"selection_changed","workspace_id":{"idx":0,"version":1},"workspace_index":0,"workspace_name":"main","space_id":3,"display_uuid":null,"layout":{"space_id":3,"workspace_id":0,"is_active_workspace":false,"mode":"bsp","floating_windows":[],"tiled_windows":[],"focused_window":null,"selected_window":null,"container_tree":{"node_id":0,"node_type":"container","frame":{"origin":{"x":0.0,"y":0.0},"size":{"width":0.0,"height":0.0}},"layout_kind":null,"weight":null,"window_id":null,"is_selected":false,"is_fullscreen":false,"is_fullscreen_within_gaps":false,"role":null,"pending_split":null,"children":[]}}})",
       EventKind::selection_changed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.event), c.text);
    EXPECT_EQ(kind_of(c.event), c.kind) << c.text;
    auto back = read_event(c.text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.event) << c.text;
  }
}

TEST(QuarnEvent, ClientReading) {
  auto later_type = read_event(R"({"mode":"resize","extra":1,"previous_mode":"default","type":"binding_mode_changed"})");
  ASSERT_TRUE(later_type) << later_type.error();
  EXPECT_EQ(*later_type, (E{E::BindingModeChanged{"default", "resize"}}));
  auto no_uuid = read_event(R"({"type":"workspace_changed","space_id":3,"workspace_id":{"idx":2,"version":1},"workspace_name":"web"})");
  ASSERT_TRUE(no_uuid) << no_uuid.error();
  EXPECT_EQ(std::get<E::WorkspaceChanged>(no_uuid->value).display_uuid, std::nullopt);

  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {R"("binding_mode_changed")",
       "invalid type: string \"binding_mode_changed\", expected internally tagged enum QuarnEvent at line 1 column 22"},
      {R"({"mode":"a"})", "missing field `type` at line 1 column 12"},
      {R"({"type":"moved"})",
       "unknown variant `moved`, expected one of `binding_mode_changed`, `workspace_changed`, `windows_changed`, "
       "`window_title_changed`, `focused_window_changed`, `stacks_changed`, `layout_changed`, `selection_changed` "
       "at line 1 column 15"},
  };
  for (const auto& b : bad) {
    auto r = read_event(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error(), b.error);
  }
  auto missing = read_event(R"({"type":"binding_mode_changed","mode":"a"})");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("missing field `previous_mode`")) << missing.error();
  auto repeated = read_event(R"({"type":"binding_mode_changed","mode":"a","mode":"b","previous_mode":"c"})");
  ASSERT_FALSE(repeated);
  EXPECT_TRUE(repeated.error().starts_with("duplicate field `mode`")) << repeated.error();
}
