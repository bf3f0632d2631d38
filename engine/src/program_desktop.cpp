// The program's desktop: the process's simulated desktop, with the engine as
// a background application that owns the wallpaper windows.
#include <unistd.h>

#include <map>
#include <mutex>

#include "engine_app.hpp"
#include "wallpaper_window.hpp"
#include "platform/desktop.hpp"
#include "platform/input/event_system.hpp"
#include "platform/input/process_sink.hpp"
#include "platform/power_source.hpp"

namespace velmora::engine {
namespace {

inline constexpr const char* kEngineBundleId = "dev.brackmoor.velmora.engine";
inline constexpr const char* kEngineName = "VelmoraEngine";
inline constexpr const char* kWindowTitle = "Velmora Wallpaper";
inline constexpr const char* kSnapshotTitleNote = " [snapshot, scaled to fill]";

namespace input = platform::input;

// An event of the event system as the engine sees it.
DesktopEvent desktopEvent(const input::Event& e) {
  DesktopEvent out;
  out.type = e.type();
  out.location = {e.location().x, e.location().y};
  out.keyCode = static_cast<uint16_t>(e.integerField(input::field::keyboardKeycode));
  out.modifierFlags = e.flags();
  out.button = static_cast<uint32_t>(e.integerField(input::field::mouseButtonNumber));
  return out;
}

class SimulatedDesktop final : public Desktop {
 public:
  SimulatedDesktop(platform::SimDesktop& desktop, input::EventSystem& events) : desktop_(desktop), events_(events) {
    platform::AppSpec app;
    app.pid = ::getpid();
    app.bundleId = kEngineBundleId;
    app.name = kEngineName;
    app.activationPolicy = platform::policy::accessory;  // no Dock icon, no menu bar
    desktop_.launchApp(app);
  }

  std::vector<Screen> screens() override {
    std::vector<Screen> out;
    for (const platform::NsScreen& s : desktop_.nsScreens())
      out.push_back({s.number, {s.frame.x, s.frame.y, s.frame.width, s.frame.height}});
    return out;
  }
  std::optional<std::string> displayUuid(uint32_t number) override { return desktop_.cgDisplayUuid(number); }

  uint64_t showWindow(const WindowDescription& w) override {
    platform::WindowSpec spec;
    spec.pid = ::getpid();
    spec.frame = serverFrame(w.frame);
    spec.level = w.level;
    spec.title = title(w);
    spec.accessible = false;  // not a window the user arranges
    spec.ignoresMouseEvents = w.ignoresMouseEvents;
    const uint64_t id = desktop_.openWindow(spec);
    if (id) titles_[id] = spec.title;
    if (id) events_.setWindowIgnoresMouse(static_cast<uint32_t>(id), w.ignoresMouseEvents);
    return id;
  }
  void updateWindow(uint64_t id, const WindowDescription& w) override {
    desktop_.setWindowFrame(static_cast<uint32_t>(id), serverFrame(w.frame));
    desktop_.setWindowLevel(static_cast<uint32_t>(id), w.level);
    desktop_.setWindowIgnoresMouseEvents(static_cast<uint32_t>(id), w.ignoresMouseEvents);
    events_.setWindowIgnoresMouse(static_cast<uint32_t>(id), w.ignoresMouseEvents);
    if (std::string t = title(w); titles_[id] != t) {
      desktop_.setWindowTitle(static_cast<uint32_t>(id), t);
      titles_[id] = std::move(t);
    }
  }
  void removeWindow(uint64_t id) override {
    titles_.erase(id);
    if (keyWindow_ == id) keyWindow_ = 0;
    events_.setWindowIgnoresMouse(static_cast<uint32_t>(id), false);
    desktop_.closeWindow(static_cast<uint32_t>(id));
  }

