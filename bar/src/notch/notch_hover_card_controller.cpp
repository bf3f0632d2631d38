#include "notch/notch_hover_card_controller.hpp"

#include <cmath>
#include <cstdio>

#include "cards/file_stack_drop_zone.hpp"
#include "modules/module_set.hpp"
#include "panel/bar_content_view.hpp"
#include "panel/bar_panel.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/notification.hpp"

namespace velmora::bar {

using Intent = NotchHoverCardMachine::Intent;

NotchHoverCardPanel::NotchHoverCardPanel() : ui::Panel({0, 0, 1, 1}, NotchHoverCardSpec::styleMask) {
  setLevel(NotchHoverCardSpec::level);
  setCollectionBehavior(NotchHoverCardSpec::collectionBehavior);
  setOpaque(false);
  setBackgroundColor(ui::Color::clear());
  setHasShadow(false);
  setMovable(false);
  setIgnoresMouseEvents(false);
  setContentView(ui::make<NotchHoverCardView>());
}

NotchHoverCardController::NotchHoverCardController(const std::shared_ptr<ModuleSet>& moduleSet, RunLoop* loop)
    : moduleSet_(moduleSet),
      loop_(loop ? *loop : ui::Application::shared().mainLoop()),
      notchRelay_(ui::make<HoverEventRelay>()),
      cardRelay_(ui::make<HoverEventRelay>()) {
  pointerLocation = [] { return ui::Application::shared().mouseLocation(); };
}

NotchHoverCardController::~NotchHoverCardController() { shutdownPanel(); }

template <class F>
std::function<void()> NotchHoverCardController::weakly(F f) {
  return [weak = weak_from_this(), f] {
    if (auto self = weak.lock()) f(*self);
  };
}

void NotchHoverCardController::shutdownPanel() {
  cancelGrace();
  if (progressTimer_) loop_.cancel_timer(progressTimer_);
  progressTimer_ = 0;
  for (uint64_t m : monitors_) ui::Application::shared().removeMonitor(m);
  monitors_.clear();
  for (uint64_t o : fileStackObservers_) ui::NotificationCenter::defaultCenter().removeObserver(o);
  fileStackObservers_.clear();
  if (auto panel = barPanel_.lock())
    if (notchTrackingArea_ && panel->contentView()) panel->contentView()->removeTrackingArea(notchTrackingArea_);
  notchTrackingArea_ = cardTrackingArea_ = 0;
  if (cardPanel_) cardPanel_->orderOut();
  cardPanel_.reset();
  barPanel_.reset();
  notchRange_.reset();
  machine_.reset();
  isClosing_ = false;
  combinedRect_ = {};
}

void NotchHoverCardController::applyIntent(Intent intent, const std::string& openReason) {
  switch (intent) {
    case Intent::open: open(openReason); break;
    case Intent::cancelClose: cancelGrace(); break;
    case Intent::grace: scheduleGrace(); break;
    case Intent::close:
    case Intent::none: break;
  }
}

void NotchHoverCardController::reattach(const std::vector<std::shared_ptr<BarPanel>>& panels) {
  shutdownPanel();
  std::shared_ptr<BarPanel> chosen;
  for (const auto& p : panels) {
    BarContentView* content = p ? p->barContent() : nullptr;
    if (content && content->notchRange() && content->notchTopInset()) {
      chosen = p;
      break;
    }
  }
  if (!chosen) return;
  BarContentView* content = chosen->barContent();
  barPanel_ = chosen;
  notchRange_ = *content->notchRange();
  screenFrame_ = chosen->attachedScreen().frame;
  machine_.emplace(true);
  notchTrackingArea_ = content->addTrackingArea(
      {notchRange_->lower, 0, notchRange_->upper - notchRange_->lower, DesignTokens::barHeight},
      NotchHoverCardSpec::trackingOptions, notchRelay_);

  cardPanel_ = std::make_shared<NotchHoverCardPanel>();
  NotchHoverCardView* view = cardPanel_->cardView();
  auto modules = moduleSet_.lock();
  std::weak_ptr<ModuleSet> weakSet = moduleSet_;
  if (modules) view->attach(modules->media);
  view->workspaceStrip()->setOnChipActivate([weakSet](int64_t index) {
    if (auto m = weakSet.lock()) m->workspace->activateChip(index);
  });
  view->fileStackSection()->onRemove = [weakSet](const std::string& path) {
    if (auto m = weakSet.lock()) m->fileStack->remove(path);
  };
  view->onEngineToggle = [weakSet] {
    if (auto m = weakSet.lock()) m->engineToggle->userToggle();
  };
  view->onCapture = [weakSet] {
    if (auto m = weakSet.lock()) m->quickUtils->runInteractiveCapture();
  };
  view->onPomodoroToggle = [weakSet] {
    if (auto m = weakSet.lock()) m->quickUtils->userTogglePomodoro();
  };
  cardTrackingArea_ = view->addTrackingArea({0, 0, 1, 1}, NotchHoverCardSpec::trackingOptions, cardRelay_);

  notchRelay_->onEnter = weakly([](NotchHoverCardController& c) {
    if (c.machine_) c.applyIntent(c.machine_->notchEntered(), "hover");
  });
  notchRelay_->onExit = weakly([](NotchHoverCardController& c) {
    if (c.machine_) c.applyIntent(c.machine_->combinedExited(), "");
  });
  cardRelay_->onEnter = weakly([](NotchHoverCardController& c) {
    if (c.machine_) c.applyIntent(c.machine_->combinedEntered(), "");
  });
  cardRelay_->onExit = weakly([](NotchHoverCardController& c) {
    if (c.machine_) c.applyIntent(c.machine_->combinedExited(), "");
  });

  auto& app = ui::Application::shared();
  std::weak_ptr<NotchHoverCardController> weak = weak_from_this();
  monitors_.push_back(app.addGlobalMonitor(NotchHoverCardSpec::mouseDownMask, [weak](const ui::Event&) {
    auto self = weak.lock();
    if (!self || !self->machine_ || self->machine_->phase() != NotchHoverCardMachine::Phase::open) return;
    if (!self->combinedRect_.isEmpty() && self->combinedRect_.contains(self->pointerLocation())) return;
    self->machine_->dismissalRequested();
    self->close("click-out");
  }));
  monitors_.push_back(app.addGlobalMonitor(NotchHoverCardSpec::keyDownMask, [weak](const ui::Event& e) {
    auto self = weak.lock();
    if (!self || e.keyCode != NotchHoverCardSpec::escapeKeyCode || !self->machine_ ||
        self->machine_->phase() != NotchHoverCardMachine::Phase::open)
      return;
    self->machine_->dismissalRequested();
    self->close("esc");
  }));

  installHooks();

  auto& center = ui::NotificationCenter::defaultCenter();
  fileStackObservers_.push_back(center.addObserver(
      kFileStackDragEnteredNotification, nullptr, ui::NotificationQueue::main, [weak](const ui::Notification&) {
        if (auto self = weak.lock(); self && self->machine_)
          self->applyIntent(self->machine_->dragEntered(), "filestack-drag");
      }));
  fileStackObservers_.push_back(center.addObserver(
      kFileStackDragExitedNotification, nullptr, ui::NotificationQueue::main, [weak](const ui::Notification&) {
        if (auto self = weak.lock(); self && self->machine_) self->applyIntent(self->machine_->dragExited(), "");
      }));
  fileStackObservers_.push_back(center.addObserver(
      kFileStackChangedNotification, nullptr, ui::NotificationQueue::main, [weak](const ui::Notification&) {
        if (auto self = weak.lock()) self->refreshVisibleCard();
      }));
}

void NotchHoverCardController::installHooks() {
  // Once: the card's refresh runs first, then whatever the bar had set, so
  // the media popover keeps following the song.
  auto modules = moduleSet_.lock();
  if (hooksInstalled_ || !modules) return;
  hooksInstalled_ = true;
  auto refresh = weakly([](NotchHoverCardController& c) { c.refreshVisibleCard(); });
  std::function<void()> nowPlaying = modules->media->onNowPlayingChange;
  modules->media->onNowPlayingChange = [refresh, nowPlaying] {
    refresh();
    if (nowPlaying) nowPlaying();
  };
  auto workspaces = modules->workspace->onWorkspacesChange;
  modules->workspace->onWorkspacesChange = [refresh, workspaces](const QuarnWorkspaceList& list) {
    refresh();
    if (workspaces) workspaces(list);
  };
}

bool NotchHoverCardController::pointerInside() const {
  return !combinedRect_.isEmpty() && combinedRect_.contains(pointerLocation());
}

void NotchHoverCardController::cancelGrace() {
  if (graceTimer_) loop_.cancel_timer(graceTimer_);
  graceTimer_ = 0;
}

void NotchHoverCardController::scheduleGrace() {
  cancelGrace();
  auto fire = weakly([](NotchHoverCardController& c) {
    c.graceTimer_ = 0;
    if (!c.machine_) return;
    if (c.machine_->graceExpired(c.pointerInside()) == Intent::close) c.close("grace");
  });
  graceTimer_ = loop_.add_timer(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(DesignTokens::hoverGrace)),
                                Nanos(0), fire);
}

