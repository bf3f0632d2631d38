#include "quarn_protocol/key_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "test_support.hpp"
#include "velmora/toml.hpp"

using namespace quarn_protocol;
using L = LayoutCommand;
using R = ReactorCommand;
using W = WmCmd;
using quarn_protocol::testing::floating;
using quarn_protocol::testing::layout;
using quarn_protocol::testing::reactor;
using quarn_protocol::testing::wm;

namespace {

struct Binding {
  std::string key;
  WmCommand command;
};

std::string table_text(const std::vector<std::string>& path, const std::vector<Binding>& bindings) {
  velmora::json::Object table;
  for (const auto& b : bindings) {
    auto s = serialize_toml(b.command, table, b.key);
    EXPECT_TRUE(s) << b.key << ": " << s.error();
  }
  return key_table_toml(path, table);
}

// The saved text read back the way the configuration reads a key table.
std::map<std::string, velmora::Result<WmCommand>> read_back(std::string_view text,
                                                            const std::vector<std::string>& path,
                                                            BindingTable kind) {
  std::map<std::string, velmora::Result<WmCommand>> out;
  auto doc = velmora::toml::parse(text);
  if (!doc) {
    ADD_FAILURE() << "saved text does not parse: " << doc.error().text() << "\n" << text;
    return out;
  }
  const velmora::json::Value* table = &*doc;
  for (const auto& key : path) table = table ? table->find(key) : nullptr;
  if (!table || !table->is_object()) {
    ADD_FAILURE() << "no table at the path in\n" << text;
    return out;
  }
  for (const auto& m : table->as_object()) out.emplace(m.key, read_key_binding(m.value, kind));
  return out;
}

}  // namespace

TEST(KeyTable, EveryShapeIsWrittenAsItsSectionsAndReadsBack) {
  const std::vector<Binding> bindings = {
      {"Alt + T", layout(L::ToggleStack{})},
      {"Alt + H", layout(L::MoveFocus{Direction::left})},
      {"Alt + Enter", wm(W::Exec{ExecCmd{std::vector<std::string>{"/bin/bash", "-c", "open ."}}})},
      {"Alt + E", wm(W::Exec{ExecCmd{"open ."}})},
      {"Alt + O", wm(W::Exec{ExecCmd{std::vector<std::string>{"top"}}})},
      {"Alt + F", floating({true, std::nullopt})},
      {"Alt + G", floating({false, FloatingWindowSize{FloatingWindowSizePreset::smart}})},
      {"Alt + D", floating({false, FloatingWindowSize{FloatingWindowDimensions{640, 480}}})},
      {"Alt + L", layout(L::SetWorkspaceLayout{std::nullopt, LayoutMode::bsp})},
      {"Alt + S", layout(L::SwapWindows{{501, 1}, {-1, 2}})},
      {"Alt + W", reactor(R::CloseWindow{})},
      {"Alt + I", reactor(R::FocusWindow{{812, 40571}, 9u})},
      {"Alt + M", reactor(R::MoveWorkspaceToDisplay{DisplaySelector::direction(Direction::right), false})},
      {"Alt + R", reactor(R::RestoreLayout{"/tmp/l.ron", RestoreScope::space, RestoreSource::current_space})},
      {"Alt + N", layout(L::NextWorkspace{true})},
      {"Alt + Q", layout(L::AdjustMasterRatio{INFINITY})},
      {"Alt + 1", wm(W::SwitchToWorkspace{WorkspaceSelector::index(1)})},
      {"Alt + 2", wm(W::MoveWindowToWorkspace{WorkspaceSelector::name("web")})},
      {"Alt + V", layout(L::MoveWindowToWorkspace{WorkspaceSelector::index(3), false, std::nullopt})},
  };
  const std::string text = table_text({"keys"}, bindings);
  EXPECT_EQ(text,
            "[keys]\n"
            "\"Alt + T\" = \"toggle_stack\"\n"
            "\n[keys.\"Alt + 1\"]\n"
            "switch_to_workspace = 1\n"
            "\n[keys.\"Alt + 2\"]\n"
            "move_window_to_workspace = \"web\"\n"
            "\n[keys.\"Alt + D\".toggle_window_floating]\n"
            "center = false\n"
            "\n[keys.\"Alt + D\".toggle_window_floating.size]\n"
            "w = 640.0\n"
            "h = 480.0\n"
            "\n[keys.\"Alt + E\"]\n"
            "exec = \"open .\"\n"
            "\n[keys.\"Alt + Enter\"]\n"
            "exec = [\n"
            "    \"/bin/bash\",\n"
            "    \"-c\",\n"
            "    \"open .\",\n"
            "]\n"
            "\n[keys.\"Alt + F\".toggle_window_floating]\n"
            "center = true\n"
            "\n[keys.\"Alt + G\".toggle_window_floating]\n"
            "center = false\n"
            "size = \"smart\"\n"
            "\n[keys.\"Alt + H\"]\n"
            "move_focus = \"left\"\n"
            "\n[keys.\"Alt + I\".focus_window]\n"
            "window_server_id = 9\n"
            "\n[keys.\"Alt + I\".focus_window.window_id]\n"
            "pid = 812\n"
            "idx = 40571\n"
            "\n[keys.\"Alt + L\".set_workspace_layout]\n"
            "mode = \"bsp\"\n"
            "\n[keys.\"Alt + M\".move_workspace_to_display]\n"
            "selector = \"right\"\n"
            "wrap_around = false\n"
            "\n[keys.\"Alt + N\"]\n"
            "next_workspace = true\n"
            "\n[keys.\"Alt + O\"]\n"
            "exec = [\"top\"]\n"
            "\n[keys.\"Alt + Q\"]\n"
            "adjust_master_ratio = inf\n"
            "\n[keys.\"Alt + R\".restore_layout]\n"
            "path = \"/tmp/l.ron\"\n"
            "scope = \"space\"\n"
            "source = \"current_space\"\n"
            "\n[keys.\"Alt + S\"]\n"
            "swap_windows = [\n"
            "    { pid = 501, idx = 1 },\n"
            "    { pid = -1, idx = 2 },\n"
            "]\n"
            "\n[keys.\"Alt + V\".move_window_to_workspace]\n"
            "workspace = 3\n"
            "follow = false\n"
            "\n[keys.\"Alt + W\".close_window]\n");
  const auto back = read_back(text, {"keys"}, BindingTable::keys);
  ASSERT_EQ(back.size(), bindings.size());
  for (const auto& b : bindings) {
    ASSERT_TRUE(back.contains(b.key)) << b.key;
    EXPECT_EQ(back.at(b.key), b.command) << b.key;
  }
}

