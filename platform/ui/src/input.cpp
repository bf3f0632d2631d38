// Event delivery: the desktop's event system hands this process's events to
// the application, which routes them to windows and views on the main loop,
// runs the monitors, follows the pointer with tracking areas and cursor
// rects, and runs modal mouse tracking.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "input_internal.hpp"
#include "platform/desktop.hpp"
#include "platform/input/event_system.hpp"
#include "platform/input/process_sink.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/gesture.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::ui {

namespace pin = platform::input;
using namespace eventtype;

namespace {

// How long the event system's thread waits for the main loop to handle one
// of our events before it goes on (the event is still handled later).
constexpr auto kHandleWait = std::chrono::seconds(1);

bool isDown(int t) { return t == leftMouseDown || t == rightMouseDown || t == otherMouseDown; }
bool isUp(int t) { return t == leftMouseUp || t == rightMouseUp || t == otherMouseUp; }
bool isDrag(int t) { return t == leftMouseDragged || t == rightMouseDragged || t == otherMouseDragged; }
bool isPointer(int t) { return isDown(t) || isUp(t) || isDrag(t) || t == mouseMoved || t == scrollWheel; }

// One delivery's poster waits for this.
struct Completion {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  void fire() {
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(m);
    cv.wait_for(lock, kHandleWait, [&] { return done; });
  }
};

Event convert(const pin::Event& pe) {
  Event e;
  e.type = static_cast<int>(pe.type());
  e.modifierFlags = pe.flags();
  e.keyCode = static_cast<uint16_t>(pe.integerField(pin::field::keyboardKeycode));
  e.isARepeat = pe.integerField(pin::field::keyboardAutorepeat) != 0;
  e.buttonNumber = static_cast<int>(pe.integerField(pin::field::mouseButtonNumber));
  // A press or release counts its clicks (1 for an event posted without a count).
  if (isDown(e.type) || isUp(e.type))
    e.clickCount = static_cast<int>(std::max<int64_t>(pe.integerField(pin::field::mouseClickState), 1));
  e.timestamp = static_cast<double>(pe.timestamp()) / 1e9;
  e.scrollingDeltaY = pe.doubleField(pin::field::scrollDeltaAxis1);
  e.scrollingDeltaX = pe.doubleField(pin::field::scrollDeltaAxis2);
  e.locationInScreen = detail::screenPointFromGlobal({pe.location().x, pe.location().y});
  e.locationInWindow = e.locationInScreen;
  e.hasSystemEvent = true;
  return e;
}

void inWindow(Event& e, const Window& w) {
  e.windowNumber = w.windowNumber();
  e.locationInWindow = w.convertPointFromScreen(e.locationInScreen);
}

// Visits the shown views of a tree, back to front (a view before its subviews).
template <class F>
void eachShownView(const ViewRef& v, F&& f) {
  if (!v || v->isHidden()) return;
  f(v);
  auto subs = v->subviews();
  for (auto& s : subs) eachShownView(s, f);
}

}  // namespace

struct Application::Tracking {
  std::function<void(const Event&)> handler;
  std::weak_ptr<Window> window;
  bool ended = false;
};

// The state delivery keeps between events (main thread only).
struct InputDispatch {
  static InputDispatch& get() {
    static InputDispatch d;
    return d;
  }

  std::weak_ptr<Window> pressWindow;
  std::weak_ptr<View> pressView;
  // The recognisers of the pressed view and the views around it.
  std::vector<std::weak_ptr<GestureRecognizer>> pressRecognizers;
  std::optional<Point> lastGlobal;
  const View* cursorOwner = nullptr;
  size_t cursorIndex = 0;
  std::vector<std::shared_ptr<Completion>> handling;

  void reset() {
    pressWindow.reset();
    pressView.reset();
    pressRecognizers.clear();
    lastGlobal.reset();
    cursorOwner = nullptr;
  }

