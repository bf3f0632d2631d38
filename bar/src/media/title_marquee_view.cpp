#include "media/title_marquee_view.hpp"

#include <algorithm>
#include <cmath>

#include "design/design_tokens.hpp"
#include "platform/ui/notification.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"

namespace velmora::bar {
namespace {

constexpr double kInset = DesignTokens::insetFine / 2;

}  // namespace

std::optional<TitleMarqueePlan> TitleMarqueePlan::make(double contentWidth, double viewportWidth, double gap,
                                                       double speed) {
  for (double v : {contentWidth, viewportWidth, gap, speed})
    if (!std::isfinite(v)) return std::nullopt;
  if (!(viewportWidth > 0) || !(contentWidth - viewportWidth > 1) || !(gap > 0) || !(speed > 0)) return std::nullopt;
  double distance = contentWidth + gap;
  double duration = distance / speed;
  if (!std::isfinite(distance) || !std::isfinite(duration)) return std::nullopt;
  return TitleMarqueePlan{distance, duration};
}

std::vector<ui::Color> TitleMarqueeView::maskColors(bool scrolling) {
  const ui::Color clear = ui::Color::clear(), black = ui::Color::black();
  if (scrolling) return {clear, black, black, clear};
  return {black, black, black, clear};
}

TitleMarqueeView::TitleMarqueeView()
    : content_(ui::Layer::make()),
      first_(ui::TextLayer::make()),
      second_(ui::TextLayer::make()),
      font_(DesignTokens::textFont()),
      color_(DesignTokens::text()),
      fade_(ui::GradientLayer::make()) {
  setWantsLayer(true);
  setAccessibilityElement(false);
  layer()->setMasksToBounds(true);
  layer()->addSublayer(content_);
  for (const auto& t : {first_, second_}) {
    t->setAlignmentMode(ui::TextAlignment::left);
    t->setTruncationMode(ui::TruncationMode::none);
    t->setWrapped(false);
    content_->addSublayer(t);
  }
  fade_->setColors({ui::Color::clear(), ui::Color::black(), ui::Color::black(), ui::Color::clear()});
  layer()->setMask(fade_);
  // Removed in the destructor; the centre calls no observer after its removal.
  auto& workspace = ui::NotificationCenter::workspaceCenter();
  observers_.emplace_back(&workspace, workspace.addObserver(ui::kAccessibilityDisplayOptionsChangedNotification,
                                                            nullptr, ui::NotificationQueue::main,
                                                            [this](const ui::Notification&) {
                                                              refreshAnimation(DesignTokens::Animation::motionEnabled());
                                                              if (superview()) superview()->setNeedsLayout();
                                                            }));
  auto& local = ui::NotificationCenter::defaultCenter();
  observers_.emplace_back(&local, local.addObserver(ui::kWindowWillCloseNotification, nullptr,
                                                    ui::NotificationQueue::main, [this](const ui::Notification& n) {
                                                      if (n.object && n.object == window()) windowWillClose();
                                                    }));
}

TitleMarqueeView::~TitleMarqueeView() {
  for (auto [center, token] : observers_) center->removeObserver(token);
}

void TitleMarqueeView::configure(std::string text, ui::Font font, ui::Color color, bool motionAllowed) {
  motionAllowed_ = motionAllowed;
  titleText_ = std::move(text);
  font_ = std::move(font);
  color_ = std::move(color);
  {
    ui::ScopedTransaction tx(true);
    double scale = 1;
    if (window())
      scale = window()->backingScaleFactor();
    else if (auto screen = ui::Screen::mainScreen())
      scale = screen->backingScaleFactor;
    const double height = bounds().height;
    ui::Size size;
    for (const auto& t : {first_, second_}) {
      t->setAttributedString(titleText_, font_, color_);
      t->setContentsScale(scale);
      size = t->preferredFrameSize();
      size = {std::ceil(size.width), std::ceil(size.height)};
    }
    const double period = size.width + 2 * kInset + DesignTokens::Media::titleLoopGap;
    content_->setFrame({0, 0, period + size.width, height});
    first_->setFrame({kInset, (height - size.height) / 2, size.width, size.height});
    second_->setFrame({kInset + period, (height - size.height) / 2, size.width, size.height});
    fade_->setFrame(bounds());
    fade_->setStartPoint({0, 0.5});
    fade_->setEndPoint({1, 0.5});
    const double width = bounds().width;
    double f = width > 1 ? DesignTokens::Media::titleFadeWidth / width : DesignTokens::Media::titleFadeWidth;
    f = std::min(f, 0.5);
    fade_->setLocations({0, f, 1 - f, 1});
  }
  refreshAnimation(motionAllowed);
}

void TitleMarqueeView::setTextColor(ui::Color color) {
  color_ = std::move(color);
  for (const auto& t : {first_, second_}) t->setAttributedString(titleText_, font_, color_);
}

bool TitleMarqueeView::scrollingWanted(std::optional<TitleMarqueePlan>& plan) const {
  if (!motionAllowed_ || windowClosing_) return false;
  ui::Window* w = window();
  if (!w || !w->isVisible() || isHiddenOrHasHiddenAncestor()) return false;
  plan = TitleMarqueePlan::make(first_->frame().width + DesignTokens::insetFine, bounds().width,
                                DesignTokens::Media::titleLoopGap, DesignTokens::Media::titleScrollSpeed);
  return plan.has_value();
}

void TitleMarqueeView::refreshAnimation(bool motionAllowed) {
  motionAllowed_ = motionAllowed;
  std::optional<TitleMarqueePlan> plan;
  if (!scrollingWanted(plan)) return stopScrolling();
  AnimationKey key{titleText_, first_->frame().width, bounds().size()};
  if (animationKey_ == key && content_->animationForKey(kAnimationName)) return;
  stopScrolling();
  const double begin = ui::currentMediaTime() + DesignTokens::Media::titleInitialHold;
  auto scroll = std::make_shared<ui::BasicAnimation>("transform.translation.x");
  scroll->fromValue = 0.0;
  scroll->toValue = -plan->distance;
  scroll->duration = plan->duration;
  scroll->timingFunction = ui::TimingFunction::linear;
  scroll->repeatCount = ui::Animation::forever;
  scroll->beginTime = begin;
  scroll->fillMode = ui::FillMode::backwards;
  content_->addAnimation(scroll, kAnimationName);

  auto edge = std::make_shared<ui::BasicAnimation>("colors");
  edge->fromValue = maskColors(false);
  edge->toValue = maskColors(true);
  edge->duration = DesignTokens::Media::titleEdgeFadeDuration;
  edge->beginTime = begin;
  edge->fillMode = ui::FillMode::backwards;
  {
    ui::ScopedTransaction tx(true);
    fade_->setColors(maskColors(true));
    fade_->addAnimation(edge, kEdgeAnimationName);
  }
  animationKey_ = std::move(key);
}

void TitleMarqueeView::stopScrolling() {
  ui::ScopedTransaction tx(true);
  content_->removeAnimation(kAnimationName);
  fade_->removeAnimation(kEdgeAnimationName);
  fade_->setColors(maskColors(false));
  animationKey_.reset();
}

void TitleMarqueeView::viewDidHide() { stopScrolling(); }
void TitleMarqueeView::viewDidUnhide() { refreshAnimation(motionAllowed_); }

void TitleMarqueeView::viewDidMoveToWindow() {
  windowClosing_ = false;
  refreshAnimation(motionAllowed_);
}

void TitleMarqueeView::viewWillDraw() { refreshAnimation(motionAllowed_); }

void TitleMarqueeView::windowWillClose() {
  windowClosing_ = true;
  stopScrolling();
}

}  // namespace velmora::bar
