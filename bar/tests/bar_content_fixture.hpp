#pragma once
// Content views over a module set whose slots show text: each shown slot's
// item gets a text, so the islands have widths to lay out and to fit.
#include <memory>
#include <optional>
#include <string>

#include "panel/bar_content_view.hpp"
#include "platform/desktop.hpp"
#include "process/process_arguments.hpp"
#include "view_fixture.hpp"
#include "views/module_item_view.hpp"

namespace velmora::bar::testing {

// One built-in 1512 × 982 display with a 200-point notch, 32 high.
inline platform::Scenario oneNotchedDisplay() {
  platform::Scenario scenario;
  platform::DisplaySpec notched;
  notched.id = 1;
  notched.bounds = {0, 0, 1512, 982};
  notched.main = true;
  notched.notchHeight = 32;
  notched.builtin = true;
  scenario.displays = {notched};
  return scenario;
}

inline ModuleItemView& itemOf(const std::shared_ptr<ModulePod>& pod) {
  return *std::dynamic_pointer_cast<ModuleItemView>(pod->items().at(0));
}

// Shows `text` in the pod's item and the pod itself.
inline void showText(const std::shared_ptr<ModulePod>& pod, const std::string& text) {
  itemOf(pod).setText(text);
  itemOf(pod).setHidden(false);
  pod->setHidden(false);
}

class ContentTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ProcessArguments::set({"VelmoraBar"});
  }
  void TearDown() override {
    ProcessArguments::set({"VelmoraBar"});
    ViewTest::TearDown();
  }

  // Every slot of both islands shows a short text.
  void fillSlots() {
    showText(modules->media->pod(), "Song");
    showText(modules->codexUsage->pod(), "codex 12%");
    modules->cpu->item()->setText("12%");
    modules->memory->item()->setText("40%");
    showText(modules->media->volumePod(), "50%");
    showText(modules->battery->pod(), "90%");
    showText(modules->clock->pod(), "12:00");
  }

  std::shared_ptr<BarContentView> content(BarSettings settings, double width, std::optional<NotchRange> notch,
                                          std::optional<double> inset = std::nullopt,
                                          std::optional<uint32_t> displayID = std::nullopt) {
    auto view = std::make_shared<BarContentView>(modules, settings, true, displayID, std::nullopt);
    view->setFrame({0, 0, width, 38});
    view->setNotchRange(notch);
    view->setNotchTopInset(inset);
    view->layoutSubtreeIfNeeded();
    return view;
  }

  std::shared_ptr<ModuleSet> modules = std::make_shared<ModuleSet>();
};

}  // namespace velmora::bar::testing