  void handle(const pin::Delivery& d, const std::shared_ptr<Completion>& c) {
    if (!d.event) return;
    auto& app = Application::shared();
    Event e = convert(*d.event);
    Point global{d.event->location().x, d.event->location().y};
    if (isPointer(e.type)) app.mouse_ = e.locationInScreen;
    handling.push_back(c);
    if (d.to != app.pid()) {
      if (isDown(e.type)) detail::closeTransientPopoversOutside(0);
      if (isDown(e.type)) detail::closePopUpMenus();
      auto monitors = app.monitors_;
      for (auto& m : monitors)
        if (!m.local && (m.mask & eventMask(e.type))) m.globalFn(e);
    } else {
      auto saved = app.current_;
      app.current_ = e;
      bool consumed = false;
      // A menu being tracked takes the keys first.
      if ((e.type == keyDown || e.type == keyUp || e.type == flagsChanged) && detail::popUpMenuKey(e)) consumed = true;
      auto monitors = consumed ? decltype(app.monitors_){} : app.monitors_;
      for (auto& m : monitors) {
        if (!m.local || !(m.mask & eventMask(e.type))) continue;
        auto next = m.localFn(e);
        if (!next) {
          consumed = true;
          break;
        }
        e = *next;
        app.current_ = e;
      }
      if (!consumed) route(e, global);
      app.current_ = saved;
    }
    if (isPointer(e.type) && e.type != scrollWheel) follow(global, e);
    handling.pop_back();
  }

  // The press's recognisers see its press, drags and release first.
  void tellRecognizers(const Event& e) {
    auto list = pressRecognizers;
    for (auto& weak : list) {
      auto r = weak.lock();
      if (!r || !r->view() || !r->isEnabled()) continue;
      if (isDown(e.type))
        r->mouseDown(e);
      else if (isDrag(e.type))
        r->mouseDragged(e);
      else
        r->mouseUp(e);
    }
  }

  void route(Event& e, Point global) {
    auto& app = Application::shared();
    int t = e.type;
    if (isDown(t)) {
      auto w = detail::windowTakingPointerAt(global);
      detail::closeTransientPopoversOutside(w ? w->windowNumber() : 0);
      // A press outside the menus being tracked closes them, and only that.
      if (detail::popUpMenuShown() && (!w || !detail::isPopUpMenuWindow(w->windowNumber()))) {
        detail::closePopUpMenus();
        pressWindow.reset();
        pressView.reset();
        pressRecognizers.clear();
        return;
      }
      if (!w || !w->contentView()) return;
      inWindow(e, *w);
      View* v = w->contentView()->hitTest(e.locationInWindow);
      if (!v) return;
      ViewRef keep = v->shared_from_this();
      pressWindow = w;
      pressView = keep;
      pressRecognizers.clear();
      for (View* at = v; at; at = at->superview())
        for (auto& r : at->gestureRecognizers())
          if (r->isEnabled()) pressRecognizers.push_back(r);
      app.current_ = e;
      tellRecognizers(e);
      if (t == leftMouseDown)
        keep->mouseDown(e);
      else if (t == rightMouseDown)
        keep->rightMouseDown(e);
      else
        keep->otherMouseDown(e);
      return;
    }
    if (isDrag(t) || isUp(t)) {
      auto w = pressWindow.lock();
      if (w) inWindow(e, *w);
      app.current_ = e;
      tellRecognizers(e);
      if (isUp(t)) pressRecognizers.clear();
      if (Application::Tracking* tr = app.tracking_) {
        if (isUp(t)) tr->ended = true;
        tr->handler(e);
        if (isUp(t)) pressView.reset(), pressWindow.reset();
        return;
      }
      auto v = pressView.lock();
      if (isUp(t)) pressView.reset(), pressWindow.reset();
      if (!v || !w) return;
      switch (t) {
        case leftMouseDragged: v->mouseDragged(e); break;
        case rightMouseDragged: v->rightMouseDragged(e); break;
        case otherMouseDragged: v->otherMouseDragged(e); break;
        case leftMouseUp: v->mouseUp(e); break;
        case rightMouseUp: v->rightMouseUp(e); break;
        default: v->otherMouseUp(e); break;
      }
      return;
    }
    if (t == mouseMoved || t == scrollWheel) {
      auto w = detail::windowTakingPointerAt(global);
      if (!w || !w->contentView() || (t == mouseMoved && !w->acceptsMouseMovedEvents())) return;
      inWindow(e, *w);
      View* v = w->contentView()->hitTest(e.locationInWindow);
      if (!v) return;
      ViewRef keep = v->shared_from_this();
      app.current_ = e;
      if (t == mouseMoved)
        keep->mouseMoved(e);
      else
        keep->scrollWheel(e);
      return;
    }
    if (t == keyDown || t == keyUp || t == flagsChanged) {
      auto w = app.keyWindow();
      if (!w || !w->isVisible()) return;
      inWindow(e, *w);
      View* target = w->firstResponder() ? w->firstResponder() : w->contentView().get();
      if (!target) return;
      ViewRef keep = target->shared_from_this();
      app.current_ = e;
      if (t == keyDown)
        keep->keyDown(e);
      else if (t == keyUp)
        keep->keyUp(e);
      else
        keep->flagsChanged(e);
    }
  }

