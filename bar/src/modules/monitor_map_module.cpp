#include "modules/monitor_map_module.hpp"

#include <algorithm>
#include <map>

#include "platform/ui/application.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/workspace.hpp"
#include "usage/usage_text.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::bar {

namespace wl = ui::windowlist;

const std::set<std::string>& MonitorMapSpec::excludedProcesses() {
  static const std::set<std::string> names{"Window Server", "Dock",         "SystemUIServer",   "Control Center",
                                           "Notification Center", "Spotlight", "Screenshot",   "WallpaperAgent",
                                           "VelmoraBar",    "velmora-bar-core", "Sketchy Bar", "sketchybar"};
  return names;
}

namespace {

std::optional<ui::Rect> monitorBoundsOf(const ui::WindowInfo& row) {
  auto it = row.find(wl::kBounds);
  if (it == row.end()) return std::nullopt;
  const auto* b = std::get_if<ui::WindowBounds>(&it->second);
  if (!b) return std::nullopt;
  double v[4];
  const char* keys[4] = {"X", "Y", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    auto k = b->find(keys[i]);
    if (k == b->end()) return std::nullopt;
    v[i] = k->second;
  }
  return ui::Rect{v[0], v[1], v[2], v[3]};
}

}  // namespace

std::optional<MonitorWindowSample> MonitorWindowSample::fromWindowInfo(const ui::WindowInfo& row) {
  auto owner = ui::windowInfoText(row, wl::kOwnerName);
  if (!owner || owner->empty()) return std::nullopt;
  auto bounds = monitorBoundsOf(row);
  if (!bounds) return std::nullopt;
  MonitorWindowSample s;
  s.appName = *owner;
  s.bounds = *bounds;
  s.layer = ui::windowInfoInteger(row, wl::kLayer).value_or(0);
  if (auto it = row.find(wl::kIsOnscreen); it != row.end())
    if (const auto* b = std::get_if<bool>(&it->second)) s.isOnScreen = *b;
  if (auto it = row.find(wl::kAlpha); it != row.end()) {
    if (const auto* d = std::get_if<double>(&it->second)) s.alpha = *d;
    else if (const auto* i = std::get_if<int64_t>(&it->second)) s.alpha = double(*i);
  }
  return s;
}

std::vector<MonitorDisplay> MonitorDisplay::current(const std::vector<ui::Rect>& frames) {
  if (frames.empty()) return {};
  auto origin = std::find_if(frames.begin(), frames.end(), [](const ui::Rect& f) { return f.x == 0 && f.y == 0; });
  const double h = (origin != frames.end() ? *origin : frames.front()).height;
  std::vector<ui::Rect> sorted = frames;
  std::stable_sort(sorted.begin(), sorted.end(), [](const ui::Rect& a, const ui::Rect& b) { return a.x < b.x; });
  std::vector<MonitorDisplay> out;
  for (size_t p = 0; p < sorted.size(); ++p) {
    const ui::Rect& f = sorted[p];
    out.push_back({int(p) + 1, ui::Rect{f.x, h - (f.y + f.height), f.width, f.height}});
  }
  return out;
}

std::vector<MonitorDisplay> MonitorDisplay::current() {
  std::vector<ui::Rect> frames;
  for (const ui::Screen& s : ui::Screen::screens()) frames.push_back(s.frame);
  return current(frames);
}

bool MonitorMapMachine::isEligible(const MonitorWindowSample& s) {
  return s.layer == 0 && s.isOnScreen && s.alpha > 0.01 && s.bounds.width >= 1 && s.bounds.height >= 1 &&
         !MonitorMapSpec::excludedProcesses().contains(s.appName);
}

std::optional<int> MonitorMapMachine::displayIndex(const ui::Rect& b, const std::vector<MonitorDisplay>& displays) {
  if (displays.empty()) return std::nullopt;
  const double cx = b.x + b.width / 2, cy = b.y + b.height / 2;
  for (const MonitorDisplay& d : displays) {
    const ui::Rect& f = d.frame;
    if (cx >= f.x && cx < f.x + f.width && cy >= f.y && cy < f.y + f.height) return d.index;
  }
  auto overlap = [&](const ui::Rect& f) { return std::min(f.x + f.width, b.x + b.width) - std::max(f.x, b.x); };
  const MonitorDisplay* best = &displays.front();
  for (const MonitorDisplay& d : displays) {
    const double o = overlap(d.frame);
    if (o >= 0 && o > std::max(0.0, overlap(best->frame))) best = &d;
  }
  return best->index;
}

std::vector<MonitorMapEntry> MonitorMapMachine::build(const std::vector<MonitorWindowSample>& windows,
                                                      const std::vector<MonitorDisplay>& displays) {
  std::vector<MonitorMapEntry> out;
  if (displays.empty()) return out;
  std::set<std::string> seen;
  for (const MonitorWindowSample& w : windows) {
    if (!isEligible(w) || !seen.insert(w.appName).second) continue;
    out.push_back({w.appName, *displayIndex(w.bounds, displays)});
  }
  return out;
}

