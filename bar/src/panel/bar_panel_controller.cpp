#include "panel/bar_panel_controller.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "cards/chip_hover_card.hpp"
#include "notch/notch_hover_card_controller.hpp"
#include "panel/bar_content_view.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/notification.hpp"
#include "process/process_arguments.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::bar {

namespace {

constexpr const char* kManagedArgument = "--parent-pid";
// The longest a pulse's hold is waited for; later deadlines wait this long.
constexpr int64_t kLongestHoldMs = int64_t(10) * 365 * 24 * 3600 * 1000;
constexpr const char* kExcludedOwners[] = {"Window Server", "SystemUIServer", "Control Center"};

int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
  return a + b;
}

std::optional<ui::Rect> rowBounds(const ui::WindowInfo& row) {
  auto it = row.find(ui::windowlist::kBounds);
  if (it == row.end()) return std::nullopt;
  const auto* b = std::get_if<ui::WindowBounds>(&it->second);
  if (!b) return std::nullopt;
  auto value = [&](const char* key) -> std::optional<double> {
    auto f = b->find(key);
    if (f == b->end()) return std::nullopt;
    return f->second;
  };
  auto x = value("X"), y = value("Y"), w = value("Width"), h = value("Height");
  if (!x || !y || !w || !h) return std::nullopt;
  return ui::Rect{*x, *y, *w, *h};
}

std::vector<ui::WindowInfo> snapshotRows(uint32_t options) {
  return ui::copyWindowListInfo(options).value_or(std::vector<ui::WindowInfo>{});
}

}  // namespace

// ---- same-level occlusion ----

std::string SameLevelOcclusion::ForeignWindow::description() const {
  auto t = [](double v) { return std::to_string(int64_t(std::trunc(v))); };
  return owner + "#" + std::to_string(windowID) + "(" + t(bounds.x) + "," + t(bounds.y) + " " + t(bounds.width) +
         "x" + t(bounds.height) + ")";
}

std::vector<SameLevelOcclusion::ForeignWindow> SameLevelOcclusion::foreignWindows(
    int level, const std::set<int64_t>& ownWindowNumbers, const std::optional<std::vector<ui::WindowInfo>>& windowRows) {
  const std::vector<ui::WindowInfo> rows = windowRows ? *windowRows : snapshotRows(ui::windowlist::optionOnScreenOnly);
  std::vector<ForeignWindow> out;
  for (const auto& row : rows) {
    if (ui::windowInfoInteger(row, ui::windowlist::kLayer) != int64_t(level)) continue;
    auto number = ui::windowInfoInteger(row, ui::windowlist::kNumber);
    if (!number || ownWindowNumbers.contains(*number)) continue;
    out.push_back({uint32_t(*number), ui::windowInfoText(row, ui::windowlist::kOwnerName).value_or("?"),
                   rowBounds(row).value_or(ui::Rect{})});
  }
  return out;
}

// ---- construction ----

std::shared_ptr<BarPanelController> BarPanelController::make() {
  return make(Stores{BarSettingsStore::standard(), BarAppearanceStore::standard()});
}

std::shared_ptr<BarPanelController> BarPanelController::make(Stores stores) {
  return std::shared_ptr<BarPanelController>(new BarPanelController(std::move(stores)));
}

BarPanelController::BarPanelController(Stores stores)
    : nowMs(wallMs),
      loop_(ui::Application::shared().mainLoop()),
      moduleSet_(std::make_shared<ModuleSet>()),
      settings_(stores.settings.read().value_or(BarSettings{})),
      settingsObserver_(stores.settings),
      appearanceMode_(stores.appearance.read().value_or(BarAppearanceMode::system)),
      appearanceObserver_(stores.appearance) {}

BarPanelController::~BarPanelController() {
  if (occlusionWatch_) loop_.cancel_timer(occlusionWatch_);
  if (attentionTimer_) loop_.cancel_timer(attentionTimer_);
  if (badgeObserver_) ui::NotificationCenter::defaultCenter().removeObserver(badgeObserver_);
  if (mouseRoutingMonitor_) ui::Application::shared().removeMonitor(mouseRoutingMonitor_);
  if (mouseRoutingLocalMonitor_) ui::Application::shared().removeMonitor(mouseRoutingLocalMonitor_);
  if (screenObserver_) ui::Screen::removeObserver(screenObserver_);
  if (themeObserver_) ui::NotificationCenter::distributedCenter().removeObserver(themeObserver_);
  for (uint64_t token : defaultCenterObservers_) ui::NotificationCenter::defaultCenter().removeObserver(token);
}

