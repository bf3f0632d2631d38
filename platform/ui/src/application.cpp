#include "platform/ui/application.hpp"

#include <unistd.h>

#include "platform/desktop.hpp"
#include "platform/desktop_settings.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/notification.hpp"
#include "platform/ui/window.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::ui {

Application& Application::shared() {
  static Application app;
  return app;
}

Application::Application()
    : systemAppearance_(Appearance::aqua), loop_(&RunLoop::current()), mainThread_(std::this_thread::get_id()) {
  startInput();
  startSettings();
}

int Application::pid() const { return static_cast<int>(::getpid()); }

void Application::activate() {
  if (registered_) platform::SimDesktop::shared().activateApp(pid());
}

void Application::registerProcess(std::string name, std::optional<std::string> bundleId) {
  auto& desktop = platform::SimDesktop::shared();
  name_ = std::move(name);
  if (!desktop.runningApplication(pid())) {
    platform::AppSpec spec;
    spec.pid = pid();
    spec.bundleId = std::move(bundleId);
    if (!name_.empty()) spec.name = name_;
    spec.activationPolicy = static_cast<int>(policy_);
    desktop.launchApp(spec);
  }
  registered_ = desktop.runningApplication(pid()).has_value();
  if (registered_) desktop.setActivationPolicy(pid(), static_cast<int>(policy_));
}

void Application::setActivationPolicy(ActivationPolicy policy) {
  policy_ = policy;
  if (registered_) platform::SimDesktop::shared().setActivationPolicy(pid(), static_cast<int>(policy));
}

void Application::setAppearance(std::optional<Appearance> appearance) {
  appearance_ = std::move(appearance);
  propagateAppearance();
}

Appearance Application::effectiveAppearance() const {
  if (appearance_) return *appearance_;
  return systemAppearance();
}

Appearance Application::systemAppearance() const {
  return Appearance::named(systemAppearance_).value_or(Appearance::light());
}

void Application::setSystemAppearance(const Appearance& appearance) {
  applySystemAppearance(appearance);
  platform::DesktopSettings::shared().setDark(appearance.isDark());
}

void Application::applySystemAppearance(const Appearance& appearance) {
  if (appearance.name() == systemAppearance_) return;
  systemAppearance_ = appearance.name();
  propagateAppearance();
  NotificationCenter::distributedCenter().post(kThemeChangedNotification);
}

void Application::setReduceMotion(bool on) {
  applyReduceMotion(on);
  platform::DesktopSettings::shared().setReduceMotion(on);
}

void Application::applyReduceMotion(bool on) {
  if (on == reduceMotion_) return;
  reduceMotion_ = on;
  NotificationCenter::workspaceCenter().post(kAccessibilityDisplayOptionsChangedNotification);
}

// The desktop's settings at start, and their changes as they come (from the
// control socket's thread too: they are applied on the main loop).
void Application::startSettings() {
  auto& settings = platform::DesktopSettings::shared();
  if (settingsObserver_) settings.removeObserver(settingsObserver_);
  systemAppearance_ = settings.dark() ? Appearance::darkAqua : Appearance::aqua;
  reduceMotion_ = settings.reduceMotion();
  detail::connectDesktopNotifications();
  settingsObserver_ = settings.observe([](platform::SettingChange change, const std::string&) {
    if (change == platform::SettingChange::defaultValue) return;
    auto apply = [] {
      auto& app = Application::shared();
      auto& now = platform::DesktopSettings::shared();
      if (app.systemAppearance().isDark() != now.dark())
        app.applySystemAppearance(now.dark() ? Appearance::dark() : Appearance::light());
      app.applyReduceMotion(now.reduceMotion());
    };
    auto& app = Application::shared();
    if (RunLoop::current_if_any() == &app.mainLoop())
      apply();
    else
      app.mainLoop().post(apply);
  });
}

void Application::propagateAppearance() {
  for (auto& w : windows())
    if (w->contentView()) w->contentView()->noteAppearanceChange();
}

RunLoop& Application::mainLoop() const { return *loop_; }

void Application::setMainLoop(RunLoop& loop) {
  loop_ = &loop;
  mainThread_ = std::this_thread::get_id();
}

void Application::addWindow(const std::shared_ptr<Window>& w) {
  interest_ = true;
  std::erase_if(windows_, [](auto& weak) { return weak.expired(); });
  for (auto& weak : windows_)
    if (weak.lock() == w) return;
  windows_.push_back(w);
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> out;
  for (auto& weak : windows_)
    if (auto w = weak.lock(); w && !w->isClosed()) out.push_back(std::move(w));
  return out;
}

std::shared_ptr<Window> Application::windowWithNumber(uint32_t number) const {
  if (number == 0) return nullptr;
  for (auto& w : windows())
    if (w->windowNumber() == number) return w;
  return nullptr;
}

void Application::resetForTesting() {
  resetMenusForTesting();
  for (auto& w : windows()) w->close();
  windows_.clear();
  registered_ = false;
  name_.clear();
  policy_ = ActivationPolicy::regular;
  appearance_.reset();
  // Not the test's own loop, which is gone before the next test runs.
  setMainLoop(RunLoop::lasting());
  resetInput();
  startInput();
  startSettings();
}

}  // namespace velmora::ui
