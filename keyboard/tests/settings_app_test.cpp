// The settings application: its menu and header follow the engine, and its
// texts show the engine's state.
#include "engine_fixture.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/window.hpp"
#include "settings_app.hpp"

namespace velmora::keyboard::testing {
namespace settings_app_test {
namespace {

// The texts of every view of a window, depth first.
void texts(const ui::View& view, std::vector<std::string>& out) {
  if (auto t = view.inspectText()) out.push_back(*t);
  for (const auto& sub : view.subviews()) texts(*sub, out);
}

bool shows(const ui::Window& window, const std::string& text) {
  std::vector<std::string> all;
  texts(*window.contentView(), all);
  return std::find(all.begin(), all.end(), text) != all.end();
}

class SettingsAppTest : public EngineTest {
 protected:
  void SetUp() override { ui::Application::shared().setMainLoop(loop); }
  void TearDown() override { ui::StatusBar::system().removeAllForTesting(); }
  std::unique_ptr<ChordmapApp> app(const std::string& body) {
    return std::make_unique<ChordmapApp>(EnginePlatform{desk, es, hid, tis, ws, loop},
                                         configFile("[caps]\ntap = \"native\"\n" + body), nullptr, "");
  }
};

TEST_F(SettingsAppTest, MenuAndHeaderFollowTheEngine) {
  auto a = app("[keymap]\n\"caps+h\" = \"key:left\"\n");
  a->applicationDidFinishLaunching();
  EXPECT_EQ(ui::Application::shared().activationPolicy(), ui::ActivationPolicy::accessory);
  const auto& items = a->menu()->items();
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0]->title(), "Remapping paused");
  EXPECT_EQ(items[1]->title(), "Enable");
  EXPECT_EQ(items[2]->title(), "Show settings");
  EXPECT_EQ(items[3]->title(), "Reload TOML");
  EXPECT_EQ(items[5]->title(), "Quit Chordmap");
  EXPECT_EQ(a->window()->title(), "Chordmap");
  EXPECT_TRUE(shows(*a->window(), "Enable"));
  EXPECT_TRUE(shows(*a->window(), kTestPadText));
  items[1]->action()(*items[1]);
  EXPECT_TRUE(a->engine().enabled());
  EXPECT_EQ(items[0]->title(), "Remapping active");
  EXPECT_EQ(items[1]->title(), "Pause");
  EXPECT_TRUE(shows(*a->window(), "Pause"));
  EXPECT_TRUE(shows(*a->window(), "Active — using the loaded TOML configuration."));
  items[1]->action()(*items[1]);
  EXPECT_FALSE(a->engine().enabled());
  EXPECT_EQ(a->engine().diagnosticStatus().find("last_stop_reason")->as_string(), "external_request");
  items[2]->action()(*items[2]);
  EXPECT_EQ(ui::Application::shared().activationPolicy(), ui::ActivationPolicy::regular);
}

TEST_F(SettingsAppTest, ForegroundAndCounters) {
  EXPECT_TRUE(shows(*app("")->window(), "Foreground: com.example.editor"));
  desk.terminateAppSilently(kAppPid);
  auto a = app("");
  EXPECT_TRUE(shows(*a->window(), "Foreground: unknown"));
  EXPECT_TRUE(shows(*a->window(), "Physical Caps: down 0 · up 0 · taps 0 · mapped presses 0"));
  EXPECT_TRUE(shows(*a->window(), "Loaded 0 bindings · Caps tap: native"));
}

}  // namespace
}  // namespace settings_app_test
}  // namespace velmora::keyboard::testing
