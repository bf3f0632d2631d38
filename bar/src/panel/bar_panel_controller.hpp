#pragma once
// The bar's one long-lived user-interface object: the module set, one panel
// per screen, the notch collar's ring state, the settings and appearance
// with their file watchers, the badge pulse, the front reassertion every
// 5 seconds and the click-through mouse routing.
//
//   auto controller = BarPanelController::make();  // reads both files
//   controller->start();                            // panels on every screen
//   ...
//   controller->shutdown();                         // before the process ends
//
// Main thread only; every callback it installs holds it weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media/media_popover_controller.hpp"
#include "modules/module_set.hpp"
#include "panel/bar_panel.hpp"
#include "platform/ui/notification.hpp"
#include "platform/ui/window_list.hpp"
#include "settings/bar_appearance.hpp"
#include "settings/bar_settings.hpp"
#include "views/notch_collar.hpp"

namespace velmora {
class RunLoop;
}

namespace velmora::bar {

class NotchHoverCardController;

inline constexpr const char* kScreenParametersNotification = "NSApplicationDidChangeScreenParametersNotification";
inline constexpr const char* kWillTerminateNotification = "NSApplicationWillTerminateNotification";
inline constexpr const char* kDefaultPulseColor = "#FF7B72";
inline constexpr int64_t kDefaultPulseHoldMs = 3000;
// Mouse moved, left-mouse dragged and other-mouse dragged.
inline constexpr uint64_t kMouseRoutingMask = 0x8000060;
inline constexpr double kMouseHitMargin = 6;
inline constexpr double kOcclusionWatchSeconds = 5.0;

// Same-level windows of other programs, from one window-list snapshot.
namespace SameLevelOcclusion {
struct ForeignWindow {
  uint32_t windowID = 0;
  std::string owner;
  ui::Rect bounds;  // global, top-left origin
  std::string description() const;
};
// Rows at `level` whose window number is not ours; none given: a snapshot
// of the on-screen windows.
std::vector<ForeignWindow> foreignWindows(int level, const std::set<int64_t>& ownWindowNumbers,
                                          const std::optional<std::vector<ui::WindowInfo>>& windowRows);
}  // namespace SameLevelOcclusion

class BarPanelController : public std::enable_shared_from_this<BarPanelController> {
 public:
  struct Stores {
    BarSettingsStore settings;
    BarAppearanceStore appearance;
  };
  // With the standard stores of the support folder.
  static std::shared_ptr<BarPanelController> make();
  static std::shared_ptr<BarPanelController> make(Stores stores);
  ~BarPanelController();

  void start();
  // A second instance asked this one to come forward.
  void activate() { reassertFront(); }
  void shutdown();

  static std::vector<std::shared_ptr<BarPanel>> makePanels(const std::vector<ui::Screen>& screens,
                                                           const std::shared_ptr<ModuleSet>& moduleSet,
                                                           const BarSettings& settings,
                                                           const ui::Appearance& appearance);
  static std::optional<std::string> displayUUID(const ui::Screen& screen);
  static std::optional<uint32_t> displayNumber(const ui::Screen& screen);

  void screenParametersChanged() { rebuild(); }
  void appearanceChanged();
  void appWillTerminate() { moduleSet_->stopAll(); }

  // The front reassertion: reserved ranges, same-level occluders, and the
  // panels ordered front when another program's window leads their level.
  void reassertFront();
  void reassertFront(const std::optional<std::vector<ui::WindowInfo>>& rows);

  // Mouse routing: a panel takes mouse events only near its islands and notch.
  static std::vector<ui::Rect> interactiveRects(const BarPanel& panel);
  static bool acceptsMouse(ui::Point point, const std::vector<ui::Rect>& rects);
  void updateMouseRouting();
  // The same for a given pointer position (screen coordinates).
  void updateMouseRouting(ui::Point where);
  // What the monitors run for each mouse event: as above, except that a panel
  // turns click-through only once the event has been delivered.
  void routeMouseEvent();

  // ---- state, for the entry, the self-check and tests ----
  const std::vector<std::shared_ptr<BarPanel>>& panels() const { return panels_; }
  const std::shared_ptr<ModuleSet>& moduleSet() const { return moduleSet_; }
  const CollarRingMachine& collarMachine() const { return collarMachine_; }
  const BarSettings& settings() const { return settings_; }
  BarAppearanceMode appearanceMode() const { return appearanceMode_; }
  MediaPopoverController& mediaPopover();
  // The notch card, made at start when the bar runs on its own; re-attached
  // after every rebuild of the panels.
  const std::shared_ptr<NotchHoverCardController>& hoverCard() const { return hoverCard_; }
  bool hasMouseRoutingMonitor() const { return mouseRoutingMonitor_ != 0; }
  bool hasOcclusionWatch() const { return occlusionWatch_ != 0; }
  bool hasAttentionTimer() const { return attentionTimer_ != 0; }
  // The settings observer's and appearance observer's reports.
  void applySettings(const BarSettings& settings);
  void applyAppearanceMode(BarAppearanceMode mode);
  // The wall clock in milliseconds; tests set their own.
  std::function<int64_t()> nowMs;

 private:
  explicit BarPanelController(Stores stores);
  static bool managed();
  void rebuild();
  void applyCollarMode();
  void restyle(BarAppearanceMode mode);
  void badgePulse(const ui::UserInfo& info);
  void startOcclusionWatch();
  void startMouseRouting();
  // Sets each panel's click-through for the pointer at `where`; with
  // `keepTakingEvents` a panel only starts taking events, and the result says
  // whether one is due to turn click-through.
  bool routeMouseAt(ui::Point where, bool keepTakingEvents);
  template <class F>
  std::function<void()> weakly(F f);

  RunLoop& loop_;
  uint64_t occlusionWatch_ = 0;
  uint64_t mouseRoutingMonitor_ = 0, mouseRoutingLocalMonitor_ = 0;
  bool mouseRoutingPending_ = false;
  std::vector<std::shared_ptr<BarPanel>> panels_;
  std::shared_ptr<ModuleSet> moduleSet_;
  std::unique_ptr<MediaPopoverController> mediaPopover_;
  std::shared_ptr<NotchHoverCardController> hoverCard_;
  CollarRingMachine collarMachine_;
  uint64_t attentionTimer_ = 0;
  uint64_t badgeObserver_ = 0;
  BarSettings settings_;
  BarSettingsObserver settingsObserver_;
  BarAppearanceMode appearanceMode_;
  BarAppearanceObserver appearanceObserver_;
  // Registered at start and kept for the controller's life.
  uint64_t themeObserver_ = 0, screenObserver_ = 0;
  std::vector<uint64_t> defaultCenterObservers_;
};

}  // namespace velmora::bar
