#include "platform/input/event_system.hpp"
#include "platform/input/process_sink.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/desktop_settings.hpp"
#include "platform/dock.hpp"
#include "velmora/drain_jobs.hpp"
#include "velmora/futex.hpp"

namespace velmora::platform::input {

namespace {

// Modifier keys: their key codes and the flag bits they set.
struct ModifierKey {
  uint16_t code;
  uint64_t generic;
  uint64_t device;
};
constexpr std::array<ModifierKey, 9> kModifierKeys{{
    {56, flags::shift, flags::leftShift},
    {60, flags::shift, flags::rightShift},
    {59, flags::control, flags::leftControl},
    {62, flags::control, flags::rightControl},
    {58, flags::alternate, flags::leftAlternate},
    {61, flags::alternate, flags::rightAlternate},
    {55, flags::command, flags::leftCommand},
    {54, flags::command, flags::rightCommand},
    {63, flags::secondaryFn, 0},
}};
constexpr uint16_t kCapsLockKey = 57;
constexpr uint64_t kModifierBits = [] {
  uint64_t bits = 0;
  for (const auto& m : kModifierKeys) bits |= m.generic | m.device;
  return bits;
}();

const ModifierKey* modifierKey(uint16_t code) {
  for (const auto& m : kModifierKeys)
    if (m.code == code) return &m;
  return nullptr;
}

bool isPointer(uint32_t t) {
  return (t >= type::leftMouseDown && t <= type::rightMouseDragged) || t == type::scrollWheel ||
         (t >= type::otherMouseDown && t <= type::otherMouseDragged);
}

bool isKeyboard(uint32_t t) { return t == type::keyDown || t == type::keyUp || t == type::flagsChanged; }

// The button a pointer event is about, and whether it presses (1),
// releases (-1) or drags (0); none for moves and scrolls.
struct ButtonAction {
  uint32_t button;
  int action;
};
std::optional<ButtonAction> buttonAction(const Event& e) {
  switch (e.type()) {
    case type::leftMouseDown: return ButtonAction{button::left, 1};
    case type::leftMouseUp: return ButtonAction{button::left, -1};
    case type::leftMouseDragged: return ButtonAction{button::left, 0};
    case type::rightMouseDown: return ButtonAction{button::right, 1};
    case type::rightMouseUp: return ButtonAction{button::right, -1};
    case type::rightMouseDragged: return ButtonAction{button::right, 0};
    case type::otherMouseDown:
      return ButtonAction{static_cast<uint32_t>(std::clamp<int64_t>(e.integerField(field::mouseButtonNumber), 2, 31)), 1};
    case type::otherMouseUp:
      return ButtonAction{static_cast<uint32_t>(std::clamp<int64_t>(e.integerField(field::mouseButtonNumber), 2, 31)), -1};
    case type::otherMouseDragged:
      return ButtonAction{static_cast<uint32_t>(std::clamp<int64_t>(e.integerField(field::mouseButtonNumber), 2, 31)), 0};
    default: return std::nullopt;
  }
}

// Key, button and flag state of one source state.
struct InputState {
  std::bitset<128> keys;
  std::bitset<32> buttons;
  uint64_t flags = 0;

  void follow(const Event& e) {
    uint32_t t = e.type();
    if (t == type::keyDown || t == type::keyUp) {
      auto code = static_cast<uint64_t>(e.integerField(field::keyboardKeycode));
      if (code < keys.size()) keys[code] = t == type::keyDown;
    }
    if (t == type::flagsChanged) {
      auto code = static_cast<uint16_t>(e.integerField(field::keyboardKeycode));
      if (const ModifierKey* m = modifierKey(code); m && code < keys.size())
        keys[code] = (e.flags() & (m->device ? m->device : m->generic)) != 0;
    }
    if (isKeyboard(t)) flags = e.flags();
    if (auto b = buttonAction(e); b && b->action != 0 && b->button < buttons.size()) buttons[b->button] = b->action > 0;
  }
};

// One event's visit to a tap, shared by the event system's thread that waits
// for the answer and the tap's thread that gives it. The answer is handed back
// through `state` alone: the waiter parks on it (a futex with the tap
// time-out), and the tap's thread wakes it only when it parked, so a visit
// costs one sleep and one wake at most, and no lock.
struct Visit {
  static constexpr uint32_t kPending = 0, kParked = 1, kDone = 2, kAbandoned = 3;
  uint32_t type = 0;
  Event event;
  std::optional<Event> result;  // written before kDone, read after it
  std::atomic<uint32_t> state{kPending};

  // The tap's thread: false when the waiter gave up (the answer is dropped).
  bool answer(std::optional<Event> a) {
    result = std::move(a);
    uint32_t s = state.load();
    do
      if (s == kAbandoned) return false;
    while (!state.compare_exchange_weak(s, kDone));
    if (s == kParked) velmora::futex_wake_one(state);
    return true;
  }

  // The event system's thread: true once answered, false at the time-out
  // (the visit is then abandoned, unless the answer came first).
  bool awaitAnswer(Nanos timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    uint32_t s = state.load();
    while (s != kDone) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= Nanos(0)) {
        if (state.compare_exchange_strong(s, kAbandoned)) return false;
        continue;  // answered meanwhile
      }
      if (s == kPending && !state.compare_exchange_strong(s, kParked)) continue;
      velmora::futex_wait_for(state, kParked, left);
      s = state.load();
    }
    return true;
  }

  bool abandoned() const { return state.load() == kAbandoned; }
};

}  // namespace

// ---- tap mailbox ----------------------------------------------------------------

// The part of a tap that its run loop's thread and the event system share.
struct TapPort::Mailbox {
  std::mutex m;
  std::deque<std::function<void()>> jobs;
  RunLoop* loop = nullptr;
  Waker waker;
  bool valid = true;
  bool enabled = true;
  int refuseEnable = 0;
  std::function<void()> onInvalidated;
  TapCallback callback;
  std::weak_ptr<EventSystemCore> core;  // told of every change of the tap's shape

  void push(std::function<void()> job);
  // Queues a visit only while the tap is on a run loop, in one step with that
  // check: a job queued after removeFromRunLoop drained would never run.
  bool pushIfOnLoop(std::function<void()> job);
  void drain();
  void changed() const;
};

// ---- core ------------------------------------------------------------------------

