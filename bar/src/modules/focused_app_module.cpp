#include "modules/focused_app_module.hpp"

#include <algorithm>
#include <limits>

#include "modules/monitor_map_module.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/workspace.hpp"
#include "usage/usage_text.hpp"

namespace velmora::bar {

namespace wl = ui::windowlist;

std::map<uint32_t, ScreenAppWindow> ScreenAppSelection::apps(const std::vector<ScreenAppWindow>& windows,
                                                             const std::map<uint32_t, ui::Rect>& screens) {
  std::map<uint32_t, ScreenAppWindow> out;
  for (const ScreenAppWindow& w : windows) {
    std::optional<uint32_t> best;
    double bestArea = 0;
    // Ascending identifiers: a later screen wins only with a larger area.
    for (const auto& [id, rect] : screens) {
      const double x0 = std::max(w.bounds.x, rect.x), x1 = std::min(w.bounds.x + w.bounds.width, rect.x + rect.width);
      const double y0 = std::max(w.bounds.y, rect.y), y1 = std::min(w.bounds.y + w.bounds.height, rect.y + rect.height);
      if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) continue;
      const double area = (x1 - x0) * (y1 - y0);
      if (!best || area > bestArea) best = id, bestArea = area;
    }
    if (best) out.try_emplace(*best, w);
  }
  return out;
}

namespace {

void showSnapshot(ModuleItemView& item, ModulePod& pod, const std::optional<FocusedAppSnapshot>& snapshot) {
  const std::string name = snapshot ? usage_text::trim(snapshot->name) : std::string();
  if (name.empty()) {
    item.setImage(nullptr, std::nullopt);
    item.setText("");
    item.setToolTip("");
    item.setAccessibilityLabel("");
    pod.setHidden(true);
    return;
  }
  if (snapshot->icon)
    item.setImage(snapshot->icon, std::nullopt);
  else
    item.setSymbol("app", DesignTokens::textMuted());
  item.setText(name);
  item.setToolTip(name);
  item.setAccessibilityLabel(name);
  pod.setHidden(false);
}

std::optional<FocusedAppSnapshot> frontmostSnapshot() {
  auto app = ui::Workspace::shared().frontmostApplication();
  if (!app || !app->localizedName) return std::nullopt;
  return FocusedAppSnapshot{*app->localizedName, app->icon};
}

std::vector<FocusedAppScreen> systemScreens() {
  std::vector<FocusedAppScreen> out;
  for (const ui::Screen& s : ui::Screen::screens()) out.push_back({s.frame, s.screenNumber});
  return out;
}

std::shared_ptr<ModuleItemView> focusedAppItem() {
  auto item = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "", DesignTokens::text());
  item->setTextCapWidth(DesignTokens::focusedAppNameWidth);
  return item;
}

}  // namespace

FocusedAppModule::FocusedAppModule(ui::NotificationCenter* center, Snapshot snapshot, Screens screens)
    : PlaceholderModule("focused-app", ui::make<ModulePod>(std::vector<ui::ViewRef>{focusedAppItem()})),
      center_(center ? *center : ui::Workspace::shared().notificationCenter()),
      snapshot_(snapshot ? std::move(snapshot) : Snapshot(frontmostSnapshot)),
      screens_(screens ? std::move(screens) : Screens(systemScreens)) {
  item_ = std::static_pointer_cast<ModuleItemView>(pod()->items().front());
  item_->setAccessibilityElement(true);
}

FocusedAppModule::~FocusedAppModule() {
  if (observer_) center_.removeObserver(observer_);
}

void FocusedAppModule::start() {
  PlaceholderModule::start();
  if (observer_) return;
  const uint64_t generation = ++generation_;
  std::weak_ptr<FocusedAppModule> weak = weak_from_this();
  observer_ = center_.addObserver("NSWorkspaceDidActivateApplicationNotification", nullptr, ui::NotificationQueue::main,
                                  [weak, generation](const ui::Notification&) {
                                    auto self = weak.lock();
                                    // A notice for an earlier start is no news.
                                    if (!self || !self->observer_ || self->generation_ != generation) return;
                                    self->showOwn();
                                    self->refreshDisplays(std::nullopt);
                                  });
  showOwn();
  refreshDisplays(std::nullopt);
}

