#include "cards/chip_hover_card.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "cards/skeleton_card_view.hpp"
#include "design/design_tokens.hpp"
#include "panel/bar_panel.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/settings.hpp"
#include "platform/ui/window.hpp"

namespace velmora::bar {

namespace ChipHoverCardSpec {
const uint64_t styleMask = ui::stylemask::nonactivatingPanel;
const int level = BarPanelSpec::level;
const uint64_t collectionBehavior = BarPanelSpec::collectionBehavior;
}  // namespace ChipHoverCardSpec

// ---- trace ----

namespace HoverDebugLog {

namespace {
// 1 January 2001 in seconds of the Unix epoch.
constexpr double kReferenceDate = 978307200;
}  // namespace

bool enabled() {
  static const bool on = ui::UserDefaults::standard().boolForKey(kEnabledKey);
  return on;
}

void write(std::string_view message) {
  if (!enabled()) return;
  double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  bool mainThread = ::syscall(SYS_gettid) == ::getpid();
  std::string line = fmt::format("{:.3f} [{}] {}\n", std::fmod(now - kReferenceDate, 1000.0),
                                 mainThread ? "main" : "bg", message);
  appendLine(kPath, line);
}

bool appendLine(const char* path, std::string_view line) {
  // The trace lives in the shared temporary folder: never follow a link
  // someone else put there, and keep the file to ourselves.
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A file another user made there first is theirs to read: leave it alone.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return false;
  }
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return ok;
}

}  // namespace HoverDebugLog

std::shared_ptr<ui::ImageView> HoverCardRowFactory::makeRowIcon() {
  auto icon = ui::make<ui::ImageView>();
  icon->setWantsLayer(true);
  icon->setSymbolConfiguration(ui::SymbolConfiguration{DesignTokens::iconFont().pointSize - 1, ui::weight::medium});
  return icon;
}

// ---- animation steps ----

namespace {
constexpr auto kFrameStep = std::chrono::nanoseconds(1'000'000'000 / 60);

// x or y of a cubic Bézier from (0,0) to (1,1) with control points a and b.
double bezier(double a, double b, double s) { return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s; }

std::string typeName(const ui::View& v) { return v.className(); }
std::string address(const ui::View& v) { return fmt::format("{}", static_cast<const void*>(&v)); }
std::string whole(double v) { return std::to_string(static_cast<long long>(std::lround(v))); }

bool sameScreen(const std::optional<ui::Screen>& a, const std::optional<ui::Screen>& b) {
  if (!a || !b) return !a && !b;
  return a->uuid == b->uuid && a->frame == b->frame;
}

ui::Rect lerp(const ui::Rect& a, const ui::Rect& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.width + (b.width - a.width) * t,
          a.height + (b.height - a.height) * t};
}

// Kept for the life of the process: never destroyed at exit, after the
// loop and the desktop it uses may be gone.
std::unique_ptr<ChipHoverCard>& sharedSlot() {
  static auto* card = new std::unique_ptr<ChipHoverCard>;
  return *card;
}
}  // namespace

double LoopTween::eased(ui::TimingFunction timing, double t) {
  t = std::clamp(t, 0.0, 1.0);
  double x1 = 0.25, y1 = 0.1, x2 = 0.25, y2 = 1;
  switch (timing) {
    case ui::TimingFunction::linear: return t;
    case ui::TimingFunction::easeIn: x1 = 0.42, y1 = 0, x2 = 1, y2 = 1; break;
    case ui::TimingFunction::easeOut: x1 = 0, y1 = 0, x2 = 0.58, y2 = 1; break;
    case ui::TimingFunction::easeInEaseOut: x1 = 0.42, y1 = 0, x2 = 0.58, y2 = 1; break;
    case ui::TimingFunction::defaultTiming: break;
  }
  // x grows with s on [0, 1]: find s with x(s) = t by halving.
  double lo = 0, hi = 1;
  for (int i = 0; i < 40; ++i) {
    double mid = (lo + hi) / 2;
    (bezier(x1, x2, mid) < t ? lo : hi) = mid;
  }
  return bezier(y1, y2, (lo + hi) / 2);
}