struct EventSystemCore {
  SimDesktop* desktop = nullptr;
  Clock* clock = nullptr;
  int selfPid = static_cast<int>(::getpid());

  mutable std::mutex m;
  std::condition_variable queueCv;  // the worker waits for input
  std::condition_variable idleCv;   // waitUntilIdle and visits wait here
  std::condition_variable tapsCv;   // waitForTaps waits here
  // The changes of any tap's shape, counted. Every event's visit changes it
  // twice (queued, answered), so a change takes `m` and notifies only while
  // some waitForTaps waits: a waiter counts itself under `m` before it reads
  // the version, and a change counts before it reads the waiters.
  std::atomic<uint64_t> tapsVersion{0};
  std::atomic<int> tapsWaiters{0};

  struct Item {
    Origin origin;
    int pid = 0;
    Event event;
    Done done;
    bool nothing = false;  // hardware input that produced no event
  };
  std::deque<Item> queue;
  bool busy = false, stopping = false;
  std::thread worker;

  uint64_t nextId = 1, nextSerial = 1;
  std::map<TapLocation, std::deque<std::weak_ptr<TapPort>>> taps;
  std::atomic<Nanos> tapTimeout{kDefaultTapTimeout};

  InputState hid, combined;
  bool capsLatch = false;
  // Flag changes posted at the HID level: the system's modifier state
  // follows them as it follows the keys, so a remapper that swallows a
  // modifier's own change and posts another makes later hardware events
  // carry the posted modifiers. `covered` are the held keys whose bits the
  // latest post left out; `postedBits` the bits it added. A key's own next
  // change (press or release) uncovers it and drops its bits from the post.
  std::bitset<128> covered;
  uint64_t postedBits = 0;
  CursorState cursor;
  std::map<uint32_t, int> pressTarget;  // button -> the process its press went to
  // The last press, for the click count: a press of the same button within
  // the desktop's double-click interval and distance of it counts one more.
  struct LastPress {
    uint32_t button = 0;
    Nanos at{};
    Point where{};
    int64_t count = 0;
  } lastPress;
  std::set<uint32_t> mouseTransparent;
  int keyboardGrab = 0;  // the process tracking a menu, which takes the keys

  struct HotKey {
    uint64_t ref;
    uint16_t keyCode;
    uint32_t modifiers, signature, id;
    Executor executor;
    std::shared_ptr<EventSystem::HotKeyHandler> handler;
  };
  std::vector<HotKey> hotKeys;

  struct Monitor {
    uint64_t token;
    uint64_t mask;
    bool local;
    std::shared_ptr<std::function<void(const Delivery&)>> global;
    std::shared_ptr<std::function<std::optional<Event>(Event)>> localFn;
  };
  std::vector<Monitor> monitors;
  std::deque<Delivery> log;

  int listenRequests = 0;
  bool asleep = false, locked = false, sessionActive = true;

  ~EventSystemCore() { stop(); }

