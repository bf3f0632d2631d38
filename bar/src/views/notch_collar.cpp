#include "views/notch_collar.hpp"

#include <algorithm>

#include "design/design_tokens.hpp"
#include "views/without_animation.hpp"

namespace velmora::bar {

namespace {
constexpr double kHalfRing = DesignTokens::collarRingWidth / 2;
constexpr double kPulseDuration = 0.7;
constexpr double kAttentionRest = 0.8;
}  // namespace

NotchCollarGeometry::Outline NotchCollarGeometry::outline(NotchRange notch, double topInset, double barHeight) {
  double t = std::min(topInset, barHeight);
  return {{notch.lower, barHeight - t, notch.upper - notch.lower, std::max(kHalfRing, t - kHalfRing)},
          DesignTokens::notchFillRadius};
}

NotchCollarView::NotchCollarView() : ringLayer_(ui::ShapeLayer::make()) {
  setWantsLayer(true);
  // The ring is not shown yet: nothing here is worth a fade.
  withoutAnimation([&] {
    ringLayer_->setFillColor(std::nullopt);
    ringLayer_->setLineWidth(DesignTokens::collarRingWidth);
    ringLayer_->setOpacity(DesignTokens::Animation::collarIdleDim);
    ringLayer_->setStrokeColor(DesignTokens::cgColor(DesignTokens::accent(), effectiveAppearance()));
  });
}

void NotchCollarView::setOutline(ui::Rect rect, double r) {
  withoutAnimation([&] {
    setFrame(rect.insetBy(-kHalfRing, -kHalfRing));
    if (ringLayer_->superlayer() != layer().get()) {
      ringLayer_->removeFromSuperlayer();
      layer()->addSublayer(ringLayer_);
    }
    ringLayer_->setFrame(bounds());
    double minX = kHalfRing, maxX = kHalfRing + rect.width, minY = kHalfRing, maxY = kHalfRing + rect.height;
    ui::Path path;
    path.moveTo({minX, maxY});
    path.lineTo({maxX, maxY});
    path.lineTo({maxX, minY + r});
    path.arcTo({maxX, minY}, {maxX - r, minY}, r);
    path.lineTo({minX + r, minY});
    path.arcTo({minX, minY}, {minX, minY + r}, r);
    path.close();
    ringLayer_->setPath(std::move(path));
  });
}

void NotchCollarView::setLit(bool on) {
  if (on == isLit) return;
  isLit = on;
  ui::ScopedTransaction tx(false, DesignTokens::Animation::collarFadeReducedMotion());
  ringLayer_->setOpacity(on ? 1.0 : DesignTokens::Animation::collarIdleDim);
}

void NotchCollarView::setAttention(bool on, const std::string& colorHex) {
  if (on == isAttention) return;
  isAttention = on;
  ui::Transaction::begin();
  if (on) {
    ui::Transaction::setDisableActions(true);
    ringLayer_->setStrokeColor(DesignTokens::cgColor(DesignTokens::rgb0HexToColor(colorHex), effectiveAppearance()));
    auto pulse = std::make_shared<ui::KeyframeAnimation>("opacity");
    pulse->values = {1.0, 0.4, 1.0, 0.4, 1.0, kAttentionRest};
    pulse->keyTimes = {0, 0.214, 0.428, 0.643, 0.857, 1.0};
    pulse->duration = kPulseDuration;
    pulse->removedOnCompletion = false;
    pulse->fillMode = ui::FillMode::forwards;
    ringLayer_->addAnimation(pulse, kCollarPulseKey);
    ringLayer_->setOpacity(kAttentionRest);
  } else {
    ringLayer_->removeAnimation(kCollarPulseKey);
    ui::Transaction::setAnimationDuration(DesignTokens::Animation::collarFadeReducedMotion());
    withoutAnimation([&] {
      ringLayer_->setStrokeColor(DesignTokens::cgColor(DesignTokens::accent(), effectiveAppearance()));
    });
    ringLayer_->setOpacity(isLit ? 1.0 : DesignTokens::Animation::collarIdleDim);
  }
  ui::Transaction::commit();
}

void NotchCollarView::refreshTokens() {
  withoutAnimation([&] {
    ringLayer_->setStrokeColor(DesignTokens::cgColor(DesignTokens::accent(), effectiveAppearance()));
  });
}

void NotchCollarView::viewDidChangeEffectiveAppearance() {
  ui::View::viewDidChangeEffectiveAppearance();
  refreshTokens();
}

CollarRingPriority::Mode CollarRingPriority::resolve(bool playing, bool enginePaused, bool badgeAttention) {
  if (badgeAttention) return Mode::attention;
  if (enginePaused) return Mode::pausedOff;
  if (playing) return Mode::playing;
  return Mode::idle;
}

CollarRingPriority::Mode CollarRingMachine::mode() const {
  return CollarRingPriority::resolve(playing, enginePaused, attentionColorHex.has_value());
}

void CollarRingMachine::beginAttention(const std::string& colorHex, int64_t nowMs, int64_t holdMs) {
  attentionColorHex = colorHex;
  // Callers pass the time now and a hold of seconds; a sum past the range
  // holds the attention for good rather than wrapping into the past.
  if (__builtin_add_overflow(nowMs, holdMs, &attentionUntilMs))
    attentionUntilMs = holdMs > 0 ? INT64_MAX : INT64_MIN;
}

bool CollarRingMachine::expireIfDue(int64_t nowMs) {
  if (!attentionColorHex || nowMs < attentionUntilMs) return false;
  attentionColorHex.reset();
  return true;
}

}  // namespace velmora::bar
