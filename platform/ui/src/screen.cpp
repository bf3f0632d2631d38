#include "platform/ui/screen.hpp"

#include <functional>

#include "platform/desktop.hpp"
#include "platform/ui/application.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::ui {

namespace {

constexpr const char* kScreenParameters = "NSApplicationDidChangeScreenParametersNotification";

// The main display's bottom edge in global coordinates (y down from its top):
// screen coordinates count y up from there.
double mainBottom(const std::vector<platform::DisplayState>& displays) {
  for (const auto& d : displays)
    if (d.main) return d.bounds.y + d.bounds.height;
  return displays.empty() ? 0 : displays.front().bounds.y + displays.front().bounds.height;
}

Rect flip(const platform::Rect& g, double top) { return {g.x, top - (g.y + g.height), g.width, g.height}; }

}  // namespace

Rect screenRectFromGlobal(const Rect& global) {
  double top = mainBottom(platform::SimDesktop::shared().displays());
  return flip({global.x, global.y, global.width, global.height}, top);
}

Rect globalRectFromScreen(const Rect& screen) {
  double top = mainBottom(platform::SimDesktop::shared().displays());
  return {screen.x, top - (screen.y + screen.height), screen.width, screen.height};
}

std::vector<Screen> Screen::screens() {
  auto displays = platform::SimDesktop::shared().displays();
  double top = mainBottom(displays);
  std::vector<Screen> out;
  auto add = [&](const platform::DisplayState& d) {
    Screen s;
    s.screenNumber = d.id;
    s.uuid = d.uuid;
    s.localizedName = d.name;
    s.frame = flip(d.bounds, top);
    s.visibleFrame = flip(d.visibleFrame, top);
    s.safeAreaInsets.top = d.notchHeight;
    s.backingScaleFactor = d.scale > 0 ? d.scale : 1;
    s.isMain = d.main;
    if (d.notchHeight > 0 && d.notchWidth > 0 && d.notchWidth < d.bounds.width) {
      double side = (d.bounds.width - d.notchWidth) / 2;
      double y = s.frame.maxY() - d.notchHeight;
      s.auxiliaryTopLeftArea = Rect{s.frame.x, y, side, d.notchHeight};
      s.auxiliaryTopRightArea = Rect{s.frame.x + side + d.notchWidth, y, side, d.notchHeight};
    }
    out.push_back(std::move(s));
  };
  for (const auto& d : displays)
    if (d.main) add(d);
  for (const auto& d : displays)
    if (!d.main) add(d);
  return out;
}

std::optional<Screen> Screen::mainScreen() {
  auto all = screens();
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<Screen> Screen::withNumber(uint32_t number) {
  for (auto& s : screens())
    if (s.screenNumber == number) return s;
  return std::nullopt;
}

uint64_t Screen::observeParameters(std::function<void()> callback) {
  RunLoop* loop = &Application::shared().mainLoop();
  auto shared = std::make_shared<std::function<void()>>(std::move(callback));
  return platform::SimDesktop::shared().subscribeWorkspace([loop, shared](const platform::WorkspaceEvent& e) {
    if (e.name == kScreenParameters) loop->post([shared] { (*shared)(); });
  });
}

void Screen::removeObserver(uint64_t token) { platform::SimDesktop::shared().unsubscribe(token); }

}  // namespace velmora::ui
