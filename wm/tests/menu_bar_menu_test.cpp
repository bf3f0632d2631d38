// The status menu: its structure and what each item posts, the key
// equivalents taken from the key bindings, the workspace items and the
// check marks that follow the reactor's snapshots.
#include <gtest/gtest.h>

#include "menu_bar_support.hpp"
#include "ui/menu_bar/hotkeys.hpp"
#include "ui/menu_bar/menu_icon.hpp"

namespace menu_bar_menu_test {

using quarn_protocol::LayoutCommand;
using quarn_protocol::LayoutMode;
using quarn_protocol::ReactorCommand;
using quarn_protocol::WmCmd;
using quarn_wm::config::Hotkey;
using quarn_wm::config::WmCommand;
using quarn_wm::sys::hotkey::KeyCode;
using quarn_wm::sys::hotkey::Modifiers;
using quarn_wm::testing::workspace;
using quarn_wm::ui::menu_bar::MenuAction;
using quarn_wm::ui::menu_bar::MenuHotkeys;
using quarn_wm::ui::menu_bar::MenuIcon;
using velmora::ui::Button;
namespace km = velmora::ui::keymod;

Hotkey key(std::uint8_t code, std::uint8_t modifiers = Modifiers::kAltLeft) {
  return Hotkey{Modifiers{modifiers}, static_cast<KeyCode>(code)};
}
WmCommand wm(WmCmd::Value v) { return WmCommand{WmCmd{std::move(v)}}; }
WmCommand layout(LayoutCommand::Value v) { return WmCommand{quarn_protocol::Command{LayoutCommand{std::move(v)}}}; }
WmCommand reactor(ReactorCommand::Value v) { return WmCommand{quarn_protocol::Command{ReactorCommand{std::move(v)}}}; }

class MenuBarMenu : public quarn_wm::testing::MenuBarTest {
 protected:
  MenuIcon make_icon() { return MenuIcon(actions_.first, reactor_.first, "/nonexistent/layouts"); }
  velmora::ui::MenuItemRef item(MenuIcon& icon, std::vector<std::string> path) {
    auto found = icon.menu()->find(path);
    return found ? found->item : nullptr;
  }
  std::vector<MenuAction> posted() { return quarn_wm::testing::drain(actions_.second); }
};

TEST_F(MenuBarMenu, FirstBindingWinsPerSlot) {
  const quarn_wm::ui::menu_bar::KeyBindings keys = {
      {key(45), layout(LayoutCommand::NextWorkspace{true})},      // n: next, first
      {key(46), wm(WmCmd::NextWorkspace{})},                      // m: later, ignored
      {key(35), wm(WmCmd::PrevWorkspace{})},                      // p
      {key(6), reactor(ReactorCommand::ToggleSpaceActivated{})},  // z
      {key(7), wm(WmCmd::ToggleSpaceActivated{})},                // x: later, ignored
      {key(15), wm(WmCmd::ReloadConfig{})},                       // r
      {key(12), reactor(ReactorCommand::SaveAndExit{})},          // q
      {key(18), layout(LayoutCommand::SwitchToWorkspace{0})},     // 1 for index 0
      {key(19), wm(WmCmd::SwitchToWorkspace{quarn_protocol::WorkspaceSelector::index(0)})},  // ignored
      {key(20), wm(WmCmd::SwitchToWorkspace{quarn_protocol::WorkspaceSelector::name("Mail")})},
      {key(21), wm(WmCmd::CloseWindow{})},  // not a menu command
  };
  MenuHotkeys h = MenuHotkeys::collect(keys);
  EXPECT_EQ(h.next_workspace, key(45));
  EXPECT_EQ(h.prev_workspace, key(35));
  EXPECT_EQ(h.tiling, key(6));
  EXPECT_EQ(h.reload_config, key(15));
  EXPECT_EQ(h.quit, key(12));
  EXPECT_EQ(h.for_workspace(0, "Mail"), key(18));  // the index wins over the name
  EXPECT_EQ(h.for_workspace(1, "Mail"), key(20));
  EXPECT_EQ(h.for_workspace(1, "Other"), std::nullopt);

  MenuIcon icon = make_icon();
  icon.sync_workspace_topology({workspace("w0", 0, "", true), workspace("w1", 1, "", false)}, keys);
  icon.update_config({}, keys);
  EXPECT_EQ(item(icon, {"Workspace", "Next Workspace"})->keyEquivalent(), "n");
  EXPECT_EQ(item(icon, {"Quit Quarn"})->keyEquivalent(), "q");
  EXPECT_EQ(item(icon, {"Tiling"})->keyEquivalent(), "z");
  // Index 0's binding is on the first workspace, whose title ends in 1.
  EXPECT_EQ(item(icon, {"Workspace", "Workspace 1"})->keyEquivalent(), "1");
  EXPECT_EQ(item(icon, {"Workspace", "Workspace 2"})->keyEquivalent(), "");
}

TEST_F(MenuBarMenu, KeyEquivalentTable) {
  struct Case {
    std::uint8_t code, modifiers;
    std::string key;
    std::uint64_t mask;
  } cases[] = {
      {0, Modifiers::kAltLeft, "a", km::option},
      {10, Modifiers::kAltLeft, "", 0},  // the section key
      {36, Modifiers::kAltLeft, "", 0},  // Return
      {48, Modifiers::kAltLeft, "", 0},  // Tab
      {49, Modifiers::kAltLeft, "", 0},  // Space
      {51, Modifiers::kAltLeft, "", 0},
      {122, Modifiers::kAltLeft, "", 0},  // F1
      {42, Modifiers::kCtrlRight, "\\", km::control},
      {50, Modifiers::kMetaLeft, "`", km::command},
      {22, 0, "6", 0},
      {23, 0, "5", 0},
      {1, Modifiers::kShiftLeft | Modifiers::kMetaRight, "s", km::shift | km::command},
  };
  for (const Case& c : cases) {
    auto item = velmora::ui::MenuItem::make("x");
    quarn_wm::ui::menu_bar::set_key_equivalent(*item, key(c.code, c.modifiers));
    EXPECT_EQ(item->keyEquivalent(), c.key) << int(c.code);
    EXPECT_EQ(item->keyEquivalentModifierMask(), c.mask) << int(c.code);
  }
  auto none = velmora::ui::MenuItem::make("x");
  quarn_wm::ui::menu_bar::set_key_equivalent(*none, std::nullopt);
  EXPECT_EQ(none->keyEquivalentModifierMask(), 0u);
}

TEST_F(MenuBarMenu, StructureAndPostedActions) {
  MenuIcon icon = make_icon();
  EXPECT_EQ(icon.menu()->title(), "Quarn");
  std::vector<std::string> top;
  for (const auto& i : icon.menu()->items()) top.push_back(i->isSeparatorItem() ? "-" : i->title());
  EXPECT_EQ(top, (std::vector<std::string>{"Tiling", "-", "Workspace", "Layout", "Saved Layouts", "-", "Reload Config",
                                           "Settings\u2026", "-", "Help", "-", "Sponsor Quarn on GitHub", "-",
                                           "Quit Quarn"}));
  EXPECT_FALSE(item(icon, {"Workspace"})->isEnabled());
  EXPECT_EQ(item(icon, {"Sponsor Quarn on GitHub"})->subtitle(), "help fund continued development");
  EXPECT_EQ(icon.status_item()->autosaveName(), "quarn");

  icon.sync_workspace_topology({workspace("w0", 0, "", true), workspace("w1", 1, "Mail", false)}, {});
  struct Case {
    std::vector<std::string> path;
    MenuAction want;
  } cases[] = {
      {{"Tiling"}, MenuAction::ToggleSpaceActivation{}},
      {{"Workspace", "Next Workspace"}, MenuAction::NextWorkspace{}},
      {{"Workspace", "Previous Workspace"}, MenuAction::PrevWorkspace{}},
      {{"Workspace", "Mail (2)"}, MenuAction::SwitchWorkspace{1}},
      {{"Layout", "Traditional"}, MenuAction::SetLayout{LayoutMode::traditional}},
      {{"Layout", "BSP"}, MenuAction::SetLayout{LayoutMode::bsp}},
      {{"Layout", "Floating"}, MenuAction::SetLayout{LayoutMode::floating}},
      {{"Layout", "Stack"}, MenuAction::SetLayout{LayoutMode::stack}},
      {{"Layout", "Master Stack"}, MenuAction::SetLayout{LayoutMode::master_stack}},
      {{"Layout", "Scrolling"}, MenuAction::SetLayout{LayoutMode::scrolling}},
      {{"Saved Layouts", "Update Master Layout"}, MenuAction::SaveMasterFile{}},
      {{"Reload Config"}, MenuAction::ReloadConfig{}},
      {{"Settings\u2026"}, MenuAction::OpenConfig{}},
      {{"Help", "Documentation"}, MenuAction::OpenDocumentation{}},
      {{"Help", "GitHub"}, MenuAction::OpenGitHub{}},
      {{"Help", "Matrix"}, MenuAction::OpenMatrix{}},
      {{"Sponsor Quarn on GitHub"}, MenuAction::OpenSponsor{}},
      {{"Quit Quarn"}, MenuAction::Quit{}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(icon.menu()->choose(c.path)) << c.path.back();
    auto got = posted();
    ASSERT_EQ(got.size(), 1u) << c.path.back();
    EXPECT_EQ(got[0], c.want) << c.path.back();
  }
  // The reactor hears of every opening and closing of the menu.
  int opened = 0, closed = 0;
  for (auto& e : quarn_wm::testing::drain(reactor_.second)) {
    if (auto* o = std::get_if<quarn_wm::actor::reactor::Event::MenuOpened>(&e.value)) opened += o->pid == ::getpid();
    if (auto* c = std::get_if<quarn_wm::actor::reactor::Event::MenuClosed>(&e.value)) closed += c->pid == ::getpid();
  }
  EXPECT_EQ(opened, int(std::size(cases)));
  EXPECT_EQ(closed, int(std::size(cases)));
  // A workspace item without a tag to go by posts nothing.
  icon.handler().on_switch_workspace(nullptr);
  auto negative = velmora::ui::MenuItem::make("x");
  negative->setTag(-1);
  icon.handler().on_switch_workspace(negative.get());
  EXPECT_TRUE(posted().empty());
}

TEST_F(MenuBarMenu, WorkspaceItemsFollowTheActiveDisplay) {
  MenuIcon icon = make_icon();
  icon.sync_workspace_topology({workspace("w0", 0, "", true), workspace("w1", 1, "Mail", false)}, {});
  ASSERT_EQ(icon.workspace_items().size(), 2u);
  EXPECT_EQ(icon.workspace_items()[0].item->title(), "Workspace 1");
  EXPECT_EQ(icon.workspace_items()[1].item->title(), "Mail (2)");
  EXPECT_EQ(icon.workspace_items()[1].item->tag(), 1);
  EXPECT_TRUE(item(icon, {"Workspace"})->isEnabled());
  const auto first = icon.workspace_items()[0].item;

  // Another active workspace moves the check only.
  icon.sync_workspace_topology({workspace("w0", 0, "", false), workspace("w1", 1, "Mail", true)}, {});
  icon.update_menu_state(true, {workspace("w0", 0, "", false), workspace("w1", 1, "Mail", true, {}, "bsp")});
  EXPECT_EQ(icon.workspace_items()[0].item, first);
  EXPECT_EQ(first->state(), Button::State::off);
  EXPECT_EQ(icon.workspace_items()[1].item->state(), Button::State::on);
  EXPECT_EQ(item(icon, {"Layout", "BSP"})->state(), Button::State::on);
  EXPECT_EQ(item(icon, {"Layout", "Traditional"})->state(), Button::State::off);
  EXPECT_EQ(item(icon, {"Tiling"})->state(), Button::State::on);

  // A rename rebuilds the items.
  icon.sync_workspace_topology({workspace("w0", 0, "Code", false), workspace("w1", 1, "Mail", true)}, {});
  EXPECT_NE(icon.workspace_items()[0].item, first);
  EXPECT_EQ(icon.workspace_items()[0].item->title(), "Code (1)");

  // A mode of no known name checks no layout item; no active workspace checks nothing.
  icon.update_menu_state(false, {workspace("w1", 1, "Mail", true, {}, "Stack")});
  for (const char* t : {"Traditional", "BSP", "Floating", "Stack", "Master Stack", "Scrolling"})
    EXPECT_EQ(item(icon, {"Layout", t})->state(), Button::State::off) << t;
  EXPECT_EQ(item(icon, {"Tiling"})->state(), Button::State::off);
  icon.update_menu_state(false, {workspace("w1", 1, "Mail", false)});
  EXPECT_EQ(icon.workspace_items()[1].item->state(), Button::State::off);

  // No workspaces: "Workspace" disabled, its two fixed items kept.
  icon.sync_workspace_topology({}, {});
  EXPECT_FALSE(item(icon, {"Workspace"})->isEnabled());
  EXPECT_TRUE(item(icon, {"Workspace", "Next Workspace"}));
  EXPECT_TRUE(item(icon, {"Workspace", "Previous Workspace"}));
  EXPECT_EQ(item(icon, {"Workspace"})->submenu()->items().size(), 3u);
}

TEST_F(MenuBarMenu, DroppingTheIconRemovesTheStatusItem) {
  {
    MenuIcon icon = make_icon();
    EXPECT_EQ(velmora::ui::StatusBar::system().items().size(), 1u);
  }
  EXPECT_TRUE(velmora::ui::StatusBar::system().items().empty());
}

}  // namespace menu_bar_menu_test