bool BarPanelController::managed() { return ProcessArguments::contains(kManagedArgument); }

template <class F>
std::function<void()> BarPanelController::weakly(F f) {
  return [weak = weak_from_this(), f = std::move(f)] {
    if (auto self = weak.lock()) f(*self);
  };
}

MediaPopoverController& BarPanelController::mediaPopover() {
  if (!mediaPopover_) mediaPopover_ = std::make_unique<MediaPopoverController>(moduleSet_->media);
  return *mediaPopover_;
}

std::optional<uint32_t> BarPanelController::displayNumber(const ui::Screen& screen) {
  if (screen.screenNumber == 0) return std::nullopt;
  return screen.screenNumber;
}

std::optional<std::string> BarPanelController::displayUUID(const ui::Screen& screen) {
  if (!displayNumber(screen) || screen.uuid.empty()) return std::nullopt;
  return screen.uuid;
}

namespace {
std::vector<std::string> displayUUIDs(const std::vector<ui::Screen>& screens) {
  std::vector<std::string> out;
  for (const auto& s : screens)
    if (auto uuid = BarPanelController::displayUUID(s)) out.push_back(*uuid);
  return out;
}
}  // namespace

// ---- start and shutdown ----

void BarPanelController::start() {
  auto& app = ui::Application::shared();
  app.setAppearance(appearanceOf(appearanceMode_));
  moduleSet_->workspace->setDisplays(displayUUIDs(ui::Screen::screens()));
  moduleSet_->workspace->onContextRefresh = weakly([](BarPanelController& c) {
    c.moduleSet_->focusedApp->refreshDisplays(std::nullopt);
  });
  appearanceObserver_.start([weak = weak_from_this()](BarAppearanceMode m) {
    if (auto self = weak.lock()) self->applyAppearanceMode(m);
  });
  moduleSet_->configure(settings_, managed());
  // A managed bar never connects to the core socket.
  if (!managed()) moduleSet_->startCoreSubscription();
  settingsObserver_.start([weak = weak_from_this()](const BarSettings& s) {
    if (auto self = weak.lock()) self->applySettings(s);
  });
  collarMachine_.playing = moduleSet_->media->isPlaying();
  collarMachine_.enginePaused = moduleSet_->engineToggle->paused;
  moduleSet_->media->onPlaybackChange = [weak = weak_from_this()](bool playing) {
    auto self = weak.lock();
    if (!self) return;
    self->collarMachine_.playing = playing;
    for (const auto& p : self->panels_)
      if (auto* content = p->barContent()) content->mediaPlaying = playing;
    self->applyCollarMode();
  };
  moduleSet_->engineToggle->onStateChange = weakly([](BarPanelController& c) {
    c.collarMachine_.enginePaused = c.moduleSet_->engineToggle->paused;
    c.applyCollarMode();
  });
  badgeObserver_ = ui::NotificationCenter::defaultCenter().addObserver(
      kBadgePulseNotification, nullptr, ui::NotificationQueue::main,
      [weak = weak_from_this()](const ui::Notification& n) {
        if (auto self = weak.lock()) self->badgePulse(n.userInfo);
      });
  moduleSet_->media->setOnActivate([weak = weak_from_this()](ui::View& from) {
    if (auto self = weak.lock()) self->mediaPopover().toggle(from);
  });
  moduleSet_->media->onNowPlayingChange = weakly([](BarPanelController& c) { c.mediaPopover().refresh(); });
  // The card's file stack and utilities exist only when the bar runs on its own.
  if (!managed()) hoverCard_ = std::make_shared<NotchHoverCardController>(moduleSet_, &loop_);
  rebuild();
  themeObserver_ = ui::NotificationCenter::distributedCenter().addObserver(
      ui::kThemeChangedNotification, nullptr, ui::NotificationQueue::main,
      [weak = weak_from_this()](const ui::Notification&) {
        if (auto self = weak.lock()) self->appearanceChanged();
      });
  screenObserver_ = ui::Screen::observeParameters(weakly([](BarPanelController& c) { c.screenParametersChanged(); }));
  defaultCenterObservers_.push_back(ui::NotificationCenter::defaultCenter().addObserver(
      kScreenParametersNotification, nullptr, ui::NotificationQueue::main,
      [weak = weak_from_this()](const ui::Notification&) {
        if (auto self = weak.lock()) self->screenParametersChanged();
      }));
  defaultCenterObservers_.push_back(ui::NotificationCenter::defaultCenter().addObserver(
      kWillTerminateNotification, nullptr, ui::NotificationQueue::main,
      [weak = weak_from_this()](const ui::Notification&) {
        if (auto self = weak.lock()) self->appWillTerminate();
      }));
  startOcclusionWatch();
  startMouseRouting();
}