std::string MonitorMapMachine::shortAppName(const std::string& name) {
  std::string last;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find(' ', start);
    if (end == std::string::npos) end = name.size();
    if (end > start) last = name.substr(start, end - start);
    start = end + 1;
  }
  if (last.empty()) last = name;
  const auto scalars = usage_text::scalars(last);
  std::string out;
  for (size_t i = 0; i < scalars.size() && i < MonitorMapSpec::appNameMax; ++i) out += scalars[i];
  return out;
}

std::optional<std::pair<std::string, int>> MonitorMapMachine::label(const std::vector<MonitorMapEntry>& entries) {
  if (entries.empty()) return std::nullopt;
  const int others = int(entries.size()) - 1;
  std::string text = shortAppName(entries.front().appName);
  if (others > 0) text += " +" + std::to_string(others);
  return std::pair<std::string, int>(text, others);
}

std::optional<std::pair<std::string, int>> MonitorMapMachine::detailLabel(const std::vector<MonitorMapEntry>& entries,
                                                                          int cap) {
  if (entries.empty()) return std::nullopt;
  cap = std::max(cap, 0);
  std::map<int, std::vector<std::string>> byDisplay;
  for (size_t i = 0; i < entries.size() && i < size_t(cap); ++i)
    byDisplay[entries[i].displayIndex].push_back(shortAppName(entries[i].appName));
  std::vector<std::string> parts;
  for (const auto& [index, names] : byDisplay) {
    std::string part = "D" + std::to_string(index) + " ";
    for (size_t i = 0; i < names.size(); ++i) part += (i ? "·" : "") + names[i];
    parts.push_back(part);
  }
  const int overflow = std::max(0, int(entries.size()) - cap);
  if (overflow > 0) parts.push_back("+" + std::to_string(overflow));
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? " " : "") + parts[i];
  return std::pair<std::string, int>(text, overflow);
}

// ---- module ----

MonitorMapModule::MonitorMapModule(RunLoop* loop)
    : PlaceholderModule("monitor-map", ui::make<ModulePod>(std::vector<ui::ViewRef>{ui::make<ModuleItemView>(
                                           "display.2", DesignTokens::textMuted(), "", DesignTokens::text())})),
      loop_(loop ? *loop : ui::Application::shared().mainLoop()) {
  item_ = std::static_pointer_cast<ModuleItemView>(pod()->items().front());
}

MonitorMapModule::~MonitorMapModule() {
  if (timer_) loop_.cancel_timer(timer_);
  for (uint64_t t : observers_) ui::Workspace::shared().notificationCenter().removeObserver(t);
}

void MonitorMapModule::start() {
  PlaceholderModule::start();
  if (timer_) return;
  std::weak_ptr<MonitorMapModule> weak = weak_from_this();
  auto refreshWeakly = [weak] {
    if (auto self = weak.lock()) self->refresh();
  };
  const auto period = std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(interval));
  timer_ = loop_.add_timer(Nanos(0), period, refreshWeakly);
  for (const char* name : {"NSWorkspaceDidLaunchApplicationNotification", "NSWorkspaceDidTerminateApplicationNotification",
                           "NSWorkspaceDidActivateApplicationNotification", "NSWorkspaceDidUnhideApplicationNotification"})
    observers_.push_back(ui::Workspace::shared().notificationCenter().addObserver(
        name, nullptr, ui::NotificationQueue::main, [refreshWeakly](const ui::Notification&) { refreshWeakly(); }));
  refresh();
}

void MonitorMapModule::stop() {
  PlaceholderModule::stop();
  if (timer_) loop_.cancel_timer(timer_);
  timer_ = 0;
  for (uint64_t t : observers_) ui::Workspace::shared().notificationCenter().removeObserver(t);
  observers_.clear();
}

void MonitorMapModule::refresh() {
  std::vector<MonitorWindowSample> samples;
  if (auto rows = ui::copyWindowListInfo(wl::optionOnScreenOnly | wl::excludeDesktopElements))
    for (const auto& row : *rows)
      if (auto s = MonitorWindowSample::fromWindowInfo(row)) samples.push_back(std::move(*s));
  refresh(samples, MonitorDisplay::current());
}

void MonitorMapModule::refresh(const std::vector<MonitorWindowSample>& windows,
                               const std::vector<MonitorDisplay>& displays) {
  entries_ = MonitorMapMachine::build(windows, displays);
  if (auto label = MonitorMapMachine::label(entries_)) {
    const std::string tip = MonitorMapMachine::detailLabel(entries_, MonitorMapSpec::maxApps)->first;
    // An unchanged map costs no relayout.
    if (lastLabel_ == label->first && pod()->toolTip() == tip && !pod()->isHidden()) return;
    lastLabel_ = label->first;
    item_->setText(label->first);
    pod()->setToolTip(tip);
    pod()->setHidden(false);
    return;
  }
  if (pod()->isHidden()) return;
  lastLabel_.reset();
  item_->setText("");
  pod()->setToolTip("");
  pod()->setHidden(true);
}

std::string MonitorMapModule::statusLine() const {
  return kMonitorMapStatusHead + std::to_string(entries_.size()) + "/" + std::to_string(MonitorMapSpec::maxApps);
}

}  // namespace velmora::bar