// The family is not written: names that the window manager's own commands
// share read back as those, and a flag that TOML cannot say leaves the name.
TEST(KeyTable, SharedNamesReadBackAsTheWindowManagersCommands) {
  const struct {
    WmCommand written;
    WmCommand read;
  } cases[] = {
      {layout(L::SwitchToWorkspace{2}), wm(W::SwitchToWorkspace{WorkspaceSelector::index(2)})},
      {layout(L::CreateWorkspace{}), wm(W::CreateWorkspace{})},
      {layout(L::SwitchToLastWorkspace{}), wm(W::SwitchToLastWorkspace{})},
      {reactor(R::ToggleSpaceActivated{}), wm(W::ToggleSpaceActivated{})},
      {reactor(R::ShowMissionControlCurrent{}), wm(W::ShowMissionControlCurrent{})},
      {reactor(R::DismissMissionControl{}), wm(W::DismissMissionControl{})},
      {layout(L::NextWorkspace{std::nullopt}), wm(W::NextWorkspace{})},
      {layout(L::PrevWorkspace{std::nullopt}), wm(W::PrevWorkspace{})},
  };
  for (const auto& c : cases) {
    const std::string text = table_text({"binding_modes", "ws"}, {{"k", c.written}});
    const auto back = read_back(text, {"binding_modes", "ws"}, BindingTable::binding_mode);
    ASSERT_EQ(back.size(), 1u) << text;
    EXPECT_EQ(back.at("k"), c.read) << text;
  }
}

TEST(KeyTable, OneCommandPerKeyTextAndEmptyModes) {
  EXPECT_EQ(table_text({"keys"}, {{"Alt + H", layout(L::MoveFocus{Direction::left})},
                                   {"Alt + H", layout(L::ToggleStack{})}}),
            "[keys]\n\"Alt + H\" = \"toggle_stack\"\n");
  EXPECT_EQ(table_text({"binding_modes", "resize mode"}, {}), "[binding_modes.\"resize mode\"]\n");
  // A table of only table entries needs no header line of its own.
  EXPECT_EQ(table_text({"binding_modes", "resize"},
                       {{"H", layout(L::ResizeWindowShrink{ResizeOrientation::horizontal})}}),
            "[binding_modes.resize.H]\nresize_window_shrink = \"horizontal\"\n");
}

TEST(KeyTable, WhatTomlCannotHoldFailsAndLeavesTheTable) {
  velmora::json::Object table;
  ASSERT_TRUE(serialize_toml(layout(L::ToggleStack{}), table, "Alt + T"));
  const auto before = table;
  auto s = serialize_toml(reactor(R::SaveLayout{std::string("/tmp/\xff.ron")}), table, "Alt + Y");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "path contains invalid UTF-8 characters");
  // TOML integers are signed 64-bit.
  auto big = serialize_toml(reactor(R::FocusDisplay{DisplaySelector::index(UINT64_MAX)}), table, "Alt + Z");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "an error occurred when writing a value");
  EXPECT_EQ(table, before);
}