void BarPanelController::shutdown() {
  mediaPopover().close();
  if (hoverCard_) hoverCard_->shutdown();
  hoverCard_.reset();
  if (ChipHoverCard* card = ChipHoverCard::sharedIfMade()) card->shutdown();
  settingsObserver_.stop();
  appearanceObserver_.stop();
  if (occlusionWatch_) loop_.cancel_timer(occlusionWatch_);
  occlusionWatch_ = 0;
  auto& app = ui::Application::shared();
  if (mouseRoutingMonitor_) app.removeMonitor(mouseRoutingMonitor_);
  if (mouseRoutingLocalMonitor_) app.removeMonitor(mouseRoutingLocalMonitor_);
  mouseRoutingMonitor_ = mouseRoutingLocalMonitor_ = 0;
  if (attentionTimer_) loop_.cancel_timer(attentionTimer_);
  attentionTimer_ = 0;
  if (badgeObserver_) ui::NotificationCenter::defaultCenter().removeObserver(badgeObserver_);
  badgeObserver_ = 0;
  for (const auto& p : panels_) p->orderOut();
  moduleSet_->stopAll();
}

// ---- settings, appearance, panels ----

void BarPanelController::applySettings(const BarSettings& s) {
  if (s == settings_) return;
  settings_ = s;
  moduleSet_->configure(settings_, managed());
  rebuild();
  applyCollarMode();
}

void BarPanelController::applyAppearanceMode(BarAppearanceMode mode) {
  appearanceMode_ = mode;
  restyle(mode);
}

void BarPanelController::appearanceChanged() { restyle(appearanceMode_); }

void BarPanelController::restyle(BarAppearanceMode mode) {
  ui::Application::shared().setAppearance(appearanceOf(mode));
  const ui::Appearance resolved = resolvedAppearanceOf(mode);
  for (const auto& p : panels_) p->setAppearance(resolved);
  for (const auto& p : panels_)
    if (auto* content = p->barContent()) content->applyAppearance(resolved);
}

std::vector<std::shared_ptr<BarPanel>> BarPanelController::makePanels(const std::vector<ui::Screen>& screens,
                                                                      const std::shared_ptr<ModuleSet>& moduleSet,
                                                                      const BarSettings& settings,
                                                                      const ui::Appearance& appearance) {
  if (!settings.enabled) return {};
  moduleSet->workspace->setDisplays(displayUUIDs(screens));
  std::vector<std::shared_ptr<BarPanel>> out;
  for (const auto& screen : screens) {
    auto panel = BarPanel::make(screen, settings.topOffset);
    panel->setAppearance(appearance);
    auto content = std::make_shared<BarContentView>(moduleSet, settings, true, displayNumber(screen),
                                                    displayUUID(screen));
    content->mediaPlaying = moduleSet->media->isPlaying();
    panel->setContent(content);
    panel->applyNotchGeometry();
    content->applyAppearance(appearance);
    out.push_back(std::move(panel));
  }
  return out;
}

void BarPanelController::rebuild() {
  mediaPopover().close();
  for (const auto& p : panels_) p->close();
  panels_.clear();
  panels_ = makePanels(ui::Screen::screens(), moduleSet_, settings_, resolvedAppearanceOf(appearanceMode_));
  std::string line = "INFO PANEL ";
  for (size_t i = 0; i < panels_.size(); ++i) {
    panels_[i]->orderFrontRegardless();
    if (i) line += " ";
    line += "win#" + std::to_string(panels_[i]->windowNumber()) + " level=" + std::to_string(panels_[i]->level());
  }
  line += "\n";
  std::fputs(line.c_str(), stderr);
  applyCollarMode();
  updateMouseRouting();
  if (hoverCard_) hoverCard_->reattach(panels_);
}

// ---- collar ----