  // Entered, exited and moved events of the tracking areas, from the
  // previous pointer location and this one; then the cursor rects.
  void follow(Point global, const Event& cause) {
    auto& app = Application::shared();
    std::optional<Point> old = lastGlobal;
    lastGlobal = global;
    bool dragging = isDrag(cause.type);
    bool moving = dragging || cause.type == mouseMoved;
    bool front = platform::SimDesktop::shared().frontPid() == app.pid();
    auto topNew = detail::windowTakingPointerAt(global);
    auto topOld = old ? detail::windowTakingPointerAt(*old) : nullptr;
    struct Send {
      ViewRef view;
      int type;
      uint64_t area;
      std::shared_ptr<Window> window;
    };
    std::vector<Send> exits, enters, moves;
    for (auto& w : app.windows()) {
      if (!w->isVisible() || !w->contentView()) continue;
      auto inside = [&](const std::optional<Point>& p, const std::shared_ptr<Window>& top, const Rect& r) {
        if (!p || top != w) return false;
        return r.contains(w->convertPointFromScreen(detail::screenPointFromGlobal(*p)));
      };
      bool key = app.keyWindow() == w;
      eachShownView(w->contentView(), [&](const ViewRef& v) {
        for (const auto& a : v->trackingAreas()) {
          bool active = (a.options & tracking::activeAlways) ||
                        ((a.options & tracking::activeInActiveApp) && front) ||
                        ((a.options & (tracking::activeInKeyWindow | tracking::activeWhenFirstResponder)) && front &&
                         key && (!(a.options & tracking::activeWhenFirstResponder) || w->firstResponder() == v.get()));
          if (!active) continue;
          Rect r = v->convertRectTo(a.options & tracking::inVisibleRect ? v->visibleRect() : a.rect, nullptr);
          bool was = inside(old, topOld, r), is = inside(global, topNew, r);
          bool edges = (a.options & tracking::mouseEnteredAndExited) &&
                       (!dragging || (a.options & tracking::enabledDuringMouseDrag));
          ViewRef target = v;
          if (a.hasOwner) target = a.owner.lock();
          if (!target) continue;
          if (edges && was && !is) exits.push_back({target, mouseExited, a.id, w});
          if (edges && !was && is) enters.push_back({target, mouseEntered, a.id, w});
          if ((a.options & tracking::mouseMoved) && moving && was && is)
            moves.push_back({target, mouseMoved, a.id, w});
        }
      });
    }
    auto send = [&](const Send& s) {
      Event e = cause;
      e.type = s.type;
      e.trackingArea = s.area;
      inWindow(e, *s.window);
      if (s.type == mouseExited)
        s.view->mouseExited(e);
      else if (s.type == mouseEntered)
        s.view->mouseEntered(e);
      else
        s.view->mouseMoved(e);
    };
    for (auto& s : exits) send(s);
    for (auto& s : enters) send(s);
    for (auto& s : moves) send(s);
    updateCursor(topNew, global);
  }

  void updateCursor(const std::shared_ptr<Window>& w, Point global) {
    const View* owner = nullptr;
    size_t index = 0;
    std::optional<Cursor> cursor;
    if (w && w->contentView() && w->isVisible()) {
      Point p = w->convertPointFromScreen(detail::screenPointFromGlobal(global));
      eachShownView(w->contentView(), [&](const ViewRef& v) {
        const auto& rects = v->cursorRects();
        for (size_t i = 0; i < rects.size(); ++i)
          if (v->convertRectTo(rects[i].rect, nullptr).contains(p)) owner = v.get(), index = i, cursor = rects[i].cursor;
      });
    }
    if (owner == cursorOwner && index == cursorIndex) return;
    bool had = cursorOwner != nullptr;
    cursorOwner = owner;
    cursorIndex = index;
    if (cursor)
      cursor->set();
    else if (had)
      Cursor::arrow().set();
  }
};

