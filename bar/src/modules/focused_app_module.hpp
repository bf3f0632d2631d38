#pragma once
// Which application is in front: the frontmost application's name and icon
// in the module's own item (following the workspace's activation notices),
// and, for every screen separately, the application of the frontmost
// ordinary window on that screen in a per-display pod. Each window belongs
// to the screen it overlaps most (ScreenAppSelection); which windows count
// is the monitor map's rule.
//
//   auto focused = std::make_shared<FocusedAppModule>();
//   auto pod = focused->makeDisplayPod(displayId);  // owned by the screen
//   focused->start();
//   focused->refreshDisplays(rows);                 // the shell's front check
//
// Main thread only; tests give their own centre, snapshot and screens.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/placeholder_module.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/notification.hpp"
#include "platform/ui/window_list.hpp"
#include "views/module_item_view.hpp"
#include "views/module_pod.hpp"
#include "views/weak_presentation.hpp"

namespace velmora::bar {

inline constexpr const char* kFocusedAppStatusHead =
    "module focused-app source=NSWorkspace event=didActivateApplication running=";
inline constexpr const char* kScreenAppLabelPrefix = "현재 화면 앱: ";

struct FocusedAppSnapshot {
  std::string name;
  std::shared_ptr<ui::Image> icon;
};

// One candidate window: its owner's process and name, its bounds in the
// window server's global coordinates (top-left origin of the primary screen).
struct ScreenAppWindow {
  int32_t pid = 0;
  std::string name;
  ui::Rect bounds;
  bool operator==(const ScreenAppWindow&) const = default;
};

namespace ScreenAppSelection {
// Windows front to back and screen rectangles by display identifier: each
// screen with the frontmost window that overlaps it more than any other
// screen (equal areas: the smaller identifier).
std::map<uint32_t, ScreenAppWindow> apps(const std::vector<ScreenAppWindow>& windows,
                                         const std::map<uint32_t, ui::Rect>& screens);
}  // namespace ScreenAppSelection

// A screen as the module reads it: its frame (bottom-left origin, y up) and
// its "NSScreenNumber" when the screen has one.
struct FocusedAppScreen {
  ui::Rect frame;
  std::optional<uint32_t> number;
};

class FocusedAppModule : public PlaceholderModule, public std::enable_shared_from_this<FocusedAppModule> {
 public:
  using Snapshot = std::function<std::optional<FocusedAppSnapshot>()>;
  using Screens = std::function<std::vector<FocusedAppScreen>()>;

  // Defaults: the workspace's centre, its frontmost application and the
  // system's screens.
  explicit FocusedAppModule(ui::NotificationCenter* notificationCenter = nullptr, Snapshot snapshot = {},
                            Screens screens = {});
  ~FocusedAppModule() override;

  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
  const std::shared_ptr<ModuleItemView>& item() const { return item_; }

  void start() override;
  void stop() override;
  std::string statusLine() const override;

  // A new hidden pod for one display, kept weakly; the shell places it.
  std::shared_ptr<ModulePod> makeDisplayPod(uint32_t displayId);
  // Window rows of the window server's list; none: the module reads them.
  void refreshDisplays(const std::optional<std::vector<ui::WindowInfo>>& rows = std::nullopt);

  bool isRunning() const { return observer_ != 0; }

  // The screens' rectangles in window coordinates, by display identifier.
  static std::map<uint32_t, ui::Rect> screenRects(const std::vector<FocusedAppScreen>& screens);
  // The eligible windows of window rows whose owner pid is a 32-bit integer.
  static std::vector<ScreenAppWindow> candidates(const std::vector<ui::WindowInfo>& rows);

 private:
  void showOwn();
  void applyDisplayApps(const std::map<uint32_t, ScreenAppWindow>& apps);

  ui::NotificationCenter& center_;
  Snapshot snapshot_;
  Screens screens_;
  std::shared_ptr<ModuleItemView> item_;
  uint64_t observer_ = 0;
  uint64_t generation_ = 0;
  struct DisplayPod {
    uint32_t id;
    WeakPresentation<ModulePod> pod;
  };
  std::vector<DisplayPod> displayPods_;
};

}  // namespace velmora::bar