void NotchHoverCardController::refresh(NotchHoverCardView& view) {
  auto modules = moduleSet_.lock();
  if (!modules) return;
  NowPlayingSnapshot media{modules->media->lastTitle(), modules->media->isPlaying(),
                           modules->media->progressEstimate()};
  view.workspaceStrip()->setChipsClickable(modules->workspace->chipsClickableState());
  const auto& pomodoro = modules->quickUtils->machine;
  std::string pomodoroText = kPomodoroText;
  if (pomodoro.phase != PomodoroStateMachine::Phase::idle) {
    int64_t ms = std::max<int64_t>(0, pomodoro.remainingMs(modules->quickUtils->now()));
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>((ms % 60000) / 1000));
    pomodoroText = text;
  }
  const auto& engine = *modules->engineToggle;
  UtilsSectionSnapshot utils{engine.cardVisible(), engine.cardEnabled(), engine.cardPaused(), pomodoroText};
  view.refresh(media, modules->workspace->lastWorkspaces(), modules->fileStack->entries(), utils);
  view.refreshMediaControls(modules->media->isPlaying());
}

void NotchHoverCardController::refreshVisibleCard() {
  if (!cardPanel_ || !cardPanel_->isVisible()) return;
  NotchHoverCardView* view = cardPanel_->cardView();
  if (!view) return;
  refresh(*view);
  view->setNeedsLayout();
  resizeIfDue(*view);
}