void BarPanelController::applyCollarMode() {
  const bool isManaged = managed();
  for (const auto& p : panels_) {
    auto* content = p->barContent();
    if (!content) continue;
    NotchCollarView& collar = *content->collar();
    if (isManaged) {
      // The ring never lights in a managed bar.
      collar.setLit(false);
      collar.setAttention(false, "");
    } else if (collarMachine_.attentionColorHex) {
      collar.setLit(false);
      collar.setAttention(true, *collarMachine_.attentionColorHex);
    } else {
      collar.setAttention(false, "");
      collar.setLit(collarMachine_.playing && !collarMachine_.enginePaused);
    }
  }
}

void BarPanelController::badgePulse(const ui::UserInfo& info) {
  std::string color = kDefaultPulseColor;
  int64_t hold = kDefaultPulseHoldMs;
  if (auto it = info.find("colorHex"); it != info.end())
    if (const auto* text = std::get_if<std::string>(&it->second)) color = *text;
  if (auto it = info.find("holdMs"); it != info.end())
    if (const auto* number = std::get_if<int64_t>(&it->second)) hold = *number;
  const int64_t now = nowMs();
  collarMachine_.attentionColorHex = color;
  collarMachine_.attentionUntilMs = saturatingAdd(now, hold);
  applyCollarMode();
  if (attentionTimer_) loop_.cancel_timer(attentionTimer_);
  const int64_t waitMs = std::clamp<int64_t>(hold, 0, kLongestHoldMs);
  attentionTimer_ = loop_.add_timer(std::chrono::milliseconds(waitMs), Nanos(0), weakly([](BarPanelController& c) {
    c.attentionTimer_ = 0;
    c.collarMachine_.expireIfDue(c.nowMs());
    c.applyCollarMode();
  }));
}

// ---- front reassertion ----

void BarPanelController::startOcclusionWatch() {
  if (occlusionWatch_) loop_.cancel_timer(occlusionWatch_);
  const auto period = std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(kOcclusionWatchSeconds));
  occlusionWatch_ = loop_.add_timer(period, period, weakly([](BarPanelController& c) { c.reassertFront(); }));
  reassertFront();
}

void BarPanelController::reassertFront() {
  reassertFront(ui::copyWindowListInfo(ui::windowlist::optionOnScreenOnly | ui::windowlist::excludeDesktopElements));
}

void BarPanelController::reassertFront(const std::optional<std::vector<ui::WindowInfo>>& snapshot) {
  const std::vector<ui::WindowInfo> rows = snapshot.value_or(std::vector<ui::WindowInfo>{});
  moduleSet_->focusedApp->refreshDisplays(rows);

  const std::vector<ui::Screen> screens = ui::Screen::screens();
  double mainHeight = 0;
  if (!screens.empty()) {
    auto origin = std::find_if(screens.begin(), screens.end(),
                               [](const ui::Screen& s) { return s.frame.x == 0 && s.frame.y == 0; });
    mainHeight = (origin != screens.end() ? *origin : screens.front()).frame.height;
  }
  const double barHeight = DesignTokens::barHeight;

  for (const auto& panel : panels_) {
    const ui::Rect s = panel->attachedScreen().frame;
    const ui::Rect strip{s.minX(), mainHeight - s.maxY(), s.width, barHeight};
    const ui::Point probe{strip.midX(), strip.minY() + barHeight * 0.5};
    std::vector<NotchRange> reserved;
    for (const auto& row : rows) {
      auto owner = ui::windowInfoText(row, ui::windowlist::kOwnerName);
      if (!owner || std::find(std::begin(kExcludedOwners), std::end(kExcludedOwners), *owner) != std::end(kExcludedOwners))
        continue;
      auto layer = ui::windowInfoInteger(row, ui::windowlist::kLayer);
      if (!layer || *layer <= BarPanelSpec::level) continue;
      auto r = rowBounds(row);
      if (!r || r->height > 2 * barHeight || r->width < 80 || !(r->width < s.width * 0.5) || !r->contains(probe))
        continue;
      reserved.push_back({std::max(0.0, r->minX() - s.minX() - DesignTokens::segmentGap),
                          std::min(r->maxX() - s.minX() + DesignTokens::segmentGap, s.width)});
    }
    if (auto* content = panel->barContent()) content->setReservedRanges(std::move(reserved));
  }

  std::set<int64_t> own;
  for (const auto& panel : panels_)
    if (panel->windowNumber() != 0) own.insert(panel->windowNumber());

  std::vector<std::string> occluders;
  for (const auto& w : SameLevelOcclusion::foreignWindows(BarPanelSpec::level, own, rows)) {
    double reference = 0;
    bool found = false;
    for (const auto& screen : screens) {
      const ui::Rect global{screen.frame.minX(), mainHeight - screen.frame.maxY(), screen.frame.width,
                            screen.frame.height};
      if (global.intersects(w.bounds)) {
        reference = screen.frame.width;
        found = true;
        break;
      }
    }
    if (!found)
      for (const auto& screen : screens) reference = std::max(reference, screen.frame.width);
    if (w.bounds.width >= 0.5 * reference) occluders.push_back(w.description());
  }
  if (!occluders.empty()) {
    std::string line = "WARN SAME_LEVEL_OCCLUDER level=" + std::to_string(BarPanelSpec::level) + " ";
    for (size_t i = 0; i < occluders.size(); ++i) line += (i ? ", " : "") + occluders[i];
    line += " — orderFront 재적용\n";
    std::fputs(line.c_str(), stderr);
  }

  std::optional<int64_t> frontPid;
  for (const auto& row : rows) {
    if (ui::windowInfoInteger(row, ui::windowlist::kLayer) != int64_t(BarPanelSpec::level)) continue;
    if (auto pid = ui::windowInfoInteger(row, ui::windowlist::kOwnerPID)) {
      frontPid = pid;
      break;
    }
  }
  if (!frontPid || *frontPid == int64_t(::getpid())) return;
  for (const auto& panel : panels_) panel->orderFrontRegardless();
}