namespace detail {

Point screenPointFromGlobal(Point global) {
  Rect r = screenRectFromGlobal({global.x, global.y, 0, 0});
  return {r.x, r.y};
}

Point globalPointFromScreen(Point screen) {
  Rect r = globalRectFromScreen({screen.x, screen.y, 0, 0});
  return {r.x, r.y};
}

std::shared_ptr<Window> windowTakingPointerAt(Point global) {
  auto& app = Application::shared();
  for (const auto& w : platform::SimDesktop::shared().windows()) {
    if (!w.onScreen || w.spec.minimized || w.spec.ignoresMouseEvents) continue;
    if (!w.spec.frame.contains({global.x, global.y})) continue;
    if (w.spec.pid != app.pid()) return nullptr;
    return app.windowWithNumber(w.spec.id);
  }
  return nullptr;
}

void markEventsHandled() {
  for (auto& c : InputDispatch::get().handling) c->fire();
}

// Runs on the event system's thread for every delivered event.
void sinkDelivery(const pin::Delivery& d) {
  if (!d.event) return;
  auto& app = Application::shared();
  bool ours = d.to == app.pid();
  // A program without windows or monitors has nothing to do with others' events.
  if (!ours && !app.followsOthersEvents()) return;
  auto c = std::make_shared<Completion>();
  app.mainLoop().post([d, c] {
    InputDispatch::get().handle(d, c);
    c->fire();
  });
  c->wait();
}

}  // namespace detail

// ---- the application's side ----

void Application::startInput() {
  platform::input::setProcessSink(&platform::SimDesktop::shared(), detail::sinkDelivery);
}

uint64_t Application::addLocalMonitor(uint64_t mask, LocalMonitor monitor) {
  uint64_t token = nextMonitor_++;
  monitors_.push_back({token, mask, true, std::move(monitor), {}});
  return token;
}

uint64_t Application::addGlobalMonitor(uint64_t mask, GlobalMonitor monitor) {
  uint64_t token = nextMonitor_++;
  monitors_.push_back({token, mask, false, {}, std::move(monitor)});
  interest_ = true;
  return token;
}

void Application::removeMonitor(uint64_t token) {
  auto it = std::find_if(monitors_.begin(), monitors_.end(), [&](const Monitor& m) { return m.token == token; });
  if (it == monitors_.end()) return;
  monitors_.erase(it);
}

void Application::trackMouse(const std::function<void(const Event&)>& handler) {
  auto& d = InputDispatch::get();
  auto w = d.pressWindow.lock();
  if (!w || d.pressView.expired()) return;
  Tracking t{handler, w, false};
  w.reset();
  Tracking* outer = tracking_;
  tracking_ = &t;
  // The press being handled counts as handled, so that its drags can come.
  detail::markEventsHandled();
  RunLoop& loop = mainLoop();
  while (!t.ended && !t.window.expired()) loop.run_once(std::chrono::milliseconds(20));
  tracking_ = outer;
}

void Application::withCurrentEvent(const Event& e, const std::function<void()>& body) {
  auto saved = current_;
  current_ = e;
  body();
  current_ = saved;
}

void Application::resetInput() {
  monitors_.clear();
  interest_ = false;
  current_.reset();
  key_.reset();
  mainMenu_.reset();
  mouse_ = {};
  InputDispatch::get().reset();
}

// ---- key window and first responder ----

void Window::makeKeyWindow() { Application::shared().setKeyWindow(weak_from_this().lock()); }

void Window::makeKeyAndOrderFront() {
  orderFrontRegardless();
  makeKeyWindow();
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

View* Window::firstResponder() const {
  auto v = firstResponder_.lock();
  return v && v->window() == this ? v.get() : nullptr;
}

bool Window::makeFirstResponder(View* view) {
  if (view && (!view->acceptsFirstResponder() || view->window() != this)) return false;
  firstResponder_ = view ? view->weak_from_this() : std::weak_ptr<View>();
  return true;
}

}  // namespace velmora::ui