void NotchHoverCardController::resizeIfDue(NotchHoverCardView& view) {
  if (!cardPanel_ || !notchRange_) return;
  const double height = view.fittingHeight();
  if (std::fabs(height - cardPanel_->frame().height) <= NotchHoverCardSpec::reframeThreshold) return;
  const ui::Rect frame = NotchHoverCardGeometry::cardFrame((notchRange_->lower + notchRange_->upper) / 2,
                                                           screenFrame_, view.fittingWidth(), height);
  cardPanel_->setFrame(frame, false);
  combinedRect_ = NotchHoverCardGeometry::combinedRect(*notchRange_, screenFrame_, frame);
}

void NotchHoverCardController::open(const std::string& reason) {
  if (!cardPanel_ || !notchRange_) return;
  NotchHoverCardView* view = cardPanel_->cardView();
  if (!view) return;
  if (cardPanel_->isVisible()) {
    refreshVisibleCard();
    if (isClosing_) {
      isClosing_ = false;
      view->cancelCollapse();
    }
    return;
  }
  isClosing_ = false;
  refresh(*view);
  const double width = view->fittingWidth(), height = view->fittingHeight();
  const ui::Rect frame = NotchHoverCardGeometry::cardFrame((notchRange_->lower + notchRange_->upper) / 2,
                                                           screenFrame_, width, height);
  cardPanel_->setFrame(frame, false);
  combinedRect_ = NotchHoverCardGeometry::combinedRect(*notchRange_, screenFrame_, frame);
  if (cardTrackingArea_) view->removeTrackingArea(cardTrackingArea_);
  cardTrackingArea_ = view->addTrackingArea(view->bounds(), NotchHoverCardSpec::trackingOptions, cardRelay_);
  view->prepareUnfold();
  cardPanel_->orderFrontRegardless();
  view->performUnfold();
  if (progressTimer_) loop_.cancel_timer(progressTimer_);
  progressTimer_ = loop_.add_timer(std::chrono::seconds(1), std::chrono::seconds(1),
                                   weakly([](NotchHoverCardController& c) { c.refreshVisibleCard(); }));
  auto whole = [](double v) { return static_cast<long long>(std::trunc(v)); };
  std::fprintf(stderr, "INFO HOVER_CARD_OPEN reason=%s frame=(%lld,%lld) %lldx%lld notch=%lld..%lld\n", reason.c_str(),
               whole(frame.x), whole(frame.y), whole(frame.width), whole(frame.height), whole(notchRange_->lower),
               whole(notchRange_->upper));
}

void NotchHoverCardController::close(const std::string& reason) {
  if (!cardPanel_ || !cardPanel_->isVisible()) return;
  NotchHoverCardView* view = cardPanel_->cardView();
  if (!view) return;
  cancelGrace();
  if (progressTimer_) loop_.cancel_timer(progressTimer_);
  progressTimer_ = 0;
  isClosing_ = true;
  std::weak_ptr<NotchHoverCardController> weak = weak_from_this();
  std::weak_ptr<NotchHoverCardPanel> panel = cardPanel_;
  view->performCollapse([weak, panel] {
    auto self = weak.lock();
    if (!self || !self->isClosing_) return;
    if (auto p = panel.lock()) p->orderOut();
    self->isClosing_ = false;
  });
  std::fprintf(stderr, "INFO HOVER_CARD_CLOSE reason=%s\n", reason.c_str());
}

}  // namespace velmora::bar