// ---- mouse routing ----

std::vector<ui::Rect> BarPanelController::interactiveRects(const BarPanel& panel) {
  auto* content = panel.barContent();
  if (!content) return {};
  std::vector<ui::Rect> local{content->leftIsland()->frame(), content->rightIsland()->frame()};
  if (auto n = content->notchRange()) local.push_back({n->lower, 0, n->upper - n->lower, DesignTokens::barHeight});
  std::vector<ui::Rect> out;
  for (const auto& r : local) out.push_back(panel.convertRectToScreen(content->convertRectTo(r, nullptr)));
  return out;
}

bool BarPanelController::acceptsMouse(ui::Point point, const std::vector<ui::Rect>& rects) {
  return std::any_of(rects.begin(), rects.end(), [&](const ui::Rect& r) {
    return !r.isEmpty() && r.insetBy(-kMouseHitMargin, -kMouseHitMargin).contains(point);
  });
}

void BarPanelController::updateMouseRouting() { updateMouseRouting(ui::Application::shared().mouseLocation()); }

void BarPanelController::updateMouseRouting(ui::Point where) { routeMouseAt(where, false); }

bool BarPanelController::routeMouseAt(ui::Point where, bool keepTakingEvents) {
  bool later = false;
  for (const auto& panel : panels_) {
    panel->layoutIfNeeded();
    const bool ignore = !acceptsMouse(where, interactiveRects(*panel));
    if (panel->ignoresMouseEvents() == ignore) continue;
    if (ignore && keepTakingEvents)
      later = true;
    else
      panel->setIgnoresMouseEvents(ignore);
  }
  return later;
}

// A panel that stopped taking mouse events before the event that leaves an
// item was delivered would never tell the item's tracking area the pointer
// left (a jump straight from an item to a window below, or to the strip
// beside the islands), and its hover card would stay open. So a panel starts
// taking events at once, and turns click-through on the next turn of the
// loop, from the pointer as it is then.
void BarPanelController::routeMouseEvent() {
  const bool later = routeMouseAt(ui::Application::shared().mouseLocation(), true);
  if (!later || mouseRoutingPending_) return;
  mouseRoutingPending_ = true;
  loop_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->mouseRoutingPending_ = false;
      self->updateMouseRouting();
    }
  });
}

void BarPanelController::startMouseRouting() {
  if (mouseRoutingMonitor_) return;
  auto& app = ui::Application::shared();
  mouseRoutingMonitor_ = app.addGlobalMonitor(kMouseRoutingMask, [weak = weak_from_this()](const ui::Event&) {
    if (auto self = weak.lock()) self->routeMouseEvent();
  });
  // A panel that takes mouse events gets the moves over it itself, which no
  // global monitor sees: without this the strip beside an island would keep
  // catching clicks until the pointer left the panel.
  mouseRoutingLocalMonitor_ =
      app.addLocalMonitor(kMouseRoutingMask, [weak = weak_from_this()](const ui::Event& e) -> std::optional<ui::Event> {
        if (auto self = weak.lock()) self->routeMouseEvent();
        return e;
      });
  updateMouseRouting();
}

}  // namespace velmora::bar
