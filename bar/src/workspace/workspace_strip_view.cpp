#include "workspace/workspace_strip_view.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cards/presentation_layout.hpp"
#include "design/design_tokens.hpp"
#include "platform/ui/window.hpp"
#include "views/without_animation.hpp"
#include "workspace/workspace_icons.hpp"

namespace velmora::bar {

namespace workspace_strip_view {

// The window's opacity times that of the view and every view above it.
double effectiveOpacity(const ui::View& view) {
  double alpha = 1.0;
  for (const ui::View* v = &view; v; v = v->superview()) alpha *= v->alphaValue();
  if (const ui::Window* w = view.window()) alpha *= w->alphaValue();
  return alpha;
}

// A workspace shows a chip when it is active or holds windows.
bool showsChip(const QuarnWorkspace& w) { return w.isActive || !w.windows.empty(); }

double naturalWidth(const ui::TextField& field) { return std::ceil(field.cellSize().width); }

std::shared_ptr<ui::TextField> chipLabel(std::string text, const ui::Font& font, const ui::Color& color) {
  auto field = ui::TextField::label(std::move(text));
  field->setFont(font);
  field->setTextColor(color);
  return field;
}

}  // namespace workspace_strip_view

// ---- chip ----

WorkspaceChipView::WorkspaceChipView(const QuarnWorkspace& workspace, bool showAppIcons)
    : ui::View(ui::Rect{}), isActive_(workspace.isActive) {
  namespace s = workspace_strip_view;
  label_ = s::chipLabel(workspace.name, DesignTokens::numFont(), isActive_ ? DesignTokens::accent() : DesignTokens::text());
  badge_ = s::chipLabel("", DesignTokens::chipBadgeFont(), DesignTokens::textMuted());
  setWantsLayer(true);
  addSubview(label_);
  addSubview(badge_);
  if (showAppIcons) {
    ChipIconPlan plan(workspace.windows, DesignTokens::chipIconMax);
    shownIconCount_ = static_cast<int>(plan.shown.size());
    overflowIconCount_ = plan.overflow;
    badge_->setStringValue(plan.overflow >= 1 ? "+" + std::to_string(plan.overflow) : "");
    badge_->setHidden(plan.overflow == 0);
    for (const auto& w : plan.shown) {
      auto icon = ui::make<ui::ImageView>();
      icon->setImage(WorkspaceIconCache::shared().image(w.pid, w.appName));
      icon->setWantsLayer(true);
      icon->layer()->setCornerRadius(DesignTokens::chipIconSize / 2);
      icon->layer()->setMasksToBounds(true);
      addSubview(icon);
      iconViews_.push_back(std::move(icon));
    }
    setNeedsLayout();
  } else {
    badge_->setHidden(true);
  }
  refreshTokens();
  dimAlpha_ = ChipDim::alpha(isActive_, false);
  applyDim();
}

void WorkspaceChipView::applyDim() {
  setAlphaValue(1.0);
  for (const auto& icon : iconViews_) icon->setAlphaValue(dimAlpha_);
}

void WorkspaceChipView::refreshTokens() {
  const ui::Appearance appearance = effectiveAppearance();
  label_->setTextColor(
      DesignTokens::resolvedColor(isActive_ ? DesignTokens::accent() : DesignTokens::text(), appearance));
  badge_->setTextColor(DesignTokens::resolvedColor(DesignTokens::textMuted(), appearance));
  label_->setNeedsDisplay();
  badge_->setNeedsDisplay();
}

void WorkspaceChipView::viewDidChangeEffectiveAppearance() {
  ui::View::viewDidChangeEffectiveAppearance();
  refreshTokens();
}

ui::Color WorkspaceChipView::resolvedTextColor() const { return label_->textColor().value_or(DesignTokens::text()); }
ui::Color WorkspaceChipView::resolvedBadgeColor() const {
  return badge_->textColor().value_or(DesignTokens::textMuted());
}

double WorkspaceChipView::textOpacity() const { return workspace_strip_view::effectiveOpacity(*label_); }
double WorkspaceChipView::badgeOpacity() const { return workspace_strip_view::effectiveOpacity(*badge_); }
std::vector<double> WorkspaceChipView::iconOpacities() const {
  std::vector<double> out;
  for (const auto& icon : iconViews_) out.push_back(workspace_strip_view::effectiveOpacity(*icon));
  return out;
}

double WorkspaceChipView::fittingWidth() const {
  double width = workspace_strip_view::naturalWidth(*label_);
  if (!iconViews_.empty())
    width += DesignTokens::insetFine +
             DesignTokens::flowWidth(std::vector<double>(iconViews_.size(), DesignTokens::chipIconSize),
                                     DesignTokens::chipIconGap);
  if (!badge_->isHidden()) width += DesignTokens::insetFine + workspace_strip_view::naturalWidth(*badge_);
  return width;
}

void WorkspaceChipView::layout() {
  ui::View::layout();
  const double mid = bounds().midY();
  label_->sizeToFit();
  label_->setFrameOrigin({0, mid - label_->frame().height / 2});
  double x = label_->frame().maxX();
  if (!iconViews_.empty()) x += DesignTokens::insetFine;
  const double side = DesignTokens::chipIconSize;
  for (size_t i = 0; i < iconViews_.size(); ++i) {
    iconViews_[i]->setFrame({x, mid - side / 2, side, side});
    iconViews_[i]->layer()->setCornerRadius(side / 2);
    x += side;
    if (i + 1 < iconViews_.size()) x += DesignTokens::chipIconGap;
  }
  if (!badge_->isHidden()) {
    badge_->sizeToFit();
    badge_->setFrameOrigin({x + DesignTokens::insetFine, mid - badge_->frame().height / 2});
  }
}

void WorkspaceChipView::setFrame(ui::Rect frame) {
  ui::View::setFrame(frame);
  updateTrackingAreas();
}

void WorkspaceChipView::updateTrackingAreas() {
  if (trackingArea_) removeTrackingArea(*trackingArea_);
  using namespace ui::tracking;
  trackingArea_ = addTrackingArea(bounds(), mouseEnteredAndExited | activeAlways | inVisibleRect);
}

void WorkspaceChipView::mouseEntered(const ui::Event&) {
  isHovered_ = true;
  dimAlpha_ = isActive_ ? 1.0 : DesignTokens::chipDimHoverAlpha;
  applyDim();
  if (isClickable_) ui::Cursor::pointingHand().push();
}

void WorkspaceChipView::mouseExited(const ui::Event&) {
  isHovered_ = false;
  dimAlpha_ = isActive_ ? 1.0 : DesignTokens::chipDimAlpha;
  applyDim();
  if (isClickable_) ui::Cursor::pop();
}

void WorkspaceChipView::resetCursorRects() {
  if (isClickable_) addCursorRect(bounds(), ui::Cursor::pointingHand());
}

void WorkspaceChipView::mouseUp(const ui::Event& e) {
  if (!isClickable_) return;
  if (bounds().contains(convertPointFrom(e.locationInWindow, nullptr)) && onActivate) onActivate();
}

// ---- strip ----

WorkspaceStripView::WorkspaceStripView() : glowLayer_(ui::Layer::make()) {
  glowLayer_->setName("workspace-glow");
  withoutAnimation([&] {
    glowLayer_->setCornerRadius(DesignTokens::islandRadius);
    glowLayer_->setOpacity(0);
  });
  applyGlowColor();
  // The overlay is a view of its own here, drawn above the strip's layer:
  // the glow goes to the bottom of the strip's layer, under the chips.
  layer()->insertSublayer(glowLayer_, 0);
  setHidden(true);
}

void WorkspaceStripView::applyGlowColor() {
  withoutAnimation([&] {
    glowLayer_->setBackgroundColor(DesignTokens::cgColor(DesignTokens::accent(), effectiveAppearance())
                                       .withAlpha(DesignTokens::chipActiveFillAlpha));
  });
}

void WorkspaceStripView::update(const QuarnWorkspaceList& workspaces) {
  const QuarnWorkspaceList previous = std::exchange(lastWorkspaces_, workspaces);
  rebuildChips(&previous);
  forEachLive(replicas_, [&](WorkspaceStripView& replica) {
    replica.setShowAppIcons(showAppIcons_);
    replica.update(workspaces);
  });
}

std::shared_ptr<WorkspaceChipView> WorkspaceStripView::makeChip(const QuarnWorkspace& w) {
  auto chip = ui::make<WorkspaceChipView>(w, showAppIcons_);
  chip->workspaceIndex = w.index;
  std::weak_ptr<ui::View> weak = weak_from_this();
  chip->onActivate = [weak, index = w.index] {
    auto strip = std::static_pointer_cast<WorkspaceStripView>(weak.lock());
    if (strip && strip->onChipActivate_) strip->onChipActivate_(index);
  };
  chip->setClickable(chipsClickable_);
  return chip;
}

void WorkspaceStripView::rebuildChips(const QuarnWorkspaceList* previous) {
  namespace s = workspace_strip_view;
  // The workspaces the present chips show, in their order: a chip whose
  // workspace reads the same again is kept as it is (with its hover state),
  // the others are made anew.
  std::vector<const QuarnWorkspace*> shown;
  if (previous)
    for (const auto& w : *previous)
      if (s::showsChip(w)) shown.push_back(&w);
  if (shown.size() != chips_.size()) shown.clear();
  std::vector<std::shared_ptr<WorkspaceChipView>> made;
  size_t next = 0;  // kept chips stay in their order
  for (const auto& w : lastWorkspaces_) {
    if (!s::showsChip(w)) continue;
    std::shared_ptr<WorkspaceChipView> chip;
    for (size_t k = next; k < shown.size() && !chip; ++k)
      if (*shown[k] == w) chip = chips_[k], next = k + 1;
    made.push_back(chip ? std::move(chip) : makeChip(w));
  }
  if (made != chips_) {
    for (const auto& chip : chips_)
      if (std::find(made.begin(), made.end(), chip) == made.end()) chip->removeFromSuperview();
    // A new chip goes right above the chip before it, or below the first
    // kept one, so the chips stay in the strip's order above its pod.
    for (size_t i = 0; i < made.size(); ++i) {
      if (made[i]->superview() == this) continue;
      if (i > 0) {
        addSubview(made[i], ui::WindowOrderingMode::above, made[i - 1].get());
        continue;
      }
      auto kept = std::find_if(made.begin(), made.end(), [&](const auto& c) { return c->superview() == this; });
      if (kept != made.end())
        addSubview(made[i], ui::WindowOrderingMode::below, kept->get());
      else
        addSubview(made[i]);
    }
    chips_ = std::move(made);
  }
  // An empty strip takes no room in its island.
  setHidden(chips_.empty());
  invalidatePresentationLayout(*this);
}

void WorkspaceStripView::setShowAppIcons(bool on) {
  if (on == showAppIcons_) return;
  showAppIcons_ = on;
  rebuildChips(nullptr);
  // Every display's strip shows its icons as the source does.
  forEachLive(replicas_, [&](WorkspaceStripView& replica) { replica.setShowAppIcons(on); });
}

void WorkspaceStripView::setChipsClickable(bool on) {
  chipsClickable_ = on;
  for (const auto& chip : chips_) chip->setClickable(on);
  forEachLive(replicas_, [&](WorkspaceStripView& replica) { replica.setChipsClickable(on); });
}

std::shared_ptr<WorkspaceStripView> WorkspaceStripView::makeReplica() {
  auto replica = ui::make<WorkspaceStripView>();
  replica->setShowAppIcons(showAppIcons_);
  replica->setChipsClickable(chipsClickable_);
  std::weak_ptr<ui::View> weak = weak_from_this();
  replica->setOnChipActivate([weak](int64_t index) {
    auto strip = std::static_pointer_cast<WorkspaceStripView>(weak.lock());
    if (strip && strip->onChipActivate_) strip->onChipActivate_(index);
  });
  replica->update(lastWorkspaces_);
  dropDead(replicas_);
  replicas_.emplace_back(replica);
  return replica;
}

std::vector<std::string> WorkspaceStripView::chipLabels() const {
  std::vector<std::string> out;
  for (const auto& chip : chips_) out.push_back(chip->labelText());
  return out;
}

std::optional<size_t> WorkspaceStripView::activeChipIndex() const {
  for (size_t i = 0; i < chips_.size(); ++i)
    if (chips_[i]->isActive()) return i;
  return std::nullopt;
}

double WorkspaceStripView::fittingWidth() const {
  if (chips_.empty()) return 0;
  std::vector<double> widths;
  for (const auto& chip : chips_) widths.push_back(chip->fittingWidth());
  return DesignTokens::flowWidth(widths, DesignTokens::workspaceChipGap) + 2 * contentInsetX();
}

void WorkspaceStripView::layout() {
  PodView::layout();
  const ui::Rect b = bounds();
  double x = contentInsetX();
  for (const auto& chip : chips_) {
    const double width = chip->fittingWidth();
    chip->setFrame({x, b.midY() - b.height / 2, width, b.height});
    chip->setNeedsLayout();
    chip->layoutSubtreeIfNeeded();
    x += width + DesignTokens::workspaceChipGap;
  }
  if (auto active = activeChipIndex()) {
    const ui::Rect f = chips_[*active]->frame();
    const double inset = DesignTokens::insetFine;
    withoutAnimation([&] {
      glowLayer_->setFrame({f.x - inset, f.y + inset, f.width + 2 * inset, f.height - 2 * inset});
      glowLayer_->setOpacity(1);
    });
  } else {
    withoutAnimation([&] { glowLayer_->setOpacity(0); });
  }
}

void WorkspaceStripView::refreshTokens() {
  PodView::refreshTokens();
  applyGlowColor();
  for (const auto& chip : chips_) chip->refreshTokens();
}

}  // namespace velmora::bar
