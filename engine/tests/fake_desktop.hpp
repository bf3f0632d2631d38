#pragma once
// A desktop the tests set up by hand: its screens, the windows shown, and
// what the playback rules sample (other windows, sound, applications, power).
#include <unistd.h>

#include <functional>
#include <map>
#include <utility>

#include "desktop.hpp"

namespace velmora::engine::testing {

class FakeDesktop final : public Desktop {
 public:
  std::vector<Screen> screenList{Screen{1, {0, 0, 1440, 900}}};
  std::map<uint32_t, std::string> uuids{{1, "11111111-2222-3333-4444-555555555555"}};
  std::map<uint64_t, WindowDescription> shown;
  int windowsEverShown = 0;

  // Runs once, after the next read of the screens (it may change them).
  std::function<void()> afterScreensRead;
  std::vector<Screen> screens() override {
    std::vector<Screen> read = screenList;
    if (afterScreensRead) std::exchange(afterScreensRead, {})();
    return read;
  }
  std::optional<std::string> displayUuid(uint32_t n) override {
    auto it = uuids.find(n);
    if (it == uuids.end()) return std::nullopt;
    return it->second;
  }
  uint64_t showWindow(const WindowDescription& w) override {
    shown[next_] = w;
    ++windowsEverShown;
    return next_++;
  }
  void updateWindow(uint64_t id, const WindowDescription& w) override { shown[id] = w; }
  void removeWindow(uint64_t id) override { shown.erase(id); }

  // Other windows, front to back, in window-server coordinates; the
  // engine's own shown windows are listed after them.
  std::vector<WindowListEntry> otherWindows;
  bool windowListFails = false;
  std::optional<std::vector<AudioProcess>> audio;
  std::vector<RunningApplication> apps;
  std::optional<RunningApplication> front;
  bool lowPower = false;
  std::optional<std::vector<PowerSource>> power = std::vector<PowerSource>{};
  std::function<void(DesktopNotification)> handler;
  int windowListReads = 0, audioReads = 0, appListReads = 0;

  std::optional<std::vector<WindowListEntry>> onScreenWindows(bool) override {
    ++windowListReads;
    if (windowListFails) return std::nullopt;
    std::vector<WindowListEntry> out = otherWindows;
    const double top = screenList.empty() ? 0 : screenList.front().frame.y + screenList.front().frame.height;
    for (const auto& [id, w] : shown)
      out.push_back({static_cast<int64_t>(id), w.level, ownPid,
                     Frame{w.frame.x, top - (w.frame.y + w.frame.height), w.frame.width, w.frame.height}});
    return out;
  }
  std::optional<std::vector<AudioProcess>> audioProcesses() override {
    ++audioReads;
    return audio;
  }
  std::vector<RunningApplication> runningApplications() override {
    ++appListReads;
    return apps;
  }
  std::optional<RunningApplication> frontmostApplication() override { return front; }
  bool lowPowerModeEnabled() override { return lowPower; }
  std::optional<std::vector<PowerSource>> powerSources() override { return power; }
  void setNotificationHandler(std::function<void(DesktopNotification)> h) override { handler = std::move(h); }
  void notify(DesktopNotification n) {
    if (handler) handler(n);
  }

  int64_t ownPid = ::getpid();  // whose windows the shown ones are

  // ---- interaction: what was asked, and the monitors to drive ----
  std::vector<std::string> activations;  // "engine" or the pid activated
  uint64_t keyWindow = 0;
  std::vector<uint64_t> orderedFront;
  Point mouse;
  struct Monitor {
    bool local = false;
    uint64_t mask = 0;
    std::function<bool(const DesktopEvent&)> localHandler;
    std::function<void(const DesktopEvent&)> globalHandler;
  };
  std::map<uint64_t, Monitor> monitors;
  std::function<void(const DesktopEvent&)> eventHandler;

  void activateIgnoringOtherApps() override { activations.push_back("engine"); }
  void activateApplication(int pid) override { activations.push_back(std::to_string(pid)); }
  void makeKeyAndOrderFront(uint64_t id) override {
    keyWindow = id;
    orderedFront.push_back(id);
  }
  void resignKey(uint64_t id) override {
    if (keyWindow == id) keyWindow = 0;
  }
  Point mouseLocation() override { return mouse; }
  uint64_t addLocalMonitor(uint64_t mask, std::function<bool(const DesktopEvent&)> h) override {
    monitors[nextMonitor_] = {true, mask, std::move(h), {}};
    return nextMonitor_++;
  }
  uint64_t addGlobalMonitor(uint64_t mask, std::function<void(const DesktopEvent&)> h) override {
    monitors[nextMonitor_] = {false, mask, {}, std::move(h)};
    return nextMonitor_++;
  }
  void removeMonitor(uint64_t token) override { monitors.erase(token); }
  void setEventHandler(std::function<void(const DesktopEvent&)> h) override { eventHandler = std::move(h); }

  // An event delivered to the engine: through the local monitors, then
  // (when none consumed it) to the event handler. True when consumed.
  bool deliverToEngine(const DesktopEvent& e) {
    auto copy = monitors;
    for (auto& [id, m] : copy)
      if (m.local && (m.mask & eventMaskBit(e.type)) && m.localHandler(e)) return true;
    if (eventHandler) eventHandler(e);
    return false;
  }
  // An event delivered to another application.
  void deliverElsewhere(const DesktopEvent& e) {
    auto copy = monitors;
    for (auto& [id, m] : copy)
      if (!m.local && (m.mask & eventMaskBit(e.type))) m.globalHandler(e);
  }
  size_t monitorCount(bool local) const {
    size_t n = 0;
    for (const auto& [id, m] : monitors) n += m.local == local;
    return n;
  }

 private:
  uint64_t next_ = 1;
  uint64_t nextMonitor_ = 1;
};

}  // namespace velmora::engine::testing