  void stop() {
    {
      std::lock_guard lock(m);
      stopping = true;
    }
    queueCv.notify_all();
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id())
      worker.detach();  // the last holder let go inside a callback of the worker
    else
      worker.join();
  }

  Nanos now() const { return clock->monotonic(); }

  // The click count of a press or release of `button` at the cursor (m held).
  int64_t clickCount(uint32_t button, bool down) {
    LastPress& last = lastPress;
    if (!down) return last.button == button && last.count > 0 ? last.count : 1;
    const auto& settings = DesktopSettings::shared();
    const Nanos at = now();
    const double gap = std::chrono::duration<double>(at - last.at).count();
    const double dx = cursor.location.x - last.where.x, dy = cursor.location.y - last.where.y;
    const double distance = settings.doubleClickDistance();
    const bool again = last.count > 0 && last.button == button && gap >= 0 &&
                       gap <= settings.doubleClickInterval() && dx * dx + dy * dy <= distance * distance;
    last = {button, at, cursor.location, again ? last.count + 1 : 1};
    return last.count;
  }

  void tapsChanged() {
    tapsVersion.fetch_add(1);
    if (tapsWaiters.load() == 0) return;
    { std::lock_guard lock(m); }  // a waiter between its count and its wait holds `m`
    tapsCv.notify_all();
  }

  void enqueue(Item item) {
    {
      std::lock_guard lock(m);
      queue.push_back(std::move(item));
      if (!worker.joinable() && !stopping) worker = std::thread([this] { run(); });
    }
    queueCv.notify_one();
  }

  void run() {
    std::unique_lock lock(m);
    while (true) {
      queueCv.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      Item item = std::move(queue.front());
      queue.pop_front();
      busy = true;
      lock.unlock();
      handle(std::move(item));
      lock.lock();
      busy = false;
      if (queue.empty()) idleCv.notify_all();
    }
  }

  bool idle() const { return queue.empty() && !busy; }

  // Taps an event posted at `from` visits, in order.
  std::vector<Tap> chain(TapLocation from) {
    std::vector<Tap> out;
    std::lock_guard lock(m);
    for (auto loc : {TapLocation::hid, TapLocation::session, TapLocation::annotatedSession}) {
      if (static_cast<uint32_t>(loc) < static_cast<uint32_t>(from)) continue;
      auto& list = taps[loc];
      std::erase_if(list, [](auto& w) { return w.expired(); });
      for (auto& w : list)
        if (auto t = w.lock()) out.push_back(std::move(t));
    }
    return out;
  }

  bool permitted(const TapPort& tap) const {
    return tap.options() == TapOptions::listenOnly ? desktop->inputMonitoringGranted() : desktop->accessibilityTrusted();
  }

  // The system turns a tap off and tells it why.
  static void disableWithNotice(const std::shared_ptr<TapPort::Mailbox>& mb, uint32_t notice) {
    {
      std::lock_guard lock(mb->m);
      if (!mb->valid) return;
      mb->enabled = false;
    }
    std::weak_ptr<TapPort::Mailbox> weak = mb;
    mb->push([weak, notice] {
      auto box = weak.lock();
      if (!box) return;
      TapCallback cb;
      {
        std::lock_guard lock(box->m);
        if (!box->valid) return;
        cb = box->callback;
      }
      if (cb) (void)cb(notice, Event::ofType(notice));
    });
  }

  // One tap's visit: the event goes on (changed or replaced), or none.
  std::optional<Event> visit(const Tap& tap, Event event) {
    auto mb = tap->mailbox_;
    {
      std::lock_guard lock(mb->m);
      if (!mb->valid || !mb->enabled || !(tap->mask() & maskBit(event.type()))) return event;
      if (!mb->loop) return event;  // no run loop runs its callback
    }
    if (!permitted(*tap)) {
      disableWithNotice(mb, type::tapDisabledByUserInput);
      return event;
    }
    bool listen = tap->options() == TapOptions::listenOnly;
    auto v = std::make_shared<Visit>();
    v->type = event.type();
    v->event = event;
    std::weak_ptr<TapPort::Mailbox> weak = mb;
    bool queued = mb->pushIfOnLoop([weak, v] {
      auto box = weak.lock();
      TapCallback cb;
      bool live = false;
      if (box) {
        std::lock_guard lock(box->m);
        live = box->valid && box->loop != nullptr;  // off its loop: the event passes unchanged
        cb = box->callback;
      }
      if (v->abandoned()) return;  // given up on before it could run
      // The visit's copy is the callback's own: nothing reads it after this.
      v->answer(live && cb ? cb(v->type, std::move(v->event)) : std::optional<Event>(std::move(v->event)));
    });
    if (!queued) return event;  // taken off its run loop meanwhile: the event passes
    if (!v->awaitAnswer(tapTimeout.load())) {
      disableWithNotice(mb, type::tapDisabledByTimeout);
      return event;
    }
    if (listen) return event;
    return std::move(v->result);
  }

  static uint32_t carbonModifiers(uint64_t f) {
    uint32_t mods = 0;
    if (f & flags::command) mods |= carbonmod::cmdKey;
    if (f & flags::shift) mods |= carbonmod::shiftKey;
    if (f & flags::alternate) mods |= carbonmod::optionKey;
    if (f & flags::control) mods |= carbonmod::controlKey;
    return mods;
  }

  // The process the pointer event goes to: the topmost window under it that
  // takes pointer events (a window of any program that ignores them lets
  // them through to what lies below).
  int pointerTarget(const Event& e) {
    auto b = buttonAction(e);
    {
      std::lock_guard lock(m);
      if (b && b->action <= 0)
        if (auto it = pressTarget.find(b->button); it != pressTarget.end()) {
          int pid = it->second;
          if (b->action < 0) pressTarget.erase(it);
          return pid;
        }
    }
    std::set<uint32_t> transparent;
    {
      std::lock_guard lock(m);
      transparent = mouseTransparent;
    }
    int to = 0;
    for (const auto& w : desktop->windows()) {
      if (!w.onScreen || w.spec.minimized || w.spec.ignoresMouseEvents || transparent.count(w.spec.id)) continue;
      if (w.spec.frame.contains(e.location())) {
        to = w.spec.pid;
        break;
      }
    }
    if (b && b->action > 0) {
      std::lock_guard lock(m);
      pressTarget[b->button] = to;
    }
    return to;
  }

  int keyTarget() {
    {
      std::lock_guard lock(m);
      if (keyboardGrab) return keyboardGrab;
    }
    return desktop->frontPid();
  }

  void handle(Item item) {
    Delivery d;
    d.origin = item.origin;
    if (item.nothing) {
      finish(std::move(d), item.done);
      return;
    }
    Event event = std::move(item.event);
    Fate fate = Fate::delivered;
    int to = 0;
    if (item.origin != Origin::postedToPid) {
      TapLocation from = item.origin == Origin::postedSession ? TapLocation::session : TapLocation::hid;
      for (const Tap& tap : chain(from)) {
        auto next = visit(tap, event);
        if (!next) {
          fate = Fate::dropped;
          break;
        }
        event = std::move(*next);
      }
      if (fate == Fate::delivered && event.type() == type::keyDown) {
        auto code = static_cast<uint16_t>(event.integerField(field::keyboardKeycode));
        uint32_t mods = carbonModifiers(event.flags());
        std::optional<HotKey> hit;
        {
          std::lock_guard lock(m);
          for (auto& h : hotKeys)
            if (h.keyCode == code && h.modifiers == mods) hit = h;
        }
        if (hit) {
          fate = Fate::hotKey;
          to = selfPid;
          auto handler = hit->handler;
          uint32_t sig = hit->signature, id = hit->id;
          if (hit->executor)
            hit->executor([handler, sig, id] { (*handler)(sig, id); });
          else
            (*handler)(sig, id);
        }
      }
      if (fate == Fate::delivered) to = isPointer(event.type()) ? pointerTarget(event) : keyTarget();
    } else {
      to = item.pid;
    }
    if (fate == Fate::delivered) {
      {
        std::lock_guard lock(m);
        combined.follow(event);
      }
      if (to == selfPid) {
        std::vector<std::shared_ptr<std::function<std::optional<Event>(Event)>>> locals;
        {
          std::lock_guard lock(m);
          for (auto& mon : monitors)
            if (mon.local && (mon.mask & maskBit(event.type()))) locals.push_back(mon.localFn);
        }
        for (auto& fn : locals) {
          auto next = (*fn)(event);
          if (!next) {
            fate = Fate::consumed;
            break;
          }
          event = std::move(*next);
        }
      }
    }
    d.event = std::move(event);
    d.fate = fate;
    d.to = to;
    // The process's own dispatcher (the view toolkit) sees every delivered event, ours and others'.
    if (fate == Fate::delivered) runProcessSink(desktop, d);
    if (fate == Fate::delivered && to != selfPid) {
      std::vector<std::shared_ptr<std::function<void(const Delivery&)>>> globals;
      {
        std::lock_guard lock(m);
        for (auto& mon : monitors)
          if (!mon.local && (mon.mask & maskBit(d.event->type()))) globals.push_back(mon.global);
      }
      for (auto& fn : globals) (*fn)(d);
    }
    // Applications act on the keys that reach them (Command-W closes a window).
    if (d.fate == Fate::delivered && d.to != selfPid && d.event && d.event->type() == type::keyDown)
      desktop->appReceivedKeyDown(d.to, static_cast<uint16_t>(d.event->integerField(field::keyboardKeycode)),
                                  d.event->flags());
    finish(std::move(d), item.done);
  }

  void finish(Delivery d, const Done& done) {
    {
      std::lock_guard lock(m);
      d.serial = nextSerial++;
      log.push_back(d);
      while (log.size() > kDeliveryLogSize) log.pop_front();
    }
    // The simulated Dock: a completed Dock swipe switches the space under the pointer.
    dock::observeDelivery(*desktop, d, [&] {
      std::lock_guard lock(m);
      return cursor.location;
    }());
    if (done) done(d);
  }

  // ---- hardware helpers (called with `m` held) ----

  uint64_t hidFlagsLocked() const {
    uint64_t f = capsLatch ? flags::alphaShift : 0;
    for (const auto& k : kModifierKeys)
      if (hid.keys[k.code]) f |= k.generic | k.device;
    return f;
  }

  // The modifier flags hardware events carry: the held keys' bits but those
  // a posted change covers, and what posted changes added.
  uint64_t modifierFlagsLocked() const {
    uint64_t f = capsLatch ? flags::alphaShift : 0;
    for (const auto& k : kModifierKeys)
      if (hid.keys[k.code] && !covered[k.code]) f |= k.generic | k.device;
    return f | postedBits;
  }

  // A flag change posted at the HID level (m held): held keys whose family
  // bit it lacks are covered, and its other modifier bits stand as posted.
  void followPostedFlags(uint64_t posted) {
    covered.reset();
    uint64_t held = 0;
    for (const auto& k : kModifierKeys) {
      if (!hid.keys[k.code]) continue;
      if (posted & k.generic)
        held |= k.generic | k.device;
      else
        covered[k.code] = true;
    }
    postedBits = posted & kModifierBits & ~held;
  }

  // A modifier key's own press or release ends what a post said of that key;
  // its family's bit stays as posted, which another remapped key may hold.
  void uncover(const ModifierKey& k) {
    covered[k.code] = false;
    postedBits &= ~k.device;
  }

  Point clampToDisplays(Point p) const {
    auto displays = desktop->displays();
    for (const auto& d : displays)
      if (d.bounds.contains(p)) return p;
    // The nearest point of the nearest display.
    std::optional<Point> best;
    double bestDist = 0;
    for (const auto& d : displays) {
      Point q{std::clamp(p.x, d.bounds.x, d.bounds.x + d.bounds.width - 1),
              std::clamp(p.y, d.bounds.y, d.bounds.y + d.bounds.height - 1)};
      double dist = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
      if (!best || dist < bestDist) best = q, bestDist = dist;
    }
    return best.value_or(p);
  }

  Event stamped(uint32_t t) const {
    Event e = Event::ofType(t, cursor.location);
    e.setTimestamp(static_cast<uint64_t>(now().count()));
    return e;
  }
};

