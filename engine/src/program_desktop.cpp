// The program's desktop: the process's simulated desktop, with the engine as
// a background application that owns the wallpaper windows.
#include <unistd.h>

#include <map>
#include <mutex>

#include "engine_app.hpp"
#include "wallpaper_window.hpp"
#include "platform/desktop.hpp"
#include "platform/power_supply.hpp"

namespace velmora::engine {
namespace {

inline constexpr const char* kEngineBundleId = "dev.brackmoor.velmora.engine";
inline constexpr const char* kEngineName = "VelmoraEngine";
inline constexpr const char* kWindowTitle = "Velmora Wallpaper";
inline constexpr const char* kSnapshotTitleNote = " [snapshot, scaled to fill]";

class SimulatedDesktop final : public Desktop {
 public:
  explicit SimulatedDesktop(platform::SimDesktop& desktop) : desktop_(desktop) {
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
    const uint64_t id = desktop_.openWindow(spec);
    if (id) titles_[id] = spec.title;
    return id;
  }
  void updateWindow(uint64_t id, const WindowDescription& w) override {
    desktop_.setWindowFrame(static_cast<uint32_t>(id), serverFrame(w.frame));
    desktop_.setWindowLevel(static_cast<uint32_t>(id), w.level);
    if (std::string t = title(w); titles_[id] != t) {
      desktop_.setWindowTitle(static_cast<uint32_t>(id), t);
      titles_[id] = std::move(t);
    }
  }
  void removeWindow(uint64_t id) override {
    titles_.erase(id);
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
    for (const platform::RunningApp& a : desktop_.apps()) out.push_back({a.bundleId, a.name});
    return out;
  }
  std::optional<RunningApplication> frontmostApplication() override {
    auto app = desktop_.runningApplication(desktop_.frontPid());
    if (!app) return std::nullopt;
    return RunningApplication{app->bundleId, app->name};
  }
  bool lowPowerModeEnabled() override { return desktop_.lowPowerModeEnabled(); }
  // The simulated desktop's battery when it has one, else the machine's.
  std::optional<std::vector<PowerSource>> powerSources() override {
    const platform::BatterySpec battery = desktop_.battery();
    if (battery.present)
      return std::vector<PowerSource>{{battery.onBattery ? platform::kBatteryPowerState : platform::kAcPowerState}};
    auto states = platform::powerSourceStates();
    if (!states) return std::nullopt;
    std::vector<PowerSource> out;
    for (std::string& s : *states) out.push_back({std::move(s)});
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
  platform::Rect serverFrame(const Frame& f) const {
    const auto screens = desktop_.nsScreens();
    const double top = screens.empty() ? 0 : screens.front().frame.y + screens.front().frame.height;
    return {f.x, top - (f.y + f.height), f.width, f.height};
  }
  platform::SimDesktop& desktop_;
  std::map<uint64_t, std::string> titles_;
  std::mutex mu_;
  std::function<void(DesktopNotification)> handler_;
  uint64_t subscription_ = 0;
};

}  // namespace

std::unique_ptr<Desktop> makeProgramDesktop() {
  return std::make_unique<SimulatedDesktop>(platform::SimDesktop::shared());
}

}  // namespace velmora::engine
