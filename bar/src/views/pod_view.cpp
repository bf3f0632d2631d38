#include "views/pod_view.hpp"

#include <algorithm>

#include "design/design_tokens.hpp"
#include "platform/ui/settings.hpp"
#include "views/without_animation.hpp"

namespace velmora::bar {

namespace {
constexpr const char* kDisableGlassKey = "disableGlassEffect";
}

PodView::PodView()
    : materialView_(ui::make<ui::VisualEffectView>()),
      tintView_(ui::make<ui::View>()),
      surfaceColor_(DesignTokens::surfacePod()),
      contentInsetX_(DesignTokens::pillInsetX) {
  setWantsLayer(true);
  layer()->setCornerRadius(DesignTokens::islandRadius);
  layer()->setMasksToBounds(true);

  materialView_->setMaterial(DesignTokens::Native::resolvedMaterial);
  materialView_->setBlendingMode(ui::BlendingMode::behindWindow);
  materialView_->setState(ui::EffectState::active);
  materialView_->setWantsLayer(true);
  addSubview(materialView_);

  const ui::ViewRef& glass = glassView();
  if (glass) addSubview(glass, ui::WindowOrderingMode::above, materialView_.get());

  tintView_->setWantsLayer(true);
  tintView_->setHidden(true);
  addSubview(tintView_, ui::WindowOrderingMode::above, glass ? glass.get() : materialView_.get());

  applySurface();
}

const ui::ViewRef& PodView::glassView() {
  if (!glassView_) {
    ui::ViewRef made;
    if (!ui::UserDefaults::standard().boolForKey(kDisableGlassKey) && ui::viewClassExists(ui::kGlassEffectViewClass))
      made = ui::makeViewOfClass(ui::kGlassEffectViewClass);
    glassView_ = std::move(made);
  }
  return *glassView_;
}

bool PodView::usesGlassEffect() { return allowsAdaptiveGlass_ && glassView() != nullptr; }

void PodView::setAllowsAdaptiveGlass(bool on) {
  allowsAdaptiveGlass_ = on;
  applySurface();
}

std::optional<ui::Color> PodView::paintedSurfaceColor() const {
  if (!drawsSurface_ || tintView_->isHidden()) return std::nullopt;
  return tintView_->layer()->backgroundColor();
}

bool PodView::surfaceOverlayIsAboveBackdrop() {
  const ui::ViewRef& glass = glassView();
  const ui::View* backdrop = glass ? glass.get() : materialView_.get();
  const auto& subs = subviews();
  auto at = [&](const ui::View* v) {
    return std::find_if(subs.begin(), subs.end(), [&](const ui::ViewRef& s) { return s.get() == v; });
  };
  auto tint = at(tintView_.get()), back = at(backdrop);
  return tint != subs.end() && back != subs.end() && back < tint;
}

void PodView::setSurfaceColor(ui::Color color) {
  surfaceColor_ = std::move(color);
  applySurface();
}

void PodView::setDrawsSurface(bool on) {
  drawsSurface_ = on;
  applySurface();
}

void PodView::setGlassCornerRadius(double radius) {
  if (auto* glass = dynamic_cast<ui::GlassEffectView*>(glassView().get())) glass->setValueForKey("cornerRadius", radius);
}

void PodView::applySurface() {
  ui::Appearance appearance = effectiveAppearance();
  tintView_->setHidden(!drawsSurface_);
  layer()->setMasksToBounds(drawsSurface_);
  tintView_->layer()->setBackgroundColor(DesignTokens::cgColor(surfaceColor_, appearance));
  materialView_->setAppearance(appearance);
  const ui::ViewRef& glass = glassView();
  if (allowsAdaptiveGlass_ && glass) {
    glass->setHidden(!drawsSurface_);
    if (auto* g = dynamic_cast<ui::GlassEffectView*>(glass.get())) {
      g->setValueForKey("tintColor", std::monostate{});
      g->setValueForKey("cornerRadius", DesignTokens::islandRadius);
    }
    materialView_->setHidden(true);
  } else {
    if (glass) glass->setHidden(true);
    materialView_->setHidden(!drawsSurface_);
  }
  layer()->setBorderWidth(drawsSurface_ ? DesignTokens::borderWidth : 0);
  layer()->setBorderColor(DesignTokens::cgColor(DesignTokens::pillHairline(), appearance));
}

void PodView::setNotchFlushSide(std::optional<NotchFlushSide> side) {
  unsigned mask = ui::corner::all;
  if (side == NotchFlushSide::left) mask = ui::corner::maxXMinY | ui::corner::maxXMaxY;
  if (side == NotchFlushSide::right) mask = ui::corner::minXMinY | ui::corner::minXMaxY;
  withoutAnimation([&] { layer()->setMaskedCorners(mask); });
}

void PodView::refreshTokens() {
  withoutAnimation([&] { applySurface(); });
}

void PodView::layout() {
  ui::View::layout();
  withoutAnimation([&] {
    materialView_->setFrame(bounds());
    if (glassView_ && *glassView_) (*glassView_)->setFrame(bounds());
    tintView_->setFrame(bounds());
  });
}

void PodView::viewDidChangeEffectiveAppearance() {
  ui::View::viewDidChangeEffectiveAppearance();
  refreshTokens();
}

double presentationWidth(const ui::View& view) {
  if (auto* pod = dynamic_cast<const PodView*>(&view)) return pod->fittingWidth();
  return view.fittingSize().width;
}

// ---- islands ----

IslandView::IslandView() {
  setSurfaceColor(DesignTokens::surfacePill());
  materialView()->setMaterial(DesignTokens::Native::pillMaterial);
  setDrawsSurface(false);
  setContentInsetX(0);
}

std::vector<ui::View*> IslandView::visibleSegments() const {
  std::vector<ui::View*> out;
  for (const auto& s : segments_)
    if (!s->isHidden() && !suppressed_.contains(s.get())) out.push_back(s.get());
  return out;
}

void IslandView::setSegments(std::vector<ui::ViewRef> segments) {
  for (const auto& s : segments_) s->removeFromSuperview();
  segments_ = std::move(segments);
  for (const auto& s : segments_) {
    if (auto* pod = dynamic_cast<PodView*>(s.get())) {
      pod->setAllowsAdaptiveGlass(false);
      pod->setDrawsSurface(true);
      pod->setContentInsetX(DesignTokens::pillInsetX);
      pod->materialView()->setMaterial(DesignTokens::Native::pillMaterial);
      pod->setSurfaceColor(ui::Color::clear());
    }
  }
  for (const auto& s : segments_) addSubview(s);
  withoutAnimation([&] {
    for (const auto& d : dividers_) d->removeFromSuperlayer();
    dividers_.clear();
    for (size_t i = 1; i < segments_.size(); ++i) {
      auto divider = ui::Layer::make();
      divider->setHidden(true);
      layer()->addSublayer(divider);
      dividers_.push_back(std::move(divider));
    }
  });
  refreshTokens();
  setNeedsLayout();
}

double IslandView::fittingWidth() const {
  if (isHidden()) return 0;
  auto visible = visibleSegments();
  if (visible.empty()) return 0;
  std::vector<double> widths;
  for (const ui::View* s : visible) widths.push_back(presentationWidth(*s));
  double w = DesignTokens::flowWidth(widths, DesignTokens::segmentGap);
  return std::max(minimumWidth_, w + 2 * contentInsetX());
}

void IslandView::layout() {
  PodView::layout();
  if (isHidden()) return;
  withoutAnimation([&] {
    double x = contentInsetX();
    ui::Rect b = bounds();
    double midY = b.midY();
    for (const auto& s : segments_) s->setAlphaValue(suppressed_.contains(s.get()) ? 0 : 1);
    for (const auto& d : dividers_) d->setHidden(true);
    auto visible = visibleSegments();
    for (size_t i = 0; i < visible.size(); ++i) {
      double w = presentationWidth(*visible[i]);
      visible[i]->setFrame({x, midY - b.height / 2, w, b.height});
      x += w;
      if (i + 1 < visible.size()) {
        if (i < dividers_.size()) {
          dividers_[i]->setFrame({x + (DesignTokens::segmentGap - DesignTokens::borderWidth) / 2,
                                  midY - DesignTokens::statusDividerHeight / 2, DesignTokens::borderWidth,
                                  DesignTokens::statusDividerHeight});
          dividers_[i]->setHidden(true);
        }
        x += DesignTokens::segmentGap;
      }
    }
  });
}

void IslandView::refreshTokens() {
  withoutAnimation([&] {
    applySurface();
    ui::Color divider = DesignTokens::cgColor(DesignTokens::statusDivider(), effectiveAppearance());
    for (const auto& d : dividers_) d->setBackgroundColor(divider);
  });
}

void PodView::applyHoverCardSurface() {
  materialView_->setMaterial(DesignTokens::Native::cardMaterial);
  layer()->setCornerRadius(DesignTokens::popupRadius);
  setSurfaceColor(DesignTokens::HoverCard::surface());
  setGlassCornerRadius(DesignTokens::popupRadius);
}

}  // namespace velmora::bar
