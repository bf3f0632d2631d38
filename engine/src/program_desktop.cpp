// The program's desktop: the process's simulated desktop, with the engine as
// a background application that owns the wallpaper windows.
#include <unistd.h>

#include "engine_app.hpp"
#include "platform/desktop.hpp"

namespace velmora::engine {
namespace {

inline constexpr const char* kEngineBundleId = "dev.brackmoor.velmora.engine";
inline constexpr const char* kEngineName = "VelmoraEngine";
inline constexpr const char* kWindowTitle = "Velmora Wallpaper";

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
    spec.title = kWindowTitle;
    spec.accessible = false;  // not a window the user arranges
    return desktop_.openWindow(spec);
  }
  void updateWindow(uint64_t id, const WindowDescription& w) override {
    desktop_.setWindowFrame(static_cast<uint32_t>(id), serverFrame(w.frame));
    desktop_.setWindowLevel(static_cast<uint32_t>(id), w.level);
  }
  void removeWindow(uint64_t id) override { desktop_.closeWindow(static_cast<uint32_t>(id)); }

 private:
  // Screen frames count from the bottom left of the main screen, y up; the
  // window server's from its top left, y down.
  platform::Rect serverFrame(const Frame& f) const {
    const auto screens = desktop_.nsScreens();
    const double top = screens.empty() ? 0 : screens.front().frame.y + screens.front().frame.height;
    return {f.x, top - (f.y + f.height), f.width, f.height};
  }
  platform::SimDesktop& desktop_;
};

}  // namespace

std::unique_ptr<Desktop> makeProgramDesktop() {
  return std::make_unique<SimulatedDesktop>(platform::SimDesktop::shared());
}

}  // namespace velmora::engine