// ---- tap mailbox, continued --------------------------------------------------------

void TapPort::Mailbox::push(std::function<void()> job) {
  Waker w;
  {
    std::lock_guard lock(m);
    jobs.push_back(std::move(job));
    w = waker;
  }
  w.wake();
  changed();
}

bool TapPort::Mailbox::pushIfOnLoop(std::function<void()> job) {
  Waker w;
  {
    std::lock_guard lock(m);
    if (!loop) return false;
    jobs.push_back(std::move(job));
    w = waker;
  }
  w.wake();
  changed();
  return true;
}

void TapPort::Mailbox::drain() {
  if (velmora::drain_jobs(m, jobs) != 0) changed();
}

void TapPort::Mailbox::changed() const {
  if (auto c = core.lock()) c->tapsChanged();
}

// ---- TapPort ---------------------------------------------------------------------

TapPort::~TapPort() {
  if (!mailbox_) return;
  RunLoop* loop = nullptr;
  Waker waker;
  {
    std::lock_guard lock(mailbox_->m);
    mailbox_->valid = false;
    mailbox_->onInvalidated = nullptr;
    loop = mailbox_->loop;
    waker = mailbox_->waker;
    mailbox_->loop = nullptr;
  }
  if (loop && RunLoop::current_if_any() == loop) loop->remove_source(waker);
  core_->tapsChanged();
}

bool TapPort::addToRunLoop(RunLoop& loop) {
  if (core_->desktop->takeFailure("CFMachPortCreateRunLoopSource")) return false;
  {
    std::lock_guard lock(mailbox_->m);
    if (!mailbox_->valid || mailbox_->loop) return false;
    std::weak_ptr<Mailbox> weak = mailbox_;
    mailbox_->waker = loop.add_source([weak] {
      if (auto box = weak.lock()) box->drain();
    });
    mailbox_->loop = &loop;
    if (!mailbox_->jobs.empty()) mailbox_->waker.wake();
  }
  core_->tapsChanged();
  return true;
}

void TapPort::removeFromRunLoop() {
  RunLoop* loop = nullptr;
  Waker waker;
  {
    std::lock_guard lock(mailbox_->m);
    loop = std::exchange(mailbox_->loop, nullptr);
    waker = std::exchange(mailbox_->waker, Waker());
  }
  if (loop) loop->remove_source(waker);
  // Whatever waited for the callback goes on unchanged.
  mailbox_->drain();
  core_->tapsChanged();
}

bool TapPort::onRunLoop() const {
  std::lock_guard lock(mailbox_->m);
  return mailbox_->loop != nullptr;
}

void TapPort::enable(bool on) {
  {
    std::lock_guard lock(mailbox_->m);
    if (!mailbox_->valid) return;
    if (on && mailbox_->refuseEnable > 0) {
      --mailbox_->refuseEnable;
      return;
    }
    mailbox_->enabled = on;
  }
  core_->tapsChanged();
}

bool TapPort::isEnabled() const {
  std::lock_guard lock(mailbox_->m);
  return mailbox_->valid && mailbox_->enabled;
}

bool TapPort::isValid() const {
  std::lock_guard lock(mailbox_->m);
  return mailbox_->valid;
}

void TapPort::setInvalidationCallback(std::function<void()> callback) {
  std::lock_guard lock(mailbox_->m);
  mailbox_->onInvalidated = std::move(callback);
}

void TapPort::invalidate() {
  std::function<void()> callback;
  {
    std::lock_guard lock(mailbox_->m);
    if (!mailbox_->valid) return;
    mailbox_->valid = false;
    callback = std::exchange(mailbox_->onInvalidated, nullptr);
  }
  core_->tapsChanged();
  if (callback) callback();
}

// ---- EventSystem -------------------------------------------------------------------

EventSystem::EventSystem(SimDesktop& desktop, Clock& clock) : core_(std::make_shared<EventSystemCore>()) {
  core_->desktop = &desktop;
  core_->clock = &clock;
  auto displays = desktop.displays();
  for (const auto& d : displays)
    if (d.main) core_->cursor.location = d.bounds.centre();
}

