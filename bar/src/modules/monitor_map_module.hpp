#pragma once
// Which application windows sit on which display. MonitorMapMachine holds
// every decision over plain records: which windows count, the display of a
// window, one entry per application, and the bar label and tool tip
// ("Safari +2", "D1 Safari·Code D2 Chrome"). MonitorMapModule feeds it from
// the window server's list every 10 s and at once when an application is
// launched, quits, is activated or unhidden (the system pushes no notice of
// window moves). The focused-application module reuses the window record and
// the rule for windows that count.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "modules/placeholder_module.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/window_list.hpp"
#include "views/module_item_view.hpp"
#include "views/module_pod.hpp"

namespace velmora {
class RunLoop;
}

namespace velmora::bar {

inline constexpr const char* kMonitorMapStatusHead =
    "module monitor-map ok source=CGWindowList+NSWorkspace poll(10s — 창 위치 푸시 부재, 런치·종료는 알림 즉시) apps=";

struct MonitorMapSpec {
  static constexpr double refreshInterval = 10.0;
  static constexpr int maxApps = 4;
  static constexpr size_t appNameMax = 8;
  // Owners whose windows never count, matched exactly.
  static const std::set<std::string>& excludedProcesses();
};

// One window of the window server's list; bounds in global coordinates
// (origin at the top left of the primary display, y down).
struct MonitorWindowSample {
  std::string appName;
  int64_t layer = 0;
  bool isOnScreen = false;
  double alpha = 1.0;
  ui::Rect bounds;

  // None without a non-empty owner name or without bounds; a missing or
  // mistyped layer, on-screen flag or opacity reads as 0, false and 1.0.
  static std::optional<MonitorWindowSample> fromWindowInfo(const ui::WindowInfo& row);
  bool operator==(const MonitorWindowSample&) const = default;
};

struct MonitorDisplay {
  int index = 0;  // 1-based, left to right
  ui::Rect frame;  // the top-left coordinates of window bounds

  // From screen frames (bottom-left origin of the main screen, y up), in the
  // system's order: sorted by left edge, equal edges keeping their order.
  static std::vector<MonitorDisplay> current(const std::vector<ui::Rect>& screenFrames);
  // The system's screens.
  static std::vector<MonitorDisplay> current();
  bool operator==(const MonitorDisplay&) const = default;
};

struct MonitorMapEntry {
  std::string appName;
  int displayIndex = 0;
  bool operator==(const MonitorMapEntry&) const = default;
};

namespace MonitorMapMachine {
bool isEligible(const MonitorWindowSample& sample);
// The display whose frame holds the window's centre, else the one it
// overlaps most horizontally (ties: the earlier; none: the first). None
// without displays.
std::optional<int> displayIndex(const ui::Rect& bounds, const std::vector<MonitorDisplay>& displays);
// One entry per application, by its frontmost eligible window, front first.
std::vector<MonitorMapEntry> build(const std::vector<MonitorWindowSample>& windows,
                                   const std::vector<MonitorDisplay>& displays);
// The last space-separated word, at most its first 8 characters.
std::string shortAppName(const std::string& name);
// (text, overflow): "<short name of the first> +<others>".
std::optional<std::pair<std::string, int>> label(const std::vector<MonitorMapEntry>& entries);
// (text, overflow): the first `cap` short names grouped by display, "D1 a·b D2 c", then "+<left out>".
std::optional<std::pair<std::string, int>> detailLabel(const std::vector<MonitorMapEntry>& entries, int cap);
}  // namespace MonitorMapMachine

class MonitorMapModule : public PlaceholderModule, public std::enable_shared_from_this<MonitorMapModule> {
 public:
  static constexpr double interval = MonitorMapSpec::refreshInterval;

  // `loop`: where the poll timer runs (none: the application's main loop).
  explicit MonitorMapModule(RunLoop* loop = nullptr);
  ~MonitorMapModule() override;

  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
  const std::shared_ptr<ModuleItemView>& item() const { return item_; }
  const std::vector<MonitorMapEntry>& entries() const { return entries_; }

  void start() override;
  void stop() override;
  std::string statusLine() const override;
  // The system's windows and displays.
  void refresh();
  void refresh(const std::vector<MonitorWindowSample>& windows, const std::vector<MonitorDisplay>& displays);

  bool hasTimer() const { return timer_ != 0; }
  size_t observerCount() const { return observers_.size(); }

 private:
  RunLoop& loop_;
  std::shared_ptr<ModuleItemView> item_;
  uint64_t timer_ = 0;
  std::vector<uint64_t> observers_;
  std::vector<MonitorMapEntry> entries_;
  std::optional<std::string> lastLabel_;
};

}  // namespace velmora::bar
