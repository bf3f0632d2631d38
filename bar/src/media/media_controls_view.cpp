#include "media/media_controls_view.hpp"

#include <algorithm>
#include <cmath>

#include "design/design_tokens.hpp"
#include "telemetry/readouts.hpp"
#include "views/without_animation.hpp"

namespace velmora::bar {
namespace media_controls_view {

constexpr double kHit = MediaControlsSpec::buttonHit;
constexpr double kGap = MediaControlsSpec::buttonGap;
constexpr double kLabelRoom = 24;
// The knob has no size of its own (see the slider's geometry): k = 0.
constexpr double kKnobWidth = 0;

}  // namespace media_controls_view

// ---- the accent fill ----

NotchHoverCardProgressFill::NotchHoverCardProgressFill() : fillLayer_(ui::Layer::make()) {
  setWantsLayer(true);
  fillLayer_->setCornerRadius(DesignTokens::cardProgressHeight / 2);
  layer()->addSublayer(fillLayer_);
  refreshTokens();
}

void NotchHoverCardProgressFill::refreshTokens() {
  withoutAnimation([&] { fillLayer_->setBackgroundColor(DesignTokens::cgColor(DesignTokens::accent(), effectiveAppearance())); });
}

void NotchHoverCardProgressFill::layout() {
  withoutAnimation([&] { fillLayer_->setFrame(bounds()); });
}

void NotchHoverCardProgressFill::viewDidChangeEffectiveAppearance() {
  ui::View::viewDidChangeEffectiveAppearance();
  refreshTokens();
}

// ---- transport buttons ----

MediaControlButton::MediaControlButton(const std::string& symbol, bool emphasized, const std::string& label)
    : icon_(ui::make<ui::ImageView>()), emphasized_(emphasized) {
  setWantsLayer(true);
  setAccessibilityLabel(label);
  icon_->setSymbolConfiguration(ui::SymbolConfiguration{0.45 * MediaControlsSpec::buttonHit, ui::weight::medium});
  icon_->setImage(ui::Image::symbol(symbol));
  icon_->setAccessibilityLabel(label);
  icon_->setImageScaling(ui::ImageScaling::proportionallyUpOrDown);
  addSubview(icon_);
  updateTrackingAreas();
  applyStyle();
}

void MediaControlButton::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  applyStyle();
}

void MediaControlButton::setSymbol(const std::string& symbol) {
  icon_->setImage(ui::Image::symbol(symbol));
  icon_->setAccessibilityLabel("");
}

void MediaControlButton::applyStyle() {
  const ui::Color& tint = !enabled_    ? DesignTokens::textMuted()
                          : emphasized_ ? DesignTokens::accent()
                                        : DesignTokens::text();
  icon_->setContentTintColor(tint);
  const double opacity = !enabled_ ? 0.45 : hovering_ ? 1.0 : 0.65;
  withoutAnimation([&] { layer()->setOpacity(opacity); });
}

void MediaControlButton::setFrame(ui::Rect frame) {
  const bool resized = frame.size() != this->frame().size();
  ui::View::setFrame(frame);
  if (resized) updateTrackingAreas();
}

ui::Size MediaControlButton::intrinsicContentSize() const { return {MediaControlsSpec::buttonHit, MediaControlsSpec::buttonHit}; }

void MediaControlButton::layout() {
  const double side = 0.55 * MediaControlsSpec::buttonHit;
  const ui::Rect b = bounds();
  icon_->setFrame({(b.width - side) / 2, (b.height - side) / 2, side, side});
}

void MediaControlButton::updateTrackingAreas() {
  removeAllTrackingAreas();
  addTrackingArea(bounds(), ui::tracking::mouseEnteredAndExited | ui::tracking::activeAlways);
}

void MediaControlButton::mouseEntered(const ui::Event&) {
  hovering_ = true;
  applyStyle();
}

void MediaControlButton::mouseExited(const ui::Event&) {
  hovering_ = false;
  applyStyle();
}

void MediaControlButton::mouseDown(const ui::Event&) { mouseDownInside_ = true; }

