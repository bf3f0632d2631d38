#pragma once
// What the bar's view tests share: a fresh desktop and application with
// light appearance, motion on, no glass, the fixed-advance measurer (every
// character 0.5 × the point size wide) and a clean transaction log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/desktop_settings.hpp"
#include "platform/input/event_system.hpp"
#include "platform/testing/process_state.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/settings.hpp"
#include "platform/ui/text.hpp"
#include "platform/ui/view.hpp"
#include "platform/ui/window.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::bar::testing {

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::resetProcessState();
    ui::Application::shared().resetForTesting();
    ui::Application::shared().setReduceMotion(false);
    ui::Application::shared().setAppearance(ui::Appearance::light());
    platform::DesktopSettings::shared().setGlassEffect(false);
    ui::UserDefaults::standard().removeObjectForKey("disableGlassEffect");
    ui::Transaction::flush();
    ui::TransactionLog::clear();
  }
  void TearDown() override {
    ui::Transaction::flush();
    ui::Application::shared().setReduceMotion(false);
    platform::DesktopSettings::shared().setGlassEffect(false);
    ui::Application::shared().resetForTesting();
  }
  // Commits the pending implicit transaction, so the log holds its changes.
  static void flush() { ui::Transaction::flush(); }

  // The left button as the user's hand moves it: pressed at `from`, moved to
  // `to` (a click when both are the same point), released there. Points are
  // global (top-left origin); each event is handled before the next, the
  // main loop running meanwhile.
  static void pressAndRelease(ui::Point from, ui::Point to) {
    auto& events = platform::input::EventSystem::shared();
    auto handled = [](const std::function<void(platform::input::Done)>& post) {
      auto done = std::make_shared<std::atomic<bool>>(false);
      post([done](const platform::input::Delivery&) { *done = true; });
      RunLoop& main = ui::Application::shared().mainLoop();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!*done && std::chrono::steady_clock::now() < until) main.run_once(Nanos(1'000'000));
      EXPECT_TRUE(*done) << "an event was not handled";
    };
    handled([&](platform::input::Done d) { events.hardwareMoveTo({from.x, from.y}, std::move(d)); });
    handled([&](platform::input::Done d) { events.hardwareButton(0, true, std::nullopt, std::move(d)); });
    if (to != from) handled([&](platform::input::Done d) { events.hardwareMoveTo({to.x, to.y}, std::move(d)); });
    handled([&](platform::input::Done d) { events.hardwareButton(0, false, std::nullopt, std::move(d)); });
  }
  // The middle of a view shown in a window, in global coordinates.
  static ui::Point middleOnDesktop(const ui::View& v) {
    const ui::Point inWindow = v.convertPointTo({v.bounds().width / 2, v.bounds().height / 2}, nullptr);
    const ui::Point onScreen = v.window()->convertPointToScreen(inWindow);
    const ui::Rect global = ui::globalRectFromScreen({onScreen.x, onScreen.y, 0, 0});
    return {global.x, global.y};
  }

  ui::ScopedTextMeasurer measurer_{std::make_shared<ui::FixedAdvanceMeasurer>()};
};

}  // namespace velmora::bar::testing
