#include "cards/skeleton_card_view.hpp"

#include <algorithm>

#include "design/design_tokens.hpp"

namespace velmora::bar {

SkeletonCardView::SkeletonCardView() {
  applyHoverCardSurface();
  setWantsLayer(true);
  setAccessibilityElement(false);
}

int SkeletonCardView::barCount(double height) {
  double p = DesignTokens::HoverCard::padding;
  return std::clamp(static_cast<int>((height - 2 * p + 8) / 20), 1, 4);
}

void SkeletonCardView::layout() {
  PodView::layout();
  ui::Rect b = bounds();
  double p = DesignTokens::HoverCard::padding;
  size_t n = static_cast<size_t>(barCount(b.height));
  ui::Color colour = DesignTokens::resolvedColor(DesignTokens::textMuted(), effectiveAppearance()).withAlpha(0.32);
  ui::ScopedTransaction tx(true);
  while (bars_.size() > n) {
    bars_.back()->removeFromSuperlayer();
    bars_.pop_back();
  }
  while (bars_.size() < n) {
    ui::LayerRef bar = ui::Layer::make();
    bar->setCornerRadius(6);
    layer()->addSublayer(bar);
    bars_.push_back(bar);
  }
  static constexpr double kWidths[] = {0.42, 0.86, 0.58, 0.70};
  bool motion = DesignTokens::Animation::motionEnabled();
  for (size_t i = 0; i < bars_.size(); ++i) {
    const ui::LayerRef& bar = bars_[i];
    bar->setFrame({p, b.maxY() - p - 12 - 20 * double(i), (b.width - 2 * p) * kWidths[i % 4], 12});
    bar->setBackgroundColor(colour);
    if (motion) {
      if (!bar->animationForKey(kPulseKey)) {
        auto pulse = std::make_shared<ui::BasicAnimation>("opacity");
        pulse->fromValue = 0.45;
        pulse->toValue = 1.0;
        pulse->duration = 0.7;
        pulse->autoreverses = true;
        pulse->repeatCount = ui::Animation::forever;
        pulse->timingFunction = ui::TimingFunction::easeInEaseOut;
        bar->addAnimation(pulse, kPulseKey);
      }
    } else {
      bar->removeAnimation(kPulseKey);
      bar->setOpacity(0.6);
    }
  }
}

void SkeletonCardView::viewDidChangeEffectiveAppearance() {
  PodView::viewDidChangeEffectiveAppearance();
  setNeedsLayout();
}

}  // namespace velmora::bar