void MediaControlButton::mouseUp(const ui::Event& e) {
  if (!mouseDownInside_) return;
  mouseDownInside_ = false;
  if (!bounds().contains(convertPointFrom(e.locationInWindow, nullptr))) return;
  if (enabled_ && onActivate) onActivate();
}

// ---- the volume slider ----

MediaVolumeSlider::MediaVolumeSlider()
    : track_(ui::make<ui::View>()),
      fill_(ui::make<NotchHoverCardProgressFill>()),
      knob_(ui::make<ui::View>()),
      valueLabel_(ui::TextField::label("")) {
  setWantsLayer(true);
  track_->setWantsLayer(true);
  knob_->setWantsLayer(true);
  track_->addSubview(fill_);
  addSubview(track_);
  addSubview(knob_);
  addSubview(valueLabel_);
  valueLabel_->setFont(DesignTokens::numFont());
  valueLabel_->setTextColor(DesignTokens::textMuted());
  withoutAnimation([&] { knob_->layer()->setCornerRadius(0.1875 * MediaControlsSpec::buttonHit); });
  refreshTokens();
}

void MediaVolumeSlider::refreshTokens() {
  const ui::Appearance appearance = effectiveAppearance();
  withoutAnimation([&] {
    track_->layer()->setBackgroundColor(DesignTokens::cgColor(DesignTokens::edge(), appearance));
    knob_->layer()->setBackgroundColor(DesignTokens::cgColor(DesignTokens::text(), appearance));
  });
  fill_->refreshTokens();
}

void MediaVolumeSlider::setValue(double value, bool) {
  fraction_ = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  valueLabel_->setStringValue(std::to_string(VolumeDisplay::percent(fraction_)));
  setNeedsLayout();
  placeParts();
}

void MediaVolumeSlider::placeParts() {
  using media_controls_view::kKnobWidth;
  const double inset = DesignTokens::insetFine, bar = DesignTokens::cardProgressHeight;
  const ui::Rect b = bounds();
  withoutAnimation([&] {
    const double span = b.width - kKnobWidth - inset;
    track_->setFrame({0, (b.height - bar) / 2, span + kKnobWidth, bar});
    track_->layer()->setCornerRadius(bar / 2);
    const ui::Rect t = track_->bounds();
    fill_->setFrame({0, (t.height - bar) / 2, t.width * fraction_, bar});
    fill_->layout();
    const ui::Size k = knob_->frame().size();
    knob_->setFrame({span * fraction_, (b.height - k.height) / 2, k.width, k.height});
  });
}

void MediaVolumeSlider::layout() {
  placeParts();
  valueLabel_->sizeToFit();
  const ui::Size s = valueLabel_->frame().size();
  valueLabel_->setFrameOrigin({track_->frame().maxX() + DesignTokens::insetFine, (bounds().height - s.height) / 2});
}

double MediaVolumeSlider::fractionAt(const ui::Event& e) const {
  using media_controls_view::kKnobWidth;
  const double x = convertPointFrom(e.locationInWindow, nullptr).x;
  const double span = bounds().width - kKnobWidth - DesignTokens::insetFine;
  const double f = span > 1 ? (x - kKnobWidth / 2) / span : x - kKnobWidth / 2;
  return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
}

void MediaVolumeSlider::mouseDown(const ui::Event& e) {
  isDragging_ = true;
  const double f = fractionAt(e);
  setValue(f);
  if (onValueChange) onValueChange(f, false);
}

void MediaVolumeSlider::mouseDragged(const ui::Event& e) {
  if (!isDragging_) return;
  const double f = fractionAt(e);
  setValue(f);
  if (onValueChange) onValueChange(f, false);
}

void MediaVolumeSlider::mouseUp(const ui::Event& e) {
  if (!isDragging_) return;
  isDragging_ = false;
  const double f = fractionAt(e);
  setValue(f);
  if (onValueChange) onValueChange(f, true);
}

// ---- the row ----

