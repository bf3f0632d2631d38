#pragma once
// What the bar's view tests share: a fresh desktop and application with
// light appearance, motion on, no glass, the fixed-advance measurer (every
// character 0.5 × the point size wide) and a clean transaction log.
#include <gtest/gtest.h>

#include "platform/desktop.hpp"
#include "platform/desktop_settings.hpp"
#include "platform/testing/process_state.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/settings.hpp"
#include "platform/ui/text.hpp"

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

  ui::ScopedTextMeasurer measurer_{std::make_shared<ui::FixedAdvanceMeasurer>()};
};

}  // namespace velmora::bar::testing