void FocusedAppModule::stop() {
  PlaceholderModule::stop();
  ++generation_;
  if (observer_) center_.removeObserver(observer_);
  observer_ = 0;
  showSnapshot(*item_, *pod(), std::nullopt);
  applyDisplayApps({});
}

void FocusedAppModule::showOwn() { showSnapshot(*item_, *pod(), snapshot_()); }

std::string FocusedAppModule::statusLine() const {
  return std::string(kFocusedAppStatusHead) + (observer_ ? "true" : "false") +
         " visible=" + (pod()->isHidden() ? "false" : "true");
}

std::shared_ptr<ModulePod> FocusedAppModule::makeDisplayPod(uint32_t displayId) {
  auto pod = ui::make<ModulePod>(std::vector<ui::ViewRef>{focusedAppItem()});
  pod->setHidden(true);
  std::erase_if(displayPods_, [](const DisplayPod& d) { return d.pod.isDead(); });
  displayPods_.push_back({displayId, WeakPresentation<ModulePod>(pod)});
  refreshDisplays(std::nullopt);
  return pod;
}

std::map<uint32_t, ui::Rect> FocusedAppModule::screenRects(const std::vector<FocusedAppScreen>& screens) {
  std::map<uint32_t, ui::Rect> out;
  if (screens.empty()) return out;
  auto origin = std::find_if(screens.begin(), screens.end(),
                             [](const FocusedAppScreen& s) { return s.frame.x == 0 && s.frame.y == 0; });
  const double h = (origin != screens.end() ? *origin : screens.front()).frame.height;
  for (const FocusedAppScreen& s : screens)
    if (s.number) out[*s.number] = ui::Rect{s.frame.x, h - (s.frame.y + s.frame.height), s.frame.width, s.frame.height};
  return out;
}

std::vector<ScreenAppWindow> FocusedAppModule::candidates(const std::vector<ui::WindowInfo>& rows) {
  std::vector<ScreenAppWindow> out;
  for (const ui::WindowInfo& row : rows) {
    auto sample = MonitorWindowSample::fromWindowInfo(row);
    if (!sample || !MonitorMapMachine::isEligible(*sample)) continue;
    auto pid = ui::windowInfoInteger(row, wl::kOwnerPID);
    if (!pid || *pid < std::numeric_limits<int32_t>::min() || *pid > std::numeric_limits<int32_t>::max()) continue;
    out.push_back({static_cast<int32_t>(*pid), sample->appName, sample->bounds});
  }
  return out;
}

void FocusedAppModule::refreshDisplays(const std::optional<std::vector<ui::WindowInfo>>& rows) {
  std::erase_if(displayPods_, [](const DisplayPod& d) { return d.pod.isDead(); });
  if (displayPods_.empty()) return;
  const auto screens = screenRects(screens_());
  std::vector<ui::WindowInfo> read;
  if (!rows) read = ui::copyWindowListInfo(wl::optionOnScreenOnly | wl::excludeDesktopElements).value_or(read);
  applyDisplayApps(ScreenAppSelection::apps(candidates(rows ? *rows : read), screens));
}

void FocusedAppModule::applyDisplayApps(const std::map<uint32_t, ScreenAppWindow>& apps) {
  std::erase_if(displayPods_, [](const DisplayPod& d) { return d.pod.isDead(); });
  for (const DisplayPod& d : displayPods_) {
    auto pod = d.pod.view.lock();
    if (!pod || pod->items().empty()) continue;
    auto item = std::dynamic_pointer_cast<ModuleItemView>(pod->items().front());
    if (!item) continue;
    auto it = apps.find(d.id);
    if (it == apps.end()) {
      showSnapshot(*item, *pod, std::nullopt);
      continue;
    }
    auto app = ui::Workspace::shared().runningApplication(it->second.pid);
    const std::string name = app && app->localizedName ? *app->localizedName : it->second.name;
    showSnapshot(*item, *pod, FocusedAppSnapshot{name, app ? app->icon : nullptr});
    item->setAccessibilityLabel(kScreenAppLabelPrefix + name);
  }
}

}  // namespace velmora::bar