EventSystem::~EventSystem() { core_->stop(); }

EventSystem& EventSystem::shared() {
  static EventSystem* instance = [] {
    auto* es = new EventSystem(SimDesktop::shared());
    SimDesktop::shared().setInputSink([es](const InputEvent& in) {
      static const std::map<std::string, uint32_t, std::less<>> kTypes{
          {"keyDown", type::keyDown},
          {"keyUp", type::keyUp},
          {"flagsChanged", type::flagsChanged},
          {"mouseMoved", type::mouseMoved},
          {"leftMouseDown", type::leftMouseDown},
          {"leftMouseUp", type::leftMouseUp},
          {"rightMouseDown", type::rightMouseDown},
          {"rightMouseUp", type::rightMouseUp},
          {"leftMouseDragged", type::leftMouseDragged},
          {"rightMouseDragged", type::rightMouseDragged},
          {"otherMouseDown", type::otherMouseDown},
          {"otherMouseUp", type::otherMouseUp},
          {"otherMouseDragged", type::otherMouseDragged},
          {"scrollWheel", type::scrollWheel},
      };
      auto it = kTypes.find(in.type);
      if (it == kTypes.end()) return;
      Event e = Event::ofType(it->second, in.location);
      e.setFlags(in.flags);
      if (isKeyboard(it->second)) e.setIntegerField(field::keyboardKeycode, in.keyCode);
      if (in.userData) e.setIntegerField(field::sourceUserData, in.userData);
      es->hardwareEvent(std::move(e));
    });
    return es;
  }();
  return *instance;
}

void EventSystem::reset() {
  waitUntilIdle(std::chrono::seconds(5));
  std::vector<Tap> held;  // let go after the lock: a last handle's drop takes it
  {
    std::lock_guard lock(core_->m);
    for (auto& [loc, list] : core_->taps)
      for (auto& w : list)
        if (auto t = w.lock()) held.push_back(std::move(t));
    core_->taps.clear();
    core_->tapTimeout.store(kDefaultTapTimeout);
    core_->hid = {};
    core_->combined = {};
    core_->capsLatch = false;
    core_->covered.reset();
    core_->postedBits = 0;
    core_->cursor = {};
    for (const auto& d : core_->desktop->displays())
      if (d.main) core_->cursor.location = d.bounds.centre();
    core_->pressTarget.clear();
    core_->mouseTransparent.clear();
    core_->keyboardGrab = 0;
    core_->lastPress = {};
    core_->hotKeys.clear();
    core_->monitors.clear();
    core_->log.clear();
    core_->listenRequests = 0;
    core_->asleep = core_->locked = false;
    core_->sessionActive = true;
  }
  for (auto& t : held) {
    std::lock_guard lock(t->mailbox_->m);
    t->mailbox_->valid = false;
    t->mailbox_->onInvalidated = nullptr;
  }
  core_->tapsChanged();
}

SimDesktop& EventSystem::desktop() const { return *core_->desktop; }

// ---- events -----------------------------------------------------------------------

std::optional<Event> EventSystem::createEvent(const EventSource* source) {
  if (core_->desktop->takeFailure("CGEventCreate")) return std::nullopt;
  std::lock_guard lock(core_->m);
  Event e = core_->stamped(type::null);
  if (source) {
    e.setIntegerField(field::sourceUserData, source->userData);
  }
  return e;
}

std::optional<Event> EventSystem::createKeyboardEvent(const EventSource* source, uint16_t keyCode, bool down) {
  if (core_->desktop->takeFailure("CGEventCreateKeyboardEvent", down ? "keyDown" : "keyUp")) return std::nullopt;
  std::lock_guard lock(core_->m);
  Event e = core_->stamped(down ? type::keyDown : type::keyUp);
  e.setIntegerField(field::keyboardKeycode, keyCode);
  e.setIntegerField(field::keyboardType, source ? source->keyboardType : kDefaultKeyboardType);
  if (source) e.setIntegerField(field::sourceUserData, source->userData);
  return e;
}

std::optional<Event> EventSystem::createMouseEvent(const EventSource* source, uint32_t t, Point location,
                                                   uint32_t buttonNumber) {
  if (core_->desktop->takeFailure("CGEventCreateMouseEvent")) return std::nullopt;
  std::lock_guard lock(core_->m);
  Event e = core_->stamped(t);
  e.setLocation(location);
  e.setIntegerField(field::mouseButtonNumber, buttonNumber);
  if (source) e.setIntegerField(field::sourceUserData, source->userData);
  return e;
}

std::optional<Event> EventSystem::createScrollWheelEvent(const EventSource* source, int32_t dy, int32_t dx) {
  if (core_->desktop->takeFailure("CGEventCreateScrollWheelEvent")) return std::nullopt;
  std::lock_guard lock(core_->m);
  Event e = core_->stamped(type::scrollWheel);
  e.setIntegerField(field::scrollDeltaAxis1, dy);
  e.setIntegerField(field::scrollDeltaAxis2, dx);
  if (source) e.setIntegerField(field::sourceUserData, source->userData);
  return e;
}

std::optional<Event> EventSystem::copyEvent(const Event& event) {
  if (core_->desktop->takeFailure("CGEventCreateCopy")) return std::nullopt;
  return event;
}

Result<std::vector<uint8_t>> EventSystem::createData(const Event& event) {
  if (core_->desktop->takeFailure("CGEventCreateData")) return fail("CGEventCreateData failed");
  return serialize(event);
}

Result<Event> EventSystem::createFromData(std::span<const uint8_t> bytes) {
  if (core_->desktop->takeFailure("CGEventCreateFromData")) return fail("CGEventCreateFromData failed");
  return deserialize(bytes);
}

std::optional<EventSource> EventSystem::createSource(SourceState state) {
  if (core_->desktop->takeFailure("CGEventSourceCreate")) return std::nullopt;
  EventSource s;
  s.state = state;
  return s;
}

// ---- taps -----------------------------------------------------------------------------