MediaControlsView::MediaControlsView(std::shared_ptr<MediaControlsControlling> controller, Clock& clock)
    : controller_(std::move(controller)),
      clock_(clock),
      prevButton_(ui::make<MediaControlButton>("backward.fill", false, "이전 트랙")),
      toggleButton_(ui::make<MediaControlButton>("pause.fill", true, "재생/일시정지")),
      nextButton_(ui::make<MediaControlButton>("forward.fill", false, "다음 트랙")),
      slider_(ui::make<MediaVolumeSlider>()) {
  setDrawsSurface(false);
  for (const ui::ViewRef& v : std::vector<ui::ViewRef>{prevButton_, toggleButton_, nextButton_, slider_}) addSubview(v);

  std::weak_ptr<bool> alive = alive_;
  auto whileAlive = [alive, this](void (*then)(MediaControlsView&)) {
    return [alive, this, then] {
      if (alive.lock()) then(*this);
    };
  };
  prevButton_->onActivate = whileAlive([](MediaControlsView& v) { v.controller_->sendPrevious(); });
  toggleButton_->onActivate = whileAlive([](MediaControlsView& v) { v.togglePressed(); });
  nextButton_->onActivate = whileAlive([](MediaControlsView& v) { v.controller_->sendNext(); });
  slider_->onValueChange = [alive, this](double f, bool ended) {
    if (alive.lock()) controller_->setVolume(f, ended);
  };
  // The controller keeps one handler: this replaces any installed before.
  controller_->onVolumeChange = [alive, this](std::optional<double> v) {
    if (!alive.lock()) return;
    slider_->setValue(v.value_or(0));
    slider_->setHidden(!v);
  };

  syncEnabledState();
  if (auto v = controller_->readVolume())
    slider_->setValue(*v);
  else
    slider_->setHidden(true);
  refresh(controller_->isPlaying());
}

void MediaControlsView::togglePressed() {
  controller_->sendTogglePlay();
  if (!optimism_) optimism_ = PlaybackToggleOptimism(controller_->isPlaying());
  optimism_->userToggled();
  optimismDate_ = clock_.monotonic_seconds();
  syncIcon();
}

void MediaControlsView::refresh(bool playing) {
  if (optimism_ && optimism_->isOptimistic && optimismDate_ &&
      clock_.monotonic_seconds() - *optimismDate_ < MediaControlsSpec::toggleOptimismSettleS)
    return;
  optimism_ = PlaybackToggleOptimism(playing);
  syncIcon();
}

void MediaControlsView::syncIcon() {
  const bool pause = optimism_ ? optimism_->iconShowsPause() : controller_->isPlaying();
  toggleButton_->setSymbol(pause ? "pause.fill" : "play.fill");
}

std::string MediaControlsView::toggleSymbol() const {
  const auto& image = toggleButton_->icon()->image();
  return image ? image->symbolName() : std::string();
}

void MediaControlsView::syncEnabledState() {
  const bool on = controller_->canSendCommands();
  for (const auto& b : {prevButton_, toggleButton_, nextButton_}) b->setEnabled(on);
}

std::vector<std::string> MediaControlsView::buttonLabels() const {
  return {std::begin(MediaControlsSpec::buttonOrder), std::end(MediaControlsSpec::buttonOrder)};
}

double MediaControlsView::fittingWidth() const {
  using namespace media_controls_view;
  return 3 * kHit + 3 * kGap + MediaControlsSpec::volumeSliderMinWidth + DesignTokens::insetFine + kLabelRoom;
}

ui::Size MediaControlsView::intrinsicContentSize() const { return {fittingWidth(), MediaControlsSpec::buttonHit}; }

void MediaControlsView::layout() {
  using namespace media_controls_view;
  PodView::layout();
  const ui::Rect b = bounds();
  const double y = (b.height - kHit) / 2;
  withoutAnimation([&] {
    prevButton_->setFrame({0, y, kHit, kHit});
    toggleButton_->setFrame({kHit + kGap, y, kHit, kHit});
    nextButton_->setFrame({2 * (kHit + kGap), y, kHit, kHit});
    const double x = 3 * (kHit + kGap);
    const double w = std::max(b.width - x - kLabelRoom - DesignTokens::insetFine, MediaControlsSpec::volumeSliderMinWidth);
    slider_->setFrame({x, y, w, kHit});
  });
  slider_->setNeedsLayout();
}

}  // namespace velmora::bar