void LoopTween::run(double duration, ui::TimingFunction timing, std::function<void(double)> step,
                    std::function<void()> done) {
  cancel();
  if (!(duration > 0)) {
    step(1);
    if (done) done();
    return;
  }
  double start = loop_.clock().monotonic_seconds();
  timer_ = loop_.add_timer(kFrameStep, kFrameStep, [this, start, duration, timing, step = std::move(step),
                                                    done = std::move(done)]() mutable {
    double t = (loop_.clock().monotonic_seconds() - start) / duration;
    if (t < 1) {
      step(eased(timing, t));
      return;
    }
    // The last step: the callables must outlive the timer that holds them.
    auto last = std::move(step);
    auto then = std::move(done);
    cancel();
    last(1);
    if (then) then();
  });
}

void LoopTween::cancel() {
  if (timer_) loop_.cancel_timer(timer_);
  timer_ = 0;
}

// ---- the panel's content view ----

CardTrackingView::CardTrackingView(ChipHoverCard* owner, RunLoop& loop) : owner_(owner), fade_(loop) {
  updateTrackingAreas();
}

void CardTrackingView::pin(const ui::ViewRef& view, ui::Size size) {
  // Pinned to the top left: a resized panel keeps the content at its top.
  view->setFrame({0, frame().height - size.height, size.width, size.height});
}

void CardTrackingView::setFrame(ui::Rect f) {
  ui::View::setFrame(f);
  for (const ui::ViewRef& v : {current_, retiring_})
    if (v) pin(v, v->frame().size());
}

void CardTrackingView::clearContent() {
  fade_.cancel();
  if (retiring_) {
    retiring_->removeFromSuperview();
    retiring_->setAlphaValue(1);
  }
  if (current_) current_->removeFromSuperview();
  retiring_.reset();
  current_.reset();
}

void CardTrackingView::setContent(const ui::ViewRef& view, ui::Size size) {
  clearContent();
  current_ = view;
  pin(view, size);
  addSubview(view);
}

void CardTrackingView::crossfade(const ui::ViewRef& view, ui::Size size, double duration) {
  fade_.cancel();
  if (retiring_) {
    retiring_->removeFromSuperview();
    retiring_->setAlphaValue(1);
    retiring_.reset();
  }
  ui::ViewRef previous = current_;
  current_ = view;
  pin(view, size);
  addSubview(view);
  if (!previous || previous == view) return;
  // The previous card lies above the new one while it fades out.
  retiring_ = previous;
  previous->removeFromSuperview();
  addSubview(previous);
  fade_.run(
      duration, ui::TimingFunction::easeOut, [previous](double t) { previous->setAlphaValue(1 - t); },
      [this, previous] {
        previous->removeFromSuperview();
        previous->setAlphaValue(1);
        if (retiring_ == previous) retiring_.reset();
      });
}

void CardTrackingView::updateTrackingAreas() {
  removeAllTrackingAreas();
  using namespace ui::tracking;
  addTrackingArea(visibleRect(), mouseEnteredAndExited | activeAlways | inVisibleRect);
}

void CardTrackingView::mouseEntered(const ui::Event&) {
  if (!owner_) return;
  owner_->trace("card-enter");
  owner_->stopGrace();
}

void CardTrackingView::mouseExited(const ui::Event&) {
  if (!owner_) return;
  owner_->trace("card-exit");
  owner_->scheduleDismiss();
}

// ---- the controller ----

ChipHoverCard& ChipHoverCard::shared() {
  auto& card = sharedSlot();
  if (!card) card = std::make_unique<ChipHoverCard>();
  return *card;
}

ChipHoverCard* ChipHoverCard::sharedIfMade() { return sharedSlot().get(); }

void ChipHoverCard::setSharedForTesting(std::unique_ptr<ChipHoverCard> card) { sharedSlot() = std::move(card); }

ChipHoverCard::ChipHoverCard() : ChipHoverCard(Environment{}) {}

ChipHoverCard::ChipHoverCard(Environment env)
    : env_(std::move(env)),
      loop_(env_.loop ? *env_.loop : ui::Application::shared().mainLoop()),
      panel_(ui::Panel::make({0, 0, 1, 1}, ChipHoverCardSpec::styleMask)),
      wrapper_(std::make_shared<CardTrackingView>(this, loop_)),
      alphaTween_(loop_),
      frameTween_(loop_) {
  panel_->setLevel(ChipHoverCardSpec::level);
  panel_->setCollectionBehavior(ChipHoverCardSpec::collectionBehavior);
  panel_->setOpaque(false);
  panel_->setBackgroundColor(ui::Color::clear());
  panel_->setHasShadow(true);
  panel_->setMovable(false);
  panel_->setIgnoresMouseEvents(false);
  panel_->setContentView(wrapper_);
}

