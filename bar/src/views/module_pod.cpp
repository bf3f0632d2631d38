#include "views/module_pod.hpp"

#include <typeinfo>

#include "cards/presentation_layout.hpp"
#include "cards/sparkline_view.hpp"
#include "design/design_tokens.hpp"
#include "views/module_item_view.hpp"

namespace velmora::bar {

namespace {
double joinedWidth(const std::vector<ui::View*>& items) {
  std::vector<double> widths;
  for (const ui::View* v : items) widths.push_back(presentationWidth(*v));
  return DesignTokens::flowWidth(widths, DesignTokens::segmentGap);
}
}  // namespace

ModulePod::ModulePod(std::vector<ui::ViewRef> items) : items_(std::move(items)) {
  for (const auto& item : items_) addSubview(item);
}

std::vector<ui::View*> ModulePod::visibleItems() const {
  std::vector<ui::View*> out;
  for (const auto& item : items_) {
    if (item->isHidden()) continue;
    // A nested pod of this kind that shows nothing takes no place.
    if (typeid(*item) == typeid(*this)) {
      auto* inner = static_cast<const ModulePod*>(item.get());
      auto innerVisible = inner->visibleItems();
      if (innerVisible.empty() || joinedWidth(innerVisible) + 2 * inner->contentInsetX() == 0) continue;
    }
    out.push_back(item.get());
  }
  return out;
}

double ModulePod::fittingWidth() const {
  auto visible = visibleItems();
  if (visible.empty()) return 0;
  return joinedWidth(visible) + 2 * contentInsetX();
}

void ModulePod::layout() {
  PodView::layout();
  double x = contentInsetX();
  ui::Rect b = bounds();
  double midY = b.midY();
  for (ui::View* item : visibleItems()) {
    double w = presentationWidth(*item);
    item->setFrame({x, midY - b.height / 2, w, b.height});
    x += w + DesignTokens::segmentGap;
  }
}

ui::View* ModulePod::hitTest(ui::Point point) {
  ui::Point local{point.x - frame().x, point.y - frame().y};
  if (isHidden() || !bounds().contains(local)) return nullptr;
  for (ui::View* item : visibleItems()) {
    auto* view = dynamic_cast<ModuleItemView*>(item);
    if (!view) continue;
    ui::View* candidate = nullptr;
    if (view->inlinePlayback()) {
      ui::Point inItem{local.x - view->frame().x, local.y - view->frame().y};
      candidate = view->inlinePlayback()->hitTest(inItem);
    } else if (view->onActivate()) {
      ui::Point inItem{local.x - view->frame().x, local.y - view->frame().y};
      candidate = view->bounds().contains(inItem) ? view : nullptr;
    } else {
      candidate = view->ui::View::hitTest(local);
    }
    if (dynamic_cast<ui::Button*>(candidate)) return candidate;
  }
  return PodView::hitTest(point);
}

void ModulePod::hiddenChanged() {
  invalidatePresentationLayout(*this);
  bool hidden = isHidden();
  forEachLive(replicas_, [&](ModulePod& r) { r.setHidden(hidden); });
}

std::shared_ptr<ModulePod> ModulePod::makeBlank(std::vector<ui::ViewRef> items) const {
  return ui::make<ModulePod>(std::move(items));
}

std::shared_ptr<ModulePod> ModulePod::makeReplica() {
  std::vector<ui::ViewRef> copies;
  for (const auto& item : items_) {
    if (auto* view = dynamic_cast<ModuleItemView*>(item.get()))
      copies.push_back(view->makeReplica());
    else if (auto* spark = dynamic_cast<SparklineView*>(item.get()))
      copies.push_back(spark->makeReplica());
  }
  auto replica = makeBlank(std::move(copies));
  replica->setHidden(isHidden());
  dropDead(replicas_);
  replicas_.emplace_back(replica);
  return replica;
}

}  // namespace velmora::bar
