#pragma once
// The program run on its own: a menu-bar item and one settings window, both
// driving one keyboard engine that starts paused.
#include <memory>
#include <string>
#include <vector>

#include "keyboard_engine.hpp"

namespace velmora::ui {
class Button;
class TextField;
class Window;
class Menu;
class MenuItem;
class StatusItem;
}  // namespace velmora::ui

namespace velmora::keyboard {

inline constexpr const char* kTestPadText = "Type here to test. This text is never saved.";

class ChordmapApp {
 public:
  // `bundlePath`: the application bundle the program runs from ("" when none).
  ChordmapApp(EnginePlatform platform, std::string configPath, UserDefaultsStore* defaults, std::string bundlePath);
  ~ChordmapApp();

  KeyboardEngine& engine() { return *engine_; }
  const std::shared_ptr<ui::Window>& window() const { return window_; }
  const std::shared_ptr<ui::StatusItem>& statusItem() const { return statusItem_; }
  const std::shared_ptr<ui::Menu>& menu() const { return menu_; }

  // The launch: the application becomes an accessory, the window and the
  // menu-bar item appear.
  void applicationDidFinishLaunching();
  // Regular application, activated, the settings window in front.
  void showSettings();
  // Ends the program (stopping the engine).
  void terminate();
  bool terminated() const { return terminated_; }

 private:
  void build();
  void refresh();
  void toggle();

  std::unique_ptr<KeyboardEngine> engine_;
  EnginePlatform p_;
  std::string bundlePath_;
  bool terminated_ = false;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::StatusItem> statusItem_;
  std::shared_ptr<ui::Menu> menu_;
  std::shared_ptr<ui::MenuItem> stateItem_, toggleItem_;
  std::shared_ptr<ui::Button> headerButton_;
  std::shared_ptr<ui::TextField> status_, configPath_, configStatus_, permissions_, foreground_, counters_, testPad_;
};

// Runs the settings application until it quits; the exit code.
int runSettingsApplication(const std::string& configPath, UserDefaultsStore* defaults, const std::string& bundlePath);

}  // namespace velmora::keyboard
