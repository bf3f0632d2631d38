#include "media/inline_media_controls_view.hpp"

#include <string>

#include "design/design_tokens.hpp"

namespace velmora::bar {

namespace {
constexpr const char* kPlaying = "재생 중";
constexpr const char* kPaused = "일시정지";
constexpr const char* kPlay = "재생";
constexpr const char* kClickTo = " · 클릭하여 ";
}  // namespace

InlineMediaButton::InlineMediaButton() {
  setBordered(false);
  setAction([this](ui::Control&) {
    if (onActivate) onActivate();
  });
}

InlineMediaControlsView::InlineMediaControlsView()
    : toggle_(ui::make<InlineMediaButton>()), next_(ui::make<InlineMediaButton>()) {
  addSubview(toggle_);
  addSubview(next_);
  next_->setImage(ui::Image::symbol(kNextSymbol));
  next_->setToolTip(kNextLabel);
  next_->setAccessibilityLabel(kNextLabel);
  next_->setHidden(true);
  refreshTokens();
}

void InlineMediaControlsView::configure(bool playing, bool enabled) {
  playing_ = playing;
  enabled_ = enabled;
  toggle_->setEnabled(enabled);
  next_->setEnabled(enabled);
  refresh();
}

void InlineMediaControlsView::setHovered(bool hovered) {
  hovering_ = hovered;
  refresh();
}

void InlineMediaControlsView::refresh() {
  // At rest the glyph shows the state; under the pointer, the action.
  bool pauseGlyph = hovering_ ? playing_ : !playing_;
  toggle_->setImage(ui::Image::symbol(pauseGlyph ? "pause.fill" : "play.fill"));
  std::string action = playing_ ? kPaused : kPlay;
  toggle_->setToolTip(std::string(playing_ ? kPlaying : kPaused) + kClickTo + action);
  toggle_->setAccessibilityLabel(action);
  next_->setHidden(!hovering_);
  refreshTokens();
}

void InlineMediaControlsView::refreshTokens() {
  const ui::Color& tint = hovering_ ? DesignTokens::text() : DesignTokens::textMuted();
  ui::Color resolved = DesignTokens::resolvedColor(tint, effectiveAppearance());
  toggle_->setContentTintColor(resolved);
  next_->setContentTintColor(resolved);
}

ui::View* InlineMediaControlsView::hitTest(ui::Point point) {
  ui::Point local{point.x - frame().x, point.y - frame().y};
  for (const auto& b : {toggle_, next_})
    if (!b->isHidden() && b->frame().contains(local)) return b.get();
  return nullptr;
}

void InlineMediaControlsView::layout() {
  double w = DesignTokens::Media::inlineButtonWidth, s = DesignTokens::iconFont().pointSize;
  ui::Rect b = bounds();
  toggle_->setFrame({(s - w) / 2, 0, w, b.height});
  next_->setFrame({b.width - (w + s) / 2, 0, w, b.height});
}

void InlineMediaControlsView::viewDidChangeEffectiveAppearance() {
  ui::View::viewDidChangeEffectiveAppearance();
  refreshTokens();
}

}  // namespace velmora::bar