ChipHoverCard::~ChipHoverCard() {
  stopGrace();
  stopIntent();
  alphaTween_.cancel();
  frameTween_.cancel();
  wrapper_->owner_ = nullptr;
  wrapper_->clearContent();
  panel_->close();
}

ui::Point ChipHoverCard::pointer() const {
  return env_.pointer ? env_.pointer() : ui::Application::shared().mouseLocation();
}

void ChipHoverCard::trace(std::string_view message) const {
  if (env_.trace)
    env_.trace(message);
  else
    HoverDebugLog::write(message);
}

bool ChipHoverCard::isShown() const { return panel_->isVisible(); }

bool ChipHoverCard::isShowing(const ui::View* content) const {
  return content && isShown() && wrapper_->currentContent().get() == content;
}

std::optional<ui::Rect> ChipHoverCard::anchorRect(const ui::View& anchor) {
  ui::Window* w = anchor.window();
  if (!w) return std::nullopt;
  return w->convertRectToScreen(anchor.convertRectTo(anchor.bounds(), nullptr));
}

ui::Rect ChipHoverCard::cardTarget(const ui::View& anchor, ui::Size size, const ui::Window& window) {
  ui::Rect a = window.convertRectToScreen(anchor.convertRectTo(anchor.bounds(), nullptr));
  ui::Rect s = a;
  if (std::optional<ui::Screen> screen = window.screen())
    s = screen->visibleFrame;
  else if (std::optional<ui::Screen> main = ui::Screen::mainScreen())
    s = main->visibleFrame;
  double x = a.midX() - size.width / 2;
  x = std::max(x, s.minX());
  x = std::min(x, s.maxX() - size.width);
  double y = std::max(a.minY() - DesignTokens::HoverCard::chipGap - size.height, s.minY());
  return {x, y, size.width, size.height};
}

void ChipHoverCard::stopGrace() {
  if (graceTimer_) loop_.cancel_timer(graceTimer_);
  graceTimer_ = 0;
}

void ChipHoverCard::stopIntent() {
  if (intentTimer_) loop_.cancel_timer(intentTimer_);
  intentTimer_ = 0;
}

void ChipHoverCard::setFrameWithoutAnimation(ui::Rect frame) {
  frameTween_.cancel();
  panel_->setFrame(frame, /*display=*/false);
}

void ChipHoverCard::fadeInPanel(double duration) {
  alphaTween_.cancel();
  if (!DesignTokens::Animation::motionEnabled()) {
    panel_->setAlphaValue(1);
    panel_->orderFrontRegardless();
    return;
  }
  panel_->setAlphaValue(0);
  panel_->orderFrontRegardless();
  alphaTween_.run(
      duration, ui::TimingFunction::easeOut, [this](double t) { panel_->setAlphaValue(t); },
      [this] { panel_->setAlphaValue(1); });
}

void ChipHoverCard::present(const ui::ViewRef& content, ui::Size size, ui::View& anchor) {
  stopGrace();
  if (!content) return;
  ui::Window* window = anchor.window();
  if (!window) {
    trace("present-DENIED anchor-window-nil content=" + typeName(*content));
    return;
  }
  next_ = Request{content, size, anchor.shared_from_this()};
  std::shared_ptr<ui::View> current = currentAnchor_.lock();
  bool sameAnchor = current.get() == &anchor;
  bool visible = panel_->isVisible();
  double delay = !visible ? ChipHoverCardSpec::openIntentDelay : sameAnchor ? 0 : ChipHoverCardSpec::switchIntentDelay;
  stopIntent();
  if (delay == 0) {
    showPendingPresentation();
    return;
  }
  if (!visible || dynamic_cast<SkeletonCardView*>(wrapper_->currentContent().get())) {
    setFrameWithoutAnimation(cardTarget(anchor, size, *window));
    wrapper_->clearContent();
    auto skeleton = ui::make<SkeletonCardView>();
    wrapper_->setContent(skeleton, size);
    trace("skeleton-show size=" + whole(size.width) + "x" + whole(size.height));
    if (visible)
      panel_->orderFrontRegardless();
    else
      fadeInPanel(0.1);
  }
  trace(fmt::format("intent-arm {}ms switch={} content={}", std::lround(delay * 1000), sameAnchor ? "false" : "true",
                    typeName(*content)));
  intentTimer_ = loop_.add_timer(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(delay)), Nanos(0),
                                 [this] { showPendingPresentation(); });
}

