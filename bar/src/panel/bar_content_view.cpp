#include "panel/bar_content_view.hpp"

#include <algorithm>
#include <cmath>

#include "design/design_tokens.hpp"
#include "platform/ui/drag.hpp"
#include "platform/ui/notification.hpp"
#include "process/process_arguments.hpp"
#include "views/module_item_view.hpp"
#include "views/without_animation.hpp"

namespace velmora::bar {

namespace {

constexpr const char* kManagedBarArgument = "--parent-pid";

bool sameRanges(const std::vector<NotchRange>& a, const std::vector<NotchRange>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const NotchRange& x, const NotchRange& y) { return x.lower == y.lower && x.upper == y.upper; });
}

template <class T>
std::shared_ptr<T> take(const std::shared_ptr<T>& view, bool replicas) {
  return replicas ? view->makeReplica() : view;
}

ModuleItemView* firstItem(const std::shared_ptr<ModulePod>& pod) {
  if (!pod || pod->items().empty()) return nullptr;
  return dynamic_cast<ModuleItemView*>(pod->items().front().get());
}

std::string describe(const char* name, const ui::View& v) {
  const ui::Rect f = v.frame();
  std::string out = std::string(name) + "(" + std::to_string(int64_t(std::trunc(f.minX()))) + ".." +
                    std::to_string(int64_t(std::trunc(f.maxX()))) + ")";
  if (v.isHidden()) out += " HIDDEN";
  return out;
}

void refreshTree(ui::View& view) {
  if (auto* pod = dynamic_cast<PodView*>(&view))
    pod->refreshTokens();
  else if (auto* item = dynamic_cast<ModuleItemView*>(&view))
    item->refreshTokens();
  view.setNeedsDisplay();
  for (const auto& sub : view.subviews()) refreshTree(*sub);
}

}  // namespace