  std::optional<std::vector<WindowListEntry>> onScreenWindows(bool excludeDesktopElements) override {
    std::vector<WindowListEntry> out;
    for (const platform::WindowState& w : desktop_.windows()) {
      if (!w.onScreen) continue;
      if (excludeDesktopElements && w.spec.level == platform::kDesktopWindowLevel) continue;
      const platform::Rect& f = w.spec.frame;
      out.push_back({w.spec.id, w.spec.level, w.spec.pid, Frame{f.x, f.y, f.width, f.height}});
    }
    return out;
  }
  std::optional<std::vector<AudioProcess>> audioProcesses() override {
    const std::vector<int> playing = desktop_.processesPlayingAudio();
    std::vector<AudioProcess> out;
    for (int pid : playing) out.push_back({pid, 1u});
    return out;
  }
  std::vector<RunningApplication> runningApplications() override {
    std::vector<RunningApplication> out;
    for (const platform::RunningApp& a : desktop_.apps()) out.push_back({a.bundleId, a.name, a.pid});
    return out;
  }
  std::optional<RunningApplication> frontmostApplication() override {
    auto app = desktop_.runningApplication(desktop_.frontPid());
    if (!app) return std::nullopt;
    return RunningApplication{app->bundleId, app->name, app->pid};
  }
  bool lowPowerModeEnabled() override { return desktop_.lowPowerModeEnabled(); }
  // The simulated desktop's battery when it has one, else the machine's: the
  // same sources the bar reads.
  std::optional<std::vector<PowerSource>> powerSources() override {
    namespace power = platform::power;
    auto sources = power::systemPowerSources()->copyDescriptions();
    if (!sources) return std::nullopt;
    std::vector<PowerSource> out;
    for (const power::Description& d : *sources) {
      auto state = d.find(power::kPowerSourceStateKey);
      const auto* text = state != d.end() ? std::get_if<std::string>(&state->second) : nullptr;
      out.push_back({text ? *text : std::string(power::kAcPowerValue)});
    }
    return out;
  }
  void setNotificationHandler(std::function<void(DesktopNotification)> handler) override {
    {
      std::lock_guard lock(mu_);
      handler_ = std::move(handler);
    }
    if (subscription_ != 0) return;
    subscription_ = desktop_.subscribeWorkspace([this](const platform::WorkspaceEvent& e) {
      std::optional<DesktopNotification> n;
      if (e.name == "NSApplicationDidChangeScreenParametersNotification")
        n = DesktopNotification::screenParametersChanged;
      else if (e.name == "NSProcessInfoPowerStateDidChangeNotification")
        n = DesktopNotification::powerStateChanged;
      else if (e.name == "IOPSPowerSourcesChanged")
        n = DesktopNotification::powerSourcesChanged;
      else if (e.name == "NSWorkspaceWillSleepNotification")
        n = DesktopNotification::willSleep;
      if (!n) return;
      std::lock_guard lock(mu_);
      if (handler_) handler_(*n);
    });
  }
  ~SimulatedDesktop() override {
    if (subscription_ != 0) desktop_.unsubscribe(subscription_);
    input::setProcessSink(&desktop_, nullptr);
  }

  void activateIgnoringOtherApps() override { desktop_.activateApp(::getpid()); }
  void activateApplication(int pid) override { desktop_.activateApp(pid); }
  void makeKeyAndOrderFront(uint64_t id) override {
    desktop_.raiseWindow(static_cast<uint32_t>(id));
    keyWindow_ = id;
  }
  void resignKey(uint64_t id) override {
    if (keyWindow_ == id) keyWindow_ = 0;
  }
  Point mouseLocation() override {
    const platform::Point at = events_.cursor().location;
    return {at.x, mainScreenTop() - at.y};
  }
  uint64_t addLocalMonitor(uint64_t mask, std::function<bool(const DesktopEvent&)> handler) override {
    return events_.addLocalMonitor(mask, [handler = std::move(handler)](input::Event e) -> std::optional<input::Event> {
      if (handler(desktopEvent(e))) return std::nullopt;
      return e;
    });
  }
  uint64_t addGlobalMonitor(uint64_t mask, std::function<void(const DesktopEvent&)> handler) override {
    return events_.addGlobalMonitor(mask, [handler = std::move(handler)](const input::Delivery& d) {
      if (d.event) handler(desktopEvent(*d.event));
    });
  }
  void removeMonitor(uint64_t token) override { events_.removeMonitor(token); }
  // The process's own dispatcher sees every delivery; ours go to the engine.
  void setEventHandler(std::function<void(const DesktopEvent&)> handler) override {
    if (!handler) return input::setProcessSink(&desktop_, nullptr);
    input::setProcessSink(&desktop_, [handler = std::move(handler)](const input::Delivery& d) {
      if (d.to == ::getpid() && d.event) handler(desktopEvent(*d.event));
    });
  }

 private:
  // The title names what the window plays, and says when a still image
  // stands in for its page, for whoever drives this desktop.
  static std::string title(const WindowDescription& w) {
    std::string t = w.shows.empty() ? std::string(kWindowTitle) : std::string(kWindowTitle) + " — " + w.shows;
    if (w.content == kContentSnapshot) t += kSnapshotTitleNote;
    return t;
  }
  // Screen frames count from the bottom left of the main screen, y up; the
  // window server's from its top left, y down.
  double mainScreenTop() const {
    const auto screens = desktop_.nsScreens();
    return screens.empty() ? 0 : screens.front().frame.y + screens.front().frame.height;
  }
  platform::Rect serverFrame(const Frame& f) const {
    const double top = mainScreenTop();
    return {f.x, top - (f.y + f.height), f.width, f.height};
  }
  platform::SimDesktop& desktop_;
  input::EventSystem& events_;
  uint64_t keyWindow_ = 0;
  std::map<uint64_t, std::string> titles_;
  std::mutex mu_;
  std::function<void(DesktopNotification)> handler_;
  uint64_t subscription_ = 0;
};

}  // namespace

std::unique_ptr<Desktop> makeProgramDesktop() {
  return std::make_unique<SimulatedDesktop>(platform::SimDesktop::shared(), input::EventSystem::shared());
}

}  // namespace velmora::engine
