#pragma once
// What a module slot holds until the module itself is built: its name, its
// view (an empty, hidden pod or strip), a start and stop that only keep the
// running state, and a status line saying it is not there yet.
#include <string>

#include "modules/bar_module.hpp"
#include "views/module_item_view.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

class PlaceholderModule : public BarModule {
 public:
  PlaceholderModule(std::string name, ui::ViewRef view) : name_(std::move(name)), view_(std::move(view)) {
    view_->setHidden(true);
  }
  const std::string& name() const override { return name_; }
  const ui::ViewRef& view() const override { return view_; }
  void start() override {
    running_ = true;
    ++starts_;
  }
  void stop() override {
    running_ = false;
    ++stops_;
  }
  std::string statusLine() const override { return "module " + name_ + " not available yet"; }

  bool isRunning() const { return running_; }
  int startCalls() const { return starts_; }
  int stopCalls() const { return stops_; }

 private:
  std::string name_;
  ui::ViewRef view_;
  bool running_ = false;
  int starts_ = 0, stops_ = 0;
};

// A slot's pod with the one item view its module will show: empty, so it
// takes no width until something sets its content.
inline std::shared_ptr<ModulePod> makeItemPod() {
  return ui::make<ModulePod>(std::vector<ui::ViewRef>{ui::make<ModuleItemView>()});
}

}  // namespace velmora::bar