std::vector<ModuleItemView*> visibleItems(ui::View& view) {
  if (view.isHidden()) return {};
  if (auto* item = dynamic_cast<ModuleItemView*>(&view)) return {item};
  std::vector<ModuleItemView*> out;
  for (const auto& sub : view.subviews()) {
    auto inner = visibleItems(*sub);
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

BarContentView::BarContentView(std::shared_ptr<ModuleSet> modules, BarSettings settings, bool usesReplicas,
                               std::optional<uint32_t> displayID, std::optional<std::string> displayUUID)
    : ui::View(ui::Rect{0, 0, 2 * DesignTokens::edgeMargin + 10 * DesignTokens::islandHeight,
                        DesignTokens::barHeight}),
      leftIsland_(ui::make<IslandView>()),
      rightIsland_(ui::make<IslandView>()),
      collar_(ui::make<NotchCollarView>()),
      moduleSet_(std::move(modules)),
      settings_(std::move(settings)) {
  if (moduleSet_) {
    ModuleSet& m = *moduleSet_;
    if (displayUUID)
      workspaceZone_ = m.workspace->makeDisplayReplica(*displayUUID);
    else
      workspaceZone_ = take(m.workspace->strip(), usesReplicas);
    if (displayID)
      focusedAppZone_ = m.focusedApp->makeDisplayPod(*displayID);
    else
      focusedAppZone_ = take(m.focusedApp->pod(), usesReplicas);
    mediaZone_ = take(m.media->pod(), usesReplicas);
  }
  setWantsLayer(true);
  leftIsland_->setMinimumWidth(DesignTokens::islandWMinLeft);
  rightIsland_->setMinimumWidth(DesignTokens::islandWMinRight);
  addSubview(leftIsland_);
  addSubview(rightIsland_);
  addSubview(collar_);
  if (moduleSet_) fillSegments(usesReplicas);
  applyIslandVisibility();
  setupFileStackHitzone();
  layoutZones();
}

void BarContentView::fillSegments(bool usesReplicas) {
  ModuleSet& m = *moduleSet_;
  const BarSettings& s = settings_;
  std::vector<ui::ViewRef> left;
  if (s.showWorkspaces && workspaceZone_) left.push_back(workspaceZone_);
  if (s.showMedia && mediaZone_) left.push_back(mediaZone_);
  if (s.showFocusedApp && focusedAppZone_) left.push_back(focusedAppZone_);
  leftIsland_->setSegments(std::move(left));

  std::vector<ui::ViewRef> right;
  if (usageVisible(s)) right.push_back(take(m.codexUsage->pod(), usesReplicas));
  std::vector<ui::ViewRef> telemetry;
  if (s.showCpu) telemetry.push_back(take(m.cpu->item(), usesReplicas));
  if (s.showMemory) telemetry.push_back(take(m.memory->item(), usesReplicas));
  if (s.showNetwork) telemetry.push_back(take(m.network->item(), usesReplicas));
  if (!telemetry.empty()) right.push_back(ui::make<ModulePod>(std::move(telemetry)));
  std::vector<std::shared_ptr<ModulePod>> status;
  if (s.showVolume) status.push_back(take(m.media->volumePod(), usesReplicas));
  if (s.showBattery) status.push_back(take(m.battery->pod(), usesReplicas));
  if (s.showClock) status.push_back(take(m.clock->pod(), usesReplicas));
  if (!status.empty()) {
    std::vector<ui::ViewRef> inner;
    for (const auto& pod : status) {
      // Only the status pod around them draws a surface.
      pod->setDrawsSurface(false);
      pod->setContentInsetX(0);
      pod->setAllowsAdaptiveGlass(false);
      inner.push_back(pod);
    }
    right.push_back(ui::make<ModulePod>(std::move(inner)));
  }
  rightIsland_->setSegments(std::move(right));
}

void BarContentView::setNotchRange(std::optional<NotchRange> range) {
  notchRange_ = range;
  setNeedsLayout();
}

void BarContentView::setNotchTopInset(std::optional<double> inset) {
  notchTopInset_ = inset;
  setNeedsLayout();
}

void BarContentView::setReservedRanges(std::vector<NotchRange> ranges) {
  if (sameRanges(ranges, reservedRanges_)) return;
  reservedRanges_ = std::move(ranges);
  setNeedsLayout();
}

void BarContentView::applyIslandVisibility() {
  if (!moduleSet_) {
    leftIsland_->setHidden(true);
    rightIsland_->setHidden(true);
    return;
  }
  const bool leftShown = (settings_.showWorkspaces && workspaceZone_ && !workspaceZone_->isEmpty()) ||
                         (focusedAppZone_ && !focusedAppZone_->isHidden()) ||
                         (settings_.showMedia && mediaZone_ && !mediaZone_->isHidden());
  leftIsland_->setHidden(!leftShown);
  const auto& segments = rightIsland_->segments();
  const bool rightEmpty = std::all_of(segments.begin(), segments.end(), [](const ui::ViewRef& s) {
    if (s->isHidden()) return true;
    auto* pod = dynamic_cast<ModulePod*>(s.get());
    return pod && pod->fittingWidth() == 0;
  });
  rightIsland_->setHidden(rightEmpty);
}

void BarContentView::setupFileStackHitzone() {
  // A managed bar takes no file drags.
  if (ProcessArguments::contains(kManagedBarArgument)) return;
  if (!moduleSet_ || !fileStackZones_.empty()) return;
  registerForDraggedTypes({ui::kFileURLType});
  for (int i = 0; i < 2; ++i) {
    // Wired to the file stack: a drag that reaches a zone itself posts the
    // same notifications and drops into the same stack.
    auto zone = moduleSet_->fileStack->makeDropZone();
    zone->setHidden(true);
    fileStackZones_.push_back(zone);
    addSubview(zone);
  }
}

void BarContentView::layout() {
  ui::View::layout();
  layoutZones();
}

void BarContentView::layoutZones() {
  applyIslandVisibility();
  const ui::Rect b = bounds();
  const double margin = DesignTokens::edgeMargin;
  std::optional<double> reservedLow, reservedHigh;
  for (const auto& r : reservedRanges_) {
    reservedLow = std::min(reservedLow.value_or(r.lower), r.lower);
    reservedHigh = std::max(reservedHigh.value_or(r.upper), r.upper);
  }
  double lb = b.midX(), rb = b.midX();
  if (reservedLow || notchRange_) {
    lb = std::min(reservedLow.value_or(notchRange_ ? notchRange_->lower : 0),
                  notchRange_ ? notchRange_->lower : *reservedLow);
    rb = std::max(reservedHigh.value_or(notchRange_ ? notchRange_->upper : 0),
                  notchRange_ ? notchRange_->upper : *reservedHigh);
  }
  fit(*rightIsland_, std::max(0.0, b.width - rb - margin));
  fit(*leftIsland_, std::max(0.0, lb - margin));

  const double h = DesignTokens::islandHeight;
  const double y = b.height - h - settings_.verticalPadding;
  const double lw = leftIsland_->fittingWidth(), rw = rightIsland_->fittingWidth();

  if (settings_.position == BarSettings::Position::automatic && notchRange_) {
    const NotchRange n = *notchRange_;
    leftIsland_->setFrame({std::max(margin, lb - lw), y, lw, h});
    rightIsland_->setFrame({rb, y, rw, h});
    withoutAnimation([&] {
      leftIsland_->layer()->setMaskedCorners(ui::corner::minXMinY | ui::corner::minXMaxY);
      rightIsland_->layer()->setMaskedCorners(ui::corner::maxXMinY | ui::corner::maxXMaxY);
    });
    if (!notchTopInset_) {
      collar_->setHidden(true);
    } else {
      collar_->setHidden(false);
      auto outline = NotchCollarGeometry::outline(n, *notchTopInset_, b.height);
      collar_->setOutline(outline.rect, outline.notchSideRadius);
    }
    if (fileStackZones_.size() == 2) {
      fileStackZones_[0]->setFrame({n.lower, 0, n.upper - n.lower, b.height});
      fileStackZones_[0]->setHidden(false);
      fileStackZones_[1]->setFrame(rightIsland_->frame());
      fileStackZones_[1]->setHidden(false);
    }
    return;
  }

  const double le = reservedLow.value_or(b.midX()), re = reservedHigh.value_or(b.midX());
  leftIsland_->setFrame({margin, y, std::min(std::max(0.0, le - margin), lw), h});
  const double wr = std::min(std::max(0.0, b.width - re - margin), rw);
  rightIsland_->setFrame({b.width - margin - wr, y, wr, h});
  withoutAnimation([&] {
    leftIsland_->layer()->setMaskedCorners(ui::corner::all);
    rightIsland_->layer()->setMaskedCorners(ui::corner::all);
  });
  collar_->setHidden(true);
  for (const auto& zone : fileStackZones_) zone->setHidden(true);
}

void BarContentView::fit(IslandView& island, double limit) {
  island.setSuppressedSegments({});
  std::vector<ModuleItemView*> items;
  for (const auto& segment : island.segments()) {
    auto inner = visibleItems(*segment);
    items.insert(items.end(), inner.begin(), inner.end());
  }
  if (!items.empty()) {
    const double w0 = island.fittingWidth();
    double extra = 0;
    for (const ModuleItemView* item : items)
      extra += item->measuredWidth(false, item->textCapWidth()) - item->fittingWidth();
    const bool compact = limit < w0 + extra;
    for (ModuleItemView* item : items) item->setPrefersCompactText(compact);
  }
  if (&island == leftIsland_.get()) {
    ModuleItemView* fa = firstItem(focusedAppZone_);
    ModuleItemView* md = firstItem(mediaZone_);
    const double w1 = island.fittingWidth();
    const double nameCap = DesignTokens::focusedAppNameWidth, titleCap = DesignTokens::Media::titleCapWidth;
    const double gf = fa ? fa->measuredWidth(false, nameCap) - fa->fittingWidth() : 0;
    const double gm = md ? md->measuredWidth(false, titleCap) - md->fittingWidth() : 0;
    const double over = std::max(0.0, w1 + gf + gm - limit);
    // The title keeps at least 32 points; the name gives up the rest.
    const double tm = std::min(titleCap - 32, over);
    if (md) md->setTextCapWidth(titleCap - tm);
    if (fa) fa->setTextCapWidth(std::max(0.0, nameCap - (over - tm)));
  }
  std::vector<ui::ViewRef> droppable;
  if (&island == rightIsland_.get())
    droppable = island.segments();
  else if (workspaceZone_)
    droppable.push_back(workspaceZone_);
  auto suppressed = island.suppressedSegments();
  for (const auto& segment : droppable) {
    if (island.fittingWidth() <= limit) break;
    suppressed.insert(segment.get());
    island.setSuppressedSegments(suppressed);
  }
  withoutAnimation([&] { island.layer()->setMasksToBounds(true); });
  island.setNeedsLayout();
}

void BarContentView::applyAppearance(std::optional<ui::Appearance> appearance) {
  setAppearance(std::move(appearance));
  refreshTree(*leftIsland_);
  refreshTree(*rightIsland_);
  withoutAnimation([&] {
    collar_->ringLayer()->setStrokeColor(DesignTokens::cgColor(DesignTokens::accent(), collar_->effectiveAppearance()));
  });
}

std::string BarContentView::layoutDescription() const {
  std::string out = "layout " + describe("leftIsland", *leftIsland_) + " " + describe("rightIsland", *rightIsland_);
  if (workspaceZone_) out += " " + describe("workspace", *workspaceZone_);
  return out;
}

std::shared_ptr<FileStackDropZone> BarContentView::fileStackHitZone(ui::Point point) const {
  if (!notchRange_ || fileStackZones_.size() != 2) return nullptr;
  if (point.x >= notchRange_->lower && point.x <= notchRange_->upper) return fileStackZones_[0];
  if (rightIsland_->frame().contains(point)) return fileStackZones_[1];
  return nullptr;
}

namespace {
std::vector<std::string> pasteboardTypes(const ui::DraggingInfo& info) {
  return info.pasteboard ? info.pasteboard->types() : std::vector<std::string>{};
}
}  // namespace

ui::DragOperation BarContentView::draggingEntered(const ui::DraggingInfo& info) {
  if (FileStackDropZone::accepts(pasteboardTypes(info))) {
    if (auto zone = fileStackHitZone(convertPointFrom(info.draggingLocation, nullptr))) {
      if (zone != activeFileStackZone_) {
        activeFileStackZone_ = zone;
        zone->showHint(true);
        ui::NotificationCenter::defaultCenter().post(kFileStackDragEnteredNotification);
      }
      return ui::DragOperation::copy;
    }
  }
  clearFileStackHints();
  return ui::DragOperation::none;
}

void BarContentView::draggingExited(const ui::DraggingInfo*) { clearFileStackHints(); }

void BarContentView::clearFileStackHints() {
  for (const auto& zone : fileStackZones_) zone->showHint(false);
  if (!activeFileStackZone_) return;
  activeFileStackZone_.reset();
  ui::NotificationCenter::defaultCenter().post(kFileStackDragExitedNotification);
}

bool BarContentView::performDragOperation(const ui::DraggingInfo& info) {
  if (!activeFileStackZone_ || !FileStackDropZone::accepts(pasteboardTypes(info))) {
    clearFileStackHints();
    return false;
  }
  std::vector<std::string> paths;
  for (const auto& url : info.pasteboard->readFileURLs(true)) paths.push_back(url.path);
  if (paths.empty()) {
    clearFileStackHints();
    return false;
  }
  if (moduleSet_) moduleSet_->fileStack->drop(paths);
  clearFileStackHints();
  return true;
}

}  // namespace velmora::bar