void ChipHoverCard::showPendingPresentation() {
  stopIntent();
  if (!next_ || !next_->anchor->window()) return;
  Request request = *next_;
  ui::View& anchor = *request.anchor;
  ui::Window& window = *anchor.window();
  std::shared_ptr<ui::View> current = currentAnchor_.lock();
  bool isCurrent = current && current.get() == &anchor;
  if (!isCurrent) {
    ui::Point p = pointer();
    bool onAnchor = anchorRect(anchor)->insetBy(-3, -3).contains(p);
    bool inCard = panel_->frame().insetBy(-3, -3).contains(p);
    bool keep = panel_->isVisible() ? onAnchor || inCard : onAnchor;
    if (!keep) {
      trace("intent-DROP cursor-off-anchor content=" + typeName(*request.content));
      next_.reset();
      if (!current) closeNow();
      return;
    }
  }
  bool wasVisible = panel_->isVisible();
  bool morph = wasVisible && !isCurrent;
  currentAnchor_ = request.anchor;
  trace(fmt::format("present path={} content={} anchor={}", !wasVisible ? "first" : morph ? "morph" : "refresh",
                    typeName(*request.content), address(anchor)));
  bool motion = DesignTokens::Animation::motionEnabled();
  if (morph && motion)
    wrapper_->crossfade(request.content, request.size, 0.12);
  else
    wrapper_->setContent(request.content, request.size);
  ui::Rect target = cardTarget(anchor, request.size, window);
  if (!wasVisible) {
    setFrameWithoutAnimation(target);
    fadeInPanel(DesignTokens::Animation::cardOpen);
  } else if (morph && motion && sameScreen(window.screen(), panel_->screen())) {
    ui::Rect from = panel_->frame();
    frameTween_.run(DesignTokens::Animation::cardOpen, DesignTokens::Animation::timingFunction,
                    [this, from, target](double t) { panel_->setFrame(lerp(from, target, t), false); });
    panel_->orderFrontRegardless();
  } else {
    setFrameWithoutAnimation(target);
    panel_->orderFrontRegardless();
  }
}

void ChipHoverCard::scheduleDismiss() {
  trace("scheduleDismiss");
  stopGrace();
  ui::Point p = pointer();
  if (next_) {
    std::optional<ui::Rect> a = anchorRect(*next_->anchor);
    if (a && a->insetBy(-3, -3).contains(p)) {
      trace("dismiss-keep-intent");
      armGrace();
      return;
    }
  }
  stopIntent();
  if (currentAnchor_.expired() && panel_->isVisible() && panel_->frame().contains(p)) {
    showPendingPresentation();
    return;
  }
  next_.reset();
  armGrace();
}

void ChipHoverCard::scheduleDismissCancelOnly() { stopGrace(); }

void ChipHoverCard::armGrace() {
  stopGrace();
  double seconds = currentAnchor_.expired() ? 0.08 : DesignTokens::hoverGrace;
  graceTimer_ = loop_.add_timer(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(seconds)), Nanos(0),
                                [this] {
                                  graceTimer_ = 0;
                                  if (!panel_->isVisible()) return;
                                  ui::Point p = pointer();
                                  if (panel_->frame().contains(p)) {
                                    trace("grace-keep card");
                                    armGrace();
                                    return;
                                  }
                                  if (std::shared_ptr<ui::View> anchor = currentAnchor_.lock()) {
                                    std::optional<ui::Rect> a = anchorRect(*anchor);
                                    if (a) {
                                      // The item grown by the slop, and the chip gap taller.
                                      ui::Rect near = a->insetBy(-3, -3);
                                      near.height += DesignTokens::HoverCard::chipGap;
                                      if (near.contains(p)) {
                                        trace("grace-keep anchor");
                                        armGrace();
                                        return;
                                      }
                                    }
                                  }
                                  closeNow();
                                });
}

void ChipHoverCard::close(const ui::View* content) {
  if (content && wrapper_->currentContent().get() == content) closeNow();
}

void ChipHoverCard::closeNow() {
  trace("closeNow");
  stopGrace();
  stopIntent();
  next_.reset();
  currentAnchor_.reset();
  alphaTween_.cancel();
  frameTween_.cancel();
  panel_->orderOut();
  panel_->setAlphaValue(1);
  wrapper_->clearContent();
}

}  // namespace velmora::bar
