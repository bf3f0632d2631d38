#include "platform/ui/window.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/desktop.hpp"
#include "platform/input/event_system.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/notification.hpp"
#include "render_registry.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::ui {

namespace {

platform::Rect toModel(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

// A window that joins all spaces is on every space of every display.
std::vector<uint64_t> spacesFor(uint64_t behavior) {
  std::vector<uint64_t> out;
  if (!(behavior & behavior::canJoinAllSpaces)) return out;
  for (const auto& d : platform::SimDesktop::shared().displays())
    for (const auto& s : d.spaces) out.push_back(s.id);
  return out;
}

}  // namespace

std::shared_ptr<Window> Window::make(Rect contentRect, uint64_t styleMask) {
  return std::make_shared<Window>(contentRect, styleMask);
}

std::shared_ptr<Panel> Panel::make(Rect contentRect, uint64_t styleMask) {
  return std::make_shared<Panel>(contentRect, styleMask);
}

Window::Window(Rect contentRect, uint64_t styleMask) : styleMask_(styleMask), frame_(contentRect) {
  setContentView(ui::make<View>(Rect{0, 0, contentRect.width, contentRect.height}));
}

Window::~Window() {
  if (number_ && !closed_) platform::SimDesktop::shared().closeWindow(number_);
  if (content_) content_->setWindow(nullptr);
}

void Window::setLevel(int level) {
  level_ = level;
  if (number_) platform::SimDesktop::shared().setWindowLevel(number_, level);
}

void Window::setCollectionBehavior(uint64_t behavior) {
  behavior_ = behavior;
  if (number_) platform::SimDesktop::shared().setWindowSpaces(number_, spacesFor(behavior));
}

void Window::setFrame(Rect frame, bool) {
  bool resized = frame.size() != frame_.size();
  frame_ = frame;
  if (content_ && resized) content_->setFrame({0, 0, frame.width, frame.height});
  if (number_) platform::SimDesktop::shared().setWindowFrame(number_, toModel(globalRectFromScreen(frame)));
}

Rect Window::constrainFrameRect(Rect frame, const std::optional<Screen>& screen) const {
  // Only a titled window is kept below the top of the screen's visible area.
  if (!(styleMask_ & stylemask::titled) || !screen) return frame;
  double top = screen->visibleFrame.maxY();
  if (frame.maxY() > top) frame.y = top - frame.height;
  return frame;
}

std::optional<Screen> Window::screen() const {
  std::optional<Screen> best;
  double bestArea = 0;
  for (auto& s : Screen::screens()) {
    double w = std::min(frame_.maxX(), s.frame.maxX()) - std::max(frame_.x, s.frame.x);
    double h = std::min(frame_.maxY(), s.frame.maxY()) - std::max(frame_.y, s.frame.y);
    if (w > 0 && h > 0 && w * h > bestArea) bestArea = w * h, best = s;
  }
  return best;
}

double Window::backingScaleFactor() const {
  if (auto s = screen()) return s->backingScaleFactor;
  if (auto m = Screen::mainScreen()) return m->backingScaleFactor;
  return 1;
}

void Window::setAlphaValue(double alpha) {
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  if (number_) platform::SimDesktop::shared().setWindowAlpha(number_, static_cast<float>(alpha_));
}

void Window::setTitle(std::string title) {
  title_ = std::move(title);
  if (number_) platform::SimDesktop::shared().setWindowTitle(number_, title_);
}

void Window::setIgnoresMouseEvents(bool on) {
  ignoresMouse_ = on;
  if (number_) {
    platform::SimDesktop::shared().setWindowIgnoresMouseEvents(number_, on);
    platform::input::EventSystem::shared().setWindowIgnoresMouse(number_, on);
  }
}

void Window::setAppearance(std::optional<Appearance> appearance) {
  appearance_ = std::move(appearance);
  if (content_) content_->noteAppearanceChange();
}

Appearance Window::effectiveAppearance() const {
  return appearance_ ? *appearance_ : Application::shared().effectiveAppearance();
}

void Window::setContentView(ViewRef view) {
  if (content_) content_->setWindow(nullptr);
  content_ = std::move(view);
  if (!content_) return;
  content_->removeFromSuperview();
  content_->setFrame({0, 0, frame_.width, frame_.height});
  content_->setWindow(this);
  content_->noteAppearanceChange();
  content_->setNeedsLayout();
}

void Window::orderFrontRegardless() {
  if (closed_) return;
  auto& app = Application::shared();
  if (!app.isRegistered()) app.registerProcess("");
  auto& desktop = platform::SimDesktop::shared();
  frame_ = constrainFrameRect(frame_, screen());
  if (number_ == 0) {
    platform::WindowSpec spec;
    spec.pid = app.pid();
    spec.frame = toModel(globalRectFromScreen(frame_));
    spec.level = level_;
    spec.alpha = static_cast<float>(alpha_);
    spec.title = title_;
    spec.spaces = spacesFor(behavior_);
    spec.ignoresMouseEvents = ignoresMouse_;
    number_ = desktop.openWindow(spec);
    if (number_ && ignoresMouse_) platform::input::EventSystem::shared().setWindowIgnoresMouse(number_, true);
    if (auto self = weak_from_this().lock(); self && number_) app.addWindow(self);
  } else {
    desktop.setWindowOrderedIn(number_, true);
    desktop.raiseWindow(number_);
  }
  visible_ = number_ != 0;
  scheduleLayout();
}

void Window::orderOut() {
  if (number_ && !closed_) platform::SimDesktop::shared().setWindowOrderedIn(number_, false);
  visible_ = false;
  if (isKeyWindow()) Application::shared().setKeyWindow(nullptr);
}

void Window::close() {
  if (closed_ || closing_) return;
  closing_ = true;
  NotificationCenter::defaultCenter().post(kWindowWillCloseNotification, this);
  closing_ = false;
  if (number_) platform::SimDesktop::shared().closeWindow(number_);
  closed_ = true;
  visible_ = false;
  if (isKeyWindow()) Application::shared().setKeyWindow(nullptr);
}

void Window::layoutIfNeeded() {
  layoutScheduled_ = false;
  if (content_) content_->layoutSubtreeIfNeeded();
}

void Window::scheduleLayout() {
  if (layoutScheduled_) return;
  layoutScheduled_ = true;
  // The display cycle: at the end of this loop turn, before its implicit transaction commits.
  std::weak_ptr<Window> weak = weak_from_this();
  if (weak.expired()) return void(layoutScheduled_ = false);
  Application::shared().mainLoop().post([weak] {
    if (auto w = weak.lock()) w->layoutIfNeeded();
  });
}

// ---- layer hosts ----

LayerHost::LayerHost(uint32_t windowNumber, LayerRef root) : number_(windowNumber), root_(std::move(root)) {
  std::lock_guard lock(detail::hostRegistryMutex());
  detail::hostRegistry()[number_] = root_;
}

LayerHost::~LayerHost() {
  std::lock_guard lock(detail::hostRegistryMutex());
  auto& reg = detail::hostRegistry();
  if (auto it = reg.find(number_); it != reg.end() && it->second == root_) reg.erase(it);
}

}  // namespace velmora::ui