Tap EventSystem::createTap(TapLocation location, TapPlacement placement, TapOptions options, uint64_t mask,
                           TapCallback callback) {
  if (core_->desktop->takeFailure("CGEventTapCreate")) return nullptr;
  bool allowed = options == TapOptions::listenOnly ? core_->desktop->inputMonitoringGranted()
                                                   : core_->desktop->accessibilityTrusted();
  if (!allowed) return nullptr;
  Tap tap(new TapPort());
  tap->core_ = core_;
  tap->location_ = location;
  tap->placement_ = placement;
  tap->options_ = options;
  tap->mask_ = mask;
  tap->mailbox_ = std::make_shared<TapPort::Mailbox>();
  tap->mailbox_->callback = std::move(callback);
  tap->mailbox_->core = core_;
  {
    std::lock_guard lock(core_->m);
    tap->id_ = core_->nextId++;
    auto& list = core_->taps[location];
    if (placement == TapPlacement::headInsert)
      list.push_front(tap);
    else
      list.push_back(tap);
  }
  core_->tapsChanged();
  return tap;
}

std::vector<TapInfo> EventSystem::taps() const {
  std::vector<Tap> all;
  {
    std::lock_guard lock(core_->m);
    for (auto& [loc, list] : core_->taps)
      for (auto& w : list)
        if (auto t = w.lock()) all.push_back(t);
  }
  std::vector<TapInfo> out;
  for (auto& t : all) {
    std::lock_guard lock(t->mailbox_->m);
    const TapPort::Mailbox& mb = *t->mailbox_;
    if (mb.valid)
      out.push_back({t->id(), core_->selfPid, t->location(), t->placement(), t->options(), t->mask(), mb.enabled,
                     mb.valid, mb.loop != nullptr, mb.jobs.size()});
  }
  return out;
}

bool EventSystem::waitForTaps(const std::function<bool(const std::vector<TapInfo>&)>& shape, Nanos timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const uint64_t seen = core_->tapsVersion.load();
    if (shape(taps())) return true;
    std::unique_lock lock(core_->m);
    ++core_->tapsWaiters;
    const bool changed =
        core_->tapsCv.wait_until(lock, deadline, [&] { return core_->tapsVersion.load() != seen; });
    --core_->tapsWaiters;
    if (!changed) {
      lock.unlock();
      return shape(taps());
    }
  }
}

void EventSystem::setTapTimeout(Nanos timeout) { core_->tapTimeout.store(timeout); }

void EventSystem::sendTapNotice(const Tap& tap, uint32_t notice) {
  if (tap) EventSystemCore::disableWithNotice(tap->mailbox_, notice);
}

void EventSystem::refuseReenable(const Tap& tap, int times) {
  if (!tap) return;
  std::lock_guard lock(tap->mailbox_->m);
  tap->mailbox_->refuseEnable = times;
}

void EventSystem::killPort(const Tap& tap) {
  if (!tap) return;
  auto mb = tap->mailbox_;
  std::function<void()> callback;
  bool onLoop = false;
  {
    std::lock_guard lock(mb->m);
    if (!mb->valid) return;
    mb->valid = false;
    callback = std::exchange(mb->onInvalidated, nullptr);
    onLoop = mb->loop != nullptr;
  }
  core_->tapsChanged();
  if (!callback) return;
  if (onLoop)
    mb->push(std::move(callback));
  else
    callback();
}

// ---- posting -------------------------------------------------------------------------

void EventSystem::post(TapLocation location, Event event, Done done) {
  if (!event.hasField(field::sourceUnixProcessId)) event.setIntegerField(field::sourceUnixProcessId, core_->selfPid);
  if (location == TapLocation::hid && event.type() == type::flagsChanged) {
    std::lock_guard lock(core_->m);
    core_->followPostedFlags(event.flags());
  }
  core_->enqueue({location == TapLocation::hid ? Origin::postedHid : Origin::postedSession, 0, std::move(event),
                  std::move(done)});
}

void EventSystem::postToPid(int pid, Event event, Done done) {
  if (!event.hasField(field::sourceUnixProcessId)) event.setIntegerField(field::sourceUnixProcessId, core_->selfPid);
  core_->enqueue({Origin::postedToPid, pid, std::move(event), std::move(done)});
}

bool EventSystem::waitUntilIdle(Nanos timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  RunLoop* loop = RunLoop::current_if_any();
  while (true) {
    {
      std::unique_lock lock(core_->m);
      if (core_->idle()) return true;
      if (!loop) return core_->idleCv.wait_until(lock, deadline, [&] { return core_->idle(); });
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    loop->run_once(std::chrono::milliseconds(1));
  }
}

// ---- hardware ------------------------------------------------------------------------

void EventSystem::hardwareKey(uint16_t keyCode, bool down, HardwareKey options, Done done) {
  EventSystemCore::Item item{Origin::hardware, 0, {}, std::move(done)};
  {
    std::lock_guard lock(core_->m);
    auto& c = *core_;
    const ModifierKey* mod = modifierKey(keyCode);
    if (keyCode == kCapsLockKey) {
      // The latch toggles at each press; the key's own events tell the key,
      // its press and its release, as a keyboard reports them.
      bool was = keyCode < c.hid.keys.size() && c.hid.keys[keyCode];
      c.hid.keys[keyCode] = down;
      if (down != was) {
        if (down) c.capsLatch = !c.capsLatch;
        item.event = c.stamped(type::flagsChanged);
      } else {
        item.nothing = true;
      }
    } else if (mod) {
      c.hid.keys[keyCode] = down;
      c.uncover(*mod);
      item.event = c.stamped(type::flagsChanged);
    } else {
      if (keyCode < c.hid.keys.size()) c.hid.keys[keyCode] = down;
      item.event = c.stamped(down ? type::keyDown : type::keyUp);
      if (options.autorepeat) item.event.setIntegerField(field::keyboardAutorepeat, 1);
    }
    c.hid.flags = c.hidFlagsLocked();
    if (!item.nothing) {
      uint64_t keyFlags = c.modifierFlagsLocked();
      // Caps Lock's press carries its bit and its release not, whatever the latch.
      if (keyCode == kCapsLockKey) keyFlags = down ? keyFlags | flags::alphaShift : keyFlags & ~flags::alphaShift;
      item.event.setFlags(keyFlags | options.flags);
      item.event.setIntegerField(field::keyboardKeycode, keyCode);
      item.event.setIntegerField(field::keyboardType, kDefaultKeyboardType);
      item.event.setIntegerField(field::sourceUnixProcessId, options.sourcePid);
    }
  }
  core_->enqueue(std::move(item));
}

namespace {
uint32_t dragType(const std::bitset<32>& buttons) {
  if (buttons[button::left]) return type::leftMouseDragged;
  if (buttons[button::right]) return type::rightMouseDragged;
  if (buttons.any()) return type::otherMouseDragged;
  return type::mouseMoved;
}
}  // namespace

void EventSystem::hardwareMoveTo(Point to, Done done) {
  EventSystemCore::Item item{Origin::hardware, 0, {}, std::move(done)};
  {
    std::lock_guard lock(core_->m);
    auto& c = *core_;
    Point from = c.cursor.location;
    Point target = c.clampToDisplays(to);
    if (c.cursor.associated) c.cursor.location = target;
    item.event = c.stamped(dragType(c.hid.buttons));
    item.event.setLocation(c.cursor.associated ? target : from);
    item.event.setIntegerField(field::mouseDeltaX, static_cast<int64_t>(target.x - from.x));
    item.event.setIntegerField(field::mouseDeltaY, static_cast<int64_t>(target.y - from.y));
    item.event.setFlags(c.modifierFlagsLocked());
    item.event.setIntegerField(field::sourceUnixProcessId, 0);
    for (uint32_t b = 2; b < 32; ++b)
      if (c.hid.buttons[b] && !c.hid.buttons[button::left] && !c.hid.buttons[button::right]) {
        item.event.setIntegerField(field::mouseButtonNumber, b);
        break;
      }
  }
  core_->enqueue(std::move(item));
}

void EventSystem::hardwareMoveBy(double dx, double dy, Done done) {
  Point from;
  bool associated = true;
  {
    std::lock_guard lock(core_->m);
    from = core_->cursor.location;
    associated = core_->cursor.associated;
  }
  if (associated) return hardwareMoveTo({from.x + dx, from.y + dy}, std::move(done));
  // Detached from the cursor: the deltas arrive, the pointer stays.
  EventSystemCore::Item item{Origin::hardware, 0, {}, std::move(done)};
  {
    std::lock_guard lock(core_->m);
    auto& c = *core_;
    item.event = c.stamped(dragType(c.hid.buttons));
    item.event.setIntegerField(field::mouseDeltaX, static_cast<int64_t>(dx));
    item.event.setIntegerField(field::mouseDeltaY, static_cast<int64_t>(dy));
    item.event.setFlags(c.modifierFlagsLocked());
    item.event.setIntegerField(field::sourceUnixProcessId, 0);
  }
  core_->enqueue(std::move(item));
}

void EventSystem::hardwareButton(uint32_t buttonNumber, bool down, std::optional<Point> at, Done done) {
  EventSystemCore::Item item{Origin::hardware, 0, {}, std::move(done)};
  {
    std::lock_guard lock(core_->m);
    auto& c = *core_;
    if (at && c.cursor.associated) c.cursor.location = c.clampToDisplays(*at);
    uint32_t t = buttonNumber == button::left    ? (down ? type::leftMouseDown : type::leftMouseUp)
                 : buttonNumber == button::right ? (down ? type::rightMouseDown : type::rightMouseUp)
                                                 : (down ? type::otherMouseDown : type::otherMouseUp);
    if (buttonNumber < c.hid.buttons.size()) c.hid.buttons[buttonNumber] = down;
    item.event = c.stamped(t);
    item.event.setIntegerField(field::mouseButtonNumber, buttonNumber);
    item.event.setIntegerField(field::mouseClickState, c.clickCount(buttonNumber, down));
    item.event.setFlags(c.modifierFlagsLocked());
    item.event.setIntegerField(field::sourceUnixProcessId, 0);
  }
  core_->enqueue(std::move(item));
}

void EventSystem::hardwareScroll(int32_t dx, int32_t dy, Done done) {
  EventSystemCore::Item item{Origin::hardware, 0, {}, std::move(done)};
  {
    std::lock_guard lock(core_->m);
    item.event = core_->stamped(type::scrollWheel);
    item.event.setIntegerField(field::scrollDeltaAxis1, dy);
    item.event.setIntegerField(field::scrollDeltaAxis2, dx);
    item.event.setFlags(core_->modifierFlagsLocked());
    item.event.setIntegerField(field::sourceUnixProcessId, 0);
  }
  core_->enqueue(std::move(item));
}

void EventSystem::hardwareEvent(Event event, Done done) {
  {
    std::lock_guard lock(core_->m);
    auto& c = *core_;
    c.hid.follow(event);
    if (isPointer(event.type()) && c.cursor.associated) c.cursor.location = c.clampToDisplays(event.location());
    if (!event.timestamp()) event.setTimestamp(static_cast<uint64_t>(c.now().count()));
  }
  core_->enqueue({Origin::hardware, 0, std::move(event), std::move(done)});
}

bool EventSystem::keyState(SourceState state, uint16_t keyCode) const {
  std::lock_guard lock(core_->m);
  if (keyCode >= 128 || state == SourceState::privateState) return false;
  return (state == SourceState::hidSystem ? core_->hid : core_->combined).keys[keyCode];
}

bool EventSystem::buttonState(SourceState state, uint32_t buttonNumber) const {
  std::lock_guard lock(core_->m);
  if (buttonNumber >= 32 || state == SourceState::privateState) return false;
  return (state == SourceState::hidSystem ? core_->hid : core_->combined).buttons[buttonNumber];
}

uint64_t EventSystem::flagsState(SourceState state) const {
  std::lock_guard lock(core_->m);
  if (state == SourceState::privateState) return 0;
  return (state == SourceState::hidSystem ? core_->hid : core_->combined).flags;
}

// ---- cursor -------------------------------------------------------------------------------

CursorState EventSystem::cursor() const {
  std::lock_guard lock(core_->m);
  return core_->cursor;
}

int32_t EventSystem::warpCursor(Point to) {
  if (auto code = core_->desktop->takeFailure("CGWarpMouseCursorPosition")) return *code;
  std::lock_guard lock(core_->m);
  core_->cursor.location = core_->clampToDisplays(to);
  return 0;
}

int32_t EventSystem::associateMouseAndCursor(bool associated) {
  if (auto code = core_->desktop->takeFailure("CGAssociateMouseAndMouseCursorPosition")) return *code;
  std::lock_guard lock(core_->m);
  core_->cursor.associated = associated;
  return 0;
}

int32_t EventSystem::hideCursor() {
  if (auto code = core_->desktop->takeFailure("CGDisplayHideCursor")) return *code;
  std::lock_guard lock(core_->m);
  ++core_->cursor.hideCount;
  return 0;
}

int32_t EventSystem::showCursor() {
  if (auto code = core_->desktop->takeFailure("CGDisplayShowCursor")) return *code;
  std::lock_guard lock(core_->m);
  if (core_->cursor.hideCount > 0) --core_->cursor.hideCount;
  return 0;
}

void EventSystem::setWindowIgnoresMouse(uint32_t windowId, bool ignores) {
  std::lock_guard lock(core_->m);
  if (ignores)
    core_->mouseTransparent.insert(windowId);
  else
    core_->mouseTransparent.erase(windowId);
}

void EventSystem::setKeyboardGrab(int pid) {
  std::lock_guard lock(core_->m);
  core_->keyboardGrab = pid;
}

// ---- hot keys ---------------------------------------------------------------------------------

int32_t EventSystem::registerHotKey(uint16_t keyCode, uint32_t modifiers, uint32_t signature, uint32_t id,
                                    Executor executor, HotKeyHandler handler, uint64_t* ref) {
  if (auto code = core_->desktop->takeFailure("RegisterEventHotKey")) return *code;
  std::lock_guard lock(core_->m);
  for (const auto& h : core_->hotKeys)
    if (h.keyCode == keyCode && h.modifiers == modifiers) return kHotKeyExistsErr;
  uint64_t r = core_->nextId++;
  core_->hotKeys.push_back({r, keyCode, modifiers, signature, id, std::move(executor),
                            std::make_shared<HotKeyHandler>(std::move(handler))});
  if (ref) *ref = r;
  return 0;
}

int32_t EventSystem::unregisterHotKey(uint64_t ref) {
  std::lock_guard lock(core_->m);
  auto n = std::erase_if(core_->hotKeys, [&](auto& h) { return h.ref == ref; });
  return n ? 0 : -50;  // paramErr
}

// ---- monitors -----------------------------------------------------------------------------------

uint64_t EventSystem::addGlobalMonitor(uint64_t mask, std::function<void(const Delivery&)> monitor) {
  std::lock_guard lock(core_->m);
  uint64_t token = core_->nextId++;
  core_->monitors.push_back(
      {token, mask, false, std::make_shared<std::function<void(const Delivery&)>>(std::move(monitor)), nullptr});
  return token;
}

uint64_t EventSystem::addLocalMonitor(uint64_t mask, std::function<std::optional<Event>(Event)> monitor) {
  std::lock_guard lock(core_->m);
  uint64_t token = core_->nextId++;
  core_->monitors.push_back(
      {token, mask, true, nullptr, std::make_shared<std::function<std::optional<Event>(Event)>>(std::move(monitor))});
  return token;
}

void EventSystem::removeMonitor(uint64_t token) {
  std::lock_guard lock(core_->m);
  std::erase_if(core_->monitors, [&](auto& mon) { return mon.token == token; });
}

std::vector<Delivery> EventSystem::recentDeliveries(size_t limit) const {
  std::lock_guard lock(core_->m);
  size_t n = std::min(limit, core_->log.size());
  return {core_->log.end() - static_cast<std::ptrdiff_t>(n), core_->log.end()};
}

// ---- permissions and session ----------------------------------------------------------------------

bool EventSystem::preflightListenEventAccess() const { return core_->desktop->inputMonitoringGranted(); }

bool EventSystem::requestListenEventAccess() {
  {
    std::lock_guard lock(core_->m);
    ++core_->listenRequests;
  }
  return core_->desktop->inputMonitoringGranted();
}

int EventSystem::listenAccessRequests() const {
  std::lock_guard lock(core_->m);
  return core_->listenRequests;
}

void EventSystem::setPermissions(std::optional<bool> accessibility, std::optional<bool> inputMonitoring) {
  if (accessibility) core_->desktop->setAccessibilityTrusted(*accessibility);
  if (inputMonitoring) core_->desktop->setInputMonitoring(*inputMonitoring);
  std::vector<Tap> live;
  {
    std::lock_guard lock(core_->m);
    for (auto& [loc, list] : core_->taps)
      for (auto& w : list)
        if (auto t = w.lock()) live.push_back(t);
  }
  for (auto& t : live)
    if (t->isEnabled() && !core_->permitted(*t))
      EventSystemCore::disableWithNotice(t->mailbox_, type::tapDisabledByUserInput);
}

namespace {
void setSessionFlag(EventSystemCore& c, bool EventSystemCore::*flag, bool value, const char* name) {
  {
    std::lock_guard lock(c.m);
    c.*flag = value;
  }
  c.desktop->postNotification({name});
}
}  // namespace

void EventSystem::sleep() { setSessionFlag(*core_, &EventSystemCore::asleep, true, kWillSleepNotification); }
void EventSystem::wake() { setSessionFlag(*core_, &EventSystemCore::asleep, false, kDidWakeNotification); }
void EventSystem::lockScreen() { setSessionFlag(*core_, &EventSystemCore::locked, true, kScreenLockedNotification); }
void EventSystem::unlockScreen() {
  setSessionFlag(*core_, &EventSystemCore::locked, false, kScreenUnlockedNotification);
}
void EventSystem::resignSession() {
  setSessionFlag(*core_, &EventSystemCore::sessionActive, false, kSessionResignedNotification);
}
void EventSystem::becomeSession() {
  setSessionFlag(*core_, &EventSystemCore::sessionActive, true, kSessionBecameNotification);
}

bool EventSystem::asleep() const {
  std::lock_guard lock(core_->m);
  return core_->asleep;
}
bool EventSystem::screenLocked() const {
  std::lock_guard lock(core_->m);
  return core_->locked;
}
bool EventSystem::sessionActive() const {
  std::lock_guard lock(core_->m);
  return core_->sessionActive;
}

void EventSystem::postNotification(WorkspaceEvent event) { core_->desktop->postNotification(std::move(event)); }

// ---- Caps Lock latch ----------------------------------------------------------------------------
// The physical keyboards' lock connection sets it; the next hardware event's
// flags carry the new state, and nothing is posted for the change itself.

bool EventSystem::capsLockLatch() const {
  std::lock_guard lock(core_->m);
  return core_->capsLatch;
}

void EventSystem::setCapsLockLatch(bool on) {
  std::lock_guard lock(core_->m);
  core_->capsLatch = on;
  core_->hid.flags = core_->hidFlagsLocked();
}

}  // namespace velmora::platform::input
