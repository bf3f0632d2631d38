#include "input_capture/input_capture.hpp"

#include <unistd.h>

#include <limits>

namespace velmora::share {

namespace pi = platform::input;
namespace et = platform::input::type;
namespace ef = platform::input::field;
namespace eflags = platform::input::flags;
using input::SemanticKeyEvent;
using input::SemanticPointerEvent;

// The watchdog of one suppression: it fires once its deadline has passed and
// then every timeout after, until cancelled. A poke moves the deadline; the
// queued wake-up notices and sleeps on.
struct InputCapture::Watchdog {
  uint64_t generation = 0;
  Nanos deadline{};  // guarded by stateLock_
  bool cancelled = false;
};

std::shared_ptr<InputCapture> InputCapture::create(Options options) {
  return std::shared_ptr<InputCapture>(new InputCapture(std::move(options)));
}

std::shared_ptr<InputCapture> InputCapture::create(ExternalControlEventClassifier classifier,
                                                   SourceIdentityResolver resolver) {
  Options o;
  o.externalControlClassifier = std::move(classifier);
  o.sourceIdentityResolver = std::move(resolver);
  return create(std::move(o));
}

namespace {
Clock& clockOf(const InputCapture::Options& o) { return o.clock ? *o.clock : system_clock(); }
pi::EventSystem& eventsOf(const InputCapture::Options& o) { return o.events ? *o.events : pi::EventSystem::shared(); }
}  // namespace

InputCapture::InputCapture(Options o)
    : events_(eventsOf(o)),
      desktop_(events_.desktop()),
      clock_(clockOf(o)),
      suppressionTimeout_(o.suppressionTimeout.value_or(kDefaultSuppressionTimeout)),
      suppressionTimeoutNanos_(static_cast<int64_t>(suppressionTimeout_ * 1e9)),
      externalControlClassifier_(std::move(o.externalControlClassifier)),
      sourceIdentityResolver_(std::move(o.sourceIdentityResolver)),
      sourceIdentityCache_(clock_),
      sourceDiagnostics_(o.sourceDiagnostics.value_or(ExternalControlSourceDiagnostics::enabledByEnvironment()), clock_,
                         std::move(o.diagnosticsReporter)),
      pointerRestoreOverride_(std::move(o.pointerRestoreOverride)),
      beforeSuppressedEventEmission_(std::move(o.beforeSuppressedEventEmission)),
      watchdogQueue_("tallyport.watchdog", clock_),
      tapQueue_("tallyport.capturertap", clock_) {
  if (!sourceIdentityResolver_) {
    platform::SimDesktop* desktop = &desktop_;
    sourceIdentityResolver_ = [desktop](int32_t pid) { return resolveProcessIdentity(*desktop, pid); };
  }
}

InputCapture::~InputCapture() { stop(); }

std::optional<ExternalControlEventSource> InputCapture::resolveProcessIdentity(platform::SimDesktop& desktop,
                                                                               int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto app = desktop.runningApplication(pid);
  if (!app) return std::nullopt;
  return ExternalControlEventSource{pid, app->bundleId, app->executablePath, app->name};
}

InputCapture::Mode InputCapture::mode() const {
  std::lock_guard lock(stateLock_);
  return isSuppressing_ ? Mode::suppressed : Mode::listening;
}

uint64_t InputCapture::currentGeneration() const {
  std::lock_guard lock(stateLock_);
  return suppressionGeneration_;
}

bool InputCapture::hasEmergencyHotKey() const {
  std::lock_guard lock(stateLock_);
  return emergencyHotKey_.has_value();
}

pi::Tap InputCapture::tapPort() const {
  std::lock_guard lock(stateLock_);
  return tap_;
}

// ---- tap ----------------------------------------------------------------------

bool InputCapture::start() {
  if (desktop_.axIsProcessTrusted(false)) return startTrusted();
  desktop_.axIsProcessTrusted(true);
  return false;
}

bool InputCapture::startTrusted() {
  {
    std::lock_guard lock(stateLock_);
    if (tap_) return true;
  }
  std::weak_ptr<InputCapture> weak = weak_from_this();
  pi::Tap tap = events_.createTap(pi::TapLocation::hid, pi::TapPlacement::headInsert, pi::TapOptions::defaultTap,
                                  kCaptureEventMask, [weak](uint32_t type, pi::Event event) -> std::optional<pi::Event> {
                                    auto self = weak.lock();
                                    if (!self) return event;
                                    return self->handleTapEvent(type, std::move(event));
                                  });
  if (!tap) return false;  // Accessibility or Input Monitoring is missing
  {
    std::lock_guard lock(stateLock_);
    tap_ = tap;
  }
  // Installed before this returns, so no event slips past a capture that
  // reported itself started.
  if (tapQueue_.isCurrent())
    installOnTapThread();
  else
    tapQueue_.sync([this] { installOnTapThread(); });
  return true;
}

void InputCapture::installOnTapThread() {
  pi::Tap tap = tapPort();
  if (!tap) return;
  RunLoop& loop = RunLoop::current();
  if (!tap->addToRunLoop(loop)) return;
  std::weak_ptr<InputCapture> weak = weak_from_this();
  RunLoop* loopPtr = &loop;
  uint64_t ref = 0;
  const int32_t status = events_.registerHotKey(
      kEmergencyKeyCode, pi::carbonmod::cmdKey | pi::carbonmod::shiftKey, kEmergencyHotKeySignature,
      kEmergencyHotKeyId, [loopPtr](std::function<void()> job) { loopPtr->post(std::move(job)); },
      [weak](uint32_t, uint32_t) {
        if (auto self = weak.lock()) self->release(SuppressionReleaseReason::emergencyHotkey);
      },
      &ref);
  // Taken already (by another program): the capture runs without it.
  std::lock_guard lock(stateLock_);
  if (status == 0) emergencyHotKey_ = ref;
}

void InputCapture::stop() {
  release(SuppressionReleaseReason::captureStopped);
  auto removeOnTapThread = [this] {
    pi::Tap tap;
    std::optional<uint64_t> hotKey;
    {
      std::lock_guard lock(stateLock_);
      tap = std::move(tap_);
      tap_.reset();
      hotKey = emergencyHotKey_;
      emergencyHotKey_.reset();
      cancelWatchdogLocked();
    }
    if (hotKey) events_.unregisterHotKey(*hotKey);
    if (tap) {
      tap->invalidate();
      tap->removeFromRunLoop();
    }
  };
  if (tapQueue_.isCurrent())
    removeOnTapThread();
  else
    tapQueue_.sync(removeOnTapThread);
}

namespace {
bool isPointerMove(uint32_t type) {
  return type == et::mouseMoved || type == et::leftMouseDragged || type == et::rightMouseDragged ||
         type == et::otherMouseDragged;
}
}  // namespace

std::optional<pi::Event> InputCapture::handleTapEvent(uint32_t type, pi::Event event) {
  // A move's display is looked up before the capture's lock is taken. While
  // listening, the move is then handled in the one locked section that reads
  // the mode: the position stored and the edge tested, the event passed.
  const bool move = isPointerMove(type);
  std::optional<DisplayEdgeConfiguration> display;
  if (move) display = displayAt(event.location());
  std::optional<uint64_t> generation;
  std::optional<ScreenEdge> edge;
  {
    std::lock_guard lock(stateLock_);
    if (isSuppressing_) {
      generation = suppressionGeneration_;
    } else if (move) {
      storePositionLocked(event.location(), display);
      edge = edgeReachedLocked();
    }
  }
  if (move && !generation) {
    if (sourceDiagnostics_.enabled()) recordSource(type, event);
    if (edge && onScreenEdge) onScreenEdge(*edge);
    return event;
  }
  if (type == et::tapDisabledByTimeout || type == et::tapDisabledByUserInput) {
    if (pi::Tap tap = tapPort()) tap->enable(true);
    return event;
  }
  if (generation || sourceDiagnostics_.enabled()) {
    const ExternalControlEventSource source = recordSource(type, event);
    if (takeOverForExternalControlIfNeeded(source, generation)) return event;
  }
  if (move) {
    {
      std::lock_guard lock(stateLock_);
      storePositionLocked(event.location(), display);
    }
    const auto dx = static_cast<int32_t>(event.integerField(ef::mouseDeltaX));
    const auto dy = static_cast<int32_t>(event.integerField(ef::mouseDeltaY));
    if (beforeSuppressedEventEmission_) beforeSuppressedEventEmission_();
    handOnPointer(SemanticPointerEvent{SemanticPointerEvent::Move{dx, dy}}, *generation);
    holdPointerAtEdge(*generation);
    return std::nullopt;
  }
  switch (type) {
    case et::leftMouseDown:
    case et::leftMouseUp:
    case et::rightMouseDown:
    case et::rightMouseUp:
    case et::otherMouseDown:
    case et::otherMouseUp: {
      if (!generation) return event;
      const uint32_t button = (type == et::leftMouseDown || type == et::leftMouseUp)     ? 0
                              : (type == et::rightMouseDown || type == et::rightMouseUp) ? 1
                                                                                         : 2;
      const bool down = type == et::leftMouseDown || type == et::rightMouseDown || type == et::otherMouseDown;
      if (beforeSuppressedEventEmission_) beforeSuppressedEventEmission_();
      handOnPointer(SemanticPointerEvent{SemanticPointerEvent::Button{button, down}}, *generation);
      return std::nullopt;
    }
    case et::keyDown:
    case et::keyUp:
    case et::flagsChanged:
      return keyboardRule(type, event, generation);
    case et::scrollWheel: {
      if (!generation) return event;
      const auto vertical = static_cast<float>(static_cast<int32_t>(event.integerField(ef::scrollDeltaAxis1)));
      const auto horizontal = static_cast<float>(static_cast<int32_t>(event.integerField(ef::scrollDeltaAxis2)));
      if (beforeSuppressedEventEmission_) beforeSuppressedEventEmission_();
      handOnPointer(SemanticPointerEvent{SemanticPointerEvent::Scroll{horizontal, vertical}}, *generation);
      return std::nullopt;
    }
    default:
      return event;
  }
}

void InputCapture::handOnPointer(const SemanticPointerEvent& event, uint64_t generation) {
  if (onPointerEventWithGeneration)
    onPointerEventWithGeneration(event, generation);
  else if (onPointerEvent)
    onPointerEvent(event);
}

void InputCapture::handOnKey(const SemanticKeyEvent& event, uint64_t generation) {
  if (onKeyEventWithGeneration)
    onKeyEventWithGeneration(event, generation);
  else if (onKeyEvent)
    onKeyEvent(event);
}

std::optional<pi::Event> InputCapture::keyboardRule(uint32_t type, const pi::Event& event,
                                                    std::optional<uint64_t> generation) {
  if (!generation) return event;
  const auto code = static_cast<uint16_t>(event.integerField(ef::keyboardKeycode));
  const uint64_t flags = event.flags();
  constexpr uint64_t kChordFlags = eflags::shift | eflags::control | eflags::alternate | eflags::command;
  if (type == et::keyDown && code == kEmergencyKeyCode && (flags & kChordFlags) == (eflags::shift | eflags::command)) {
    releaseExpecting(SuppressionReleaseReason::emergencyHotkey, generation);
    return std::nullopt;
  }
  if (type == et::flagsChanged) return std::nullopt;  // modifiers travel inside the key events
  const input::InputModifiers modifiers = KeyCodeMapper::semanticModifiers(flags);
  const std::optional<input::SemanticKey> key = KeyCodeMapper::semanticKey(code);
  if (!key) return std::nullopt;
  const bool down = type == et::keyDown;
  const bool autorepeat = down && event.integerField(ef::keyboardAutorepeat) != 0;
  {
    std::lock_guard lock(stateLock_);
    if (!isSuppressing_ || suppressionGeneration_ != *generation) return std::nullopt;
    if (keysDownGeneration_ != generation) {
      keysDown_.clear();
      keysDownGeneration_ = generation;
    }
    if (down)
      keysDown_.insert(*key);
    else
      keysDown_.erase(*key);
  }
  if (beforeSuppressedEventEmission_) beforeSuppressedEventEmission_();
  handOnKey(SemanticKeyEvent{*key, modifiers, down ? input::KeyTransition::down : input::KeyTransition::up,
                             static_cast<uint8_t>(autorepeat ? 1 : 0)},
            *generation);
  return std::nullopt;
}

// ---- position and edges ----------------------------------------------------------

std::optional<DisplayEdgeConfiguration> InputCapture::displayAt(Point at) const {
  std::vector<uint32_t> ids;
  if (desktop_.cgGetDisplaysWithPoint(at, 1, &ids) != 0 || ids.size() != 1) return std::nullopt;
  return DisplayEdgeConfiguration{ids[0], desktop_.cgDisplayBounds(ids[0]), std::nullopt};
}

// One locked section, so a release elsewhere reads a consistent pair.
void InputCapture::storePositionLocked(Point at, const std::optional<DisplayEdgeConfiguration>& display) {
  currentPosition_ = at;
  currentEventDisplay_ = display;
}

std::optional<ScreenEdge> InputCapture::edgeReachedLocked() {
  if (clock_.monotonic() < edgeCooldownUntil_) return std::nullopt;
  if (!currentEventDisplay_) return std::nullopt;
  auto it = androidEdgeByDisplay_.find(currentEventDisplay_->displayID);
  if (it == androidEdgeByDisplay_.end()) return std::nullopt;
  const Rect& frame = currentEventDisplay_->frame;
  if (frame.contains(currentPosition_) &&
      DisplayEdgeResolver::edge(currentPosition_, frame, edgeThreshold_) == it->second) {
    if (requireEdgeExit_) return std::nullopt;
    return it->second;
  }
  requireEdgeExit_ = false;
  return std::nullopt;
}

std::optional<Point> InputCapture::edgeInsetPoint() const {
  if (!currentEventDisplay_) return std::nullopt;
  auto it = androidEdgeByDisplay_.find(currentEventDisplay_->displayID);
  if (it == androidEdgeByDisplay_.end()) return std::nullopt;
  const Rect& f = currentEventDisplay_->frame;
  const Point at = currentPosition_;
  switch (it->second) {
    case ScreenEdge::left: return Point{f.x + kPointerRestoreInset, at.y};
    case ScreenEdge::right: return Point{f.x + f.width - kPointerRestoreInset, at.y};
    case ScreenEdge::top: return Point{at.x, f.y + kPointerRestoreInset};
    case ScreenEdge::bottom: return Point{at.x, f.y + f.height - kPointerRestoreInset};
  }
  return std::nullopt;
}

void InputCapture::holdPointerAtEdge(uint64_t generation) {
  std::optional<Point> to;
  {
    std::lock_guard lock(stateLock_);
    if (!isSuppressing_ || suppressionGeneration_ != generation) return;
    to = edgeInsetPoint();
  }
  if (to) events_.warpCursor(*to);
}

void InputCapture::setAndroidEdge(std::optional<ScreenEdge> edge, uint32_t forDisplay) {
  std::lock_guard lock(stateLock_);
  if (edge)
    androidEdgeByDisplay_[forDisplay] = *edge;
  else
    androidEdgeByDisplay_.erase(forDisplay);
}

std::optional<InputCapture::EdgeCrossing> InputCapture::androidEdgeCrossing() const {
  std::optional<pi::Event> probe = events_.createEvent(nullptr);
  if (!probe) return std::nullopt;
  const Point at = probe->location();
  std::vector<uint32_t> ids;
  if (desktop_.cgGetDisplaysWithPoint(at, 1, &ids) != 0 || ids.size() != 1) return std::nullopt;
  const Rect frame = desktop_.cgDisplayBounds(ids[0]);
  std::lock_guard lock(stateLock_);
  auto it = androidEdgeByDisplay_.find(ids[0]);
  if (it == androidEdgeByDisplay_.end()) return std::nullopt;
  return EdgeCrossing{it->second, frame, at};
}

bool InputCapture::hasHeldPhysicalInputs() const {
  using pi::SourceState;
  for (uint16_t code = 0; code < 128; ++code)
    if (events_.keyState(SourceState::hidSystem, code) || events_.keyState(SourceState::combinedSession, code))
      return true;
  for (uint32_t b = 0; b < 32; ++b)
    if (events_.buttonState(SourceState::hidSystem, b) || events_.buttonState(SourceState::combinedSession, b))
      return true;
  return false;
}

// ---- external control ------------------------------------------------------------

ExternalControlEventSource InputCapture::recordSource(uint32_t type, const pi::Event& event) {
  ExternalControlEventSource source = externalControlSource(event);
  sourceDiagnostics_.record(type, source);
  return source;
}

ExternalControlEventSource InputCapture::externalControlSource(const pi::Event& event) {
  const int64_t pid = event.integerField(ef::sourceUnixProcessId);
  if (pid >= 1 && pid <= std::numeric_limits<int32_t>::max()) {
    const auto id = static_cast<int32_t>(pid);
    if (auto source = sourceIdentityCache_.resolve(id, sourceIdentityResolver_)) return *source;
    return ExternalControlEventSource{id, std::nullopt, std::nullopt, std::nullopt};
  }
  const int64_t clamped = std::clamp<int64_t>(pid, std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max());
  return ExternalControlEventSource{static_cast<int32_t>(clamped), std::nullopt, std::nullopt, std::nullopt};
}

bool InputCapture::takeOverForExternalControlIfNeeded(const ExternalControlEventSource& source,
                                                      std::optional<uint64_t> generation) {
  if (!generation) return false;
  if (!externalControlClassifier_.isExternalControl(source)) return false;
  {
    std::lock_guard lock(stateLock_);
    if (!isSuppressing_ || suppressionGeneration_ != *generation) return false;
  }
  releaseExpecting(SuppressionReleaseReason::externalControl, generation);
  return true;
}

// ---- suppression -------------------------------------------------------------------

std::optional<uint64_t> InputCapture::suppress() {
  uint64_t generation = 0;
  {
    std::lock_guard lock(stateLock_);
    if (isSuppressing_) return std::nullopt;
    isSuppressing_ = true;
    generation = ++suppressionGeneration_;
    keysDown_.clear();
    keysDownGeneration_ = generation;
  }
  startWatchdog(generation);
  return generation;
}

void InputCapture::release(SuppressionReleaseReason reason) { releaseExpecting(reason, std::nullopt); }

void InputCapture::releaseExpecting(SuppressionReleaseReason reason, std::optional<uint64_t> expected) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(stateLock_);
    if (!expected) {
      const bool goesAhead = isSuppressing_;
      isSuppressing_ = false;
      cancelWatchdogLocked();
      if (!goesAhead) return;
    } else {
      if (!isSuppressing_ || suppressionGeneration_ != *expected) return;
      isSuppressing_ = false;
      cancelWatchdogLocked();
    }
    generation = suppressionGeneration_;
  }
  handOutCleanupKeys(generation);
  if (reason == SuppressionReleaseReason::externalControl) {
    // The other program put the pointer where it is; leave it there.
    if (onPointerStateReset) onPointerStateReset();
    std::lock_guard lock(stateLock_);
    edgeCooldownUntil_ = clock_.monotonic() + kEdgeCooldown;
  } else if (pointerRestoreOverride_) {
    pointerRestoreOverride_();
  } else {
    restorePointer();
  }
  if (onSuppressionReleased) onSuppressionReleased(reason, generation);
}

void InputCapture::handOutCleanupKeys(uint64_t generation) {
  std::set<input::SemanticKey> taken;
  {
    std::lock_guard lock(stateLock_);
    if (keysDownGeneration_ != generation) return;
    taken.swap(keysDown_);
    keysDownGeneration_.reset();
  }
  for (input::SemanticKey key : taken) {
    SemanticKeyEvent up{key, {}, input::KeyTransition::up, 0};
    if (onCleanupKeyEvent)
      onCleanupKeyEvent(up);
    else if (onKeyEvent)
      onKeyEvent(up);
  }
}

void InputCapture::prepareRemoteCleanup() { handOutCleanupKeys(currentGeneration()); }

void InputCapture::restorePointer() {
  std::optional<Point> inset;
  {
    std::lock_guard lock(stateLock_);
    inset = edgeInsetPoint();
    // Armed before the pointer moves: the mouse-moved event posted below
    // reaches our own tap at once, and must not find the edge live and hand
    // control straight back to the device.
    edgeCooldownUntil_ = clock_.monotonic() + kEdgeCooldown;
    requireEdgeExit_ = true;
  }
  if (!inset) {
    events_.warpCursor(desktop_.cgDisplayBounds(desktop_.cgMainDisplayId()).centre());
    return;
  }
  events_.warpCursor(*inset);
  // Tell the system and the applications where the pointer now is.
  if (auto source = events_.createSource(pi::SourceState::hidSystem))
    if (auto moved = events_.createMouseEvent(&*source, et::mouseMoved, *inset, pi::button::left))
      events_.post(pi::TapLocation::hid, std::move(*moved));
}

// ---- watchdog ---------------------------------------------------------------------

void InputCapture::startWatchdog(uint64_t generation) {
  auto dog = std::make_shared<Watchdog>();
  dog->generation = generation;
  {
    std::lock_guard lock(stateLock_);
    if (!isSuppressing_ || suppressionGeneration_ != generation) return;  // already over
    cancelWatchdogLocked();
    dog->deadline = clock_.monotonic() + suppressionTimeoutNanos_;
    watchdog_ = dog;
  }
  scheduleWatchdog(dog, suppressionTimeoutNanos_);
}

void InputCapture::scheduleWatchdog(const std::shared_ptr<Watchdog>& dog, Nanos delay) {
  std::weak_ptr<InputCapture> weak = weak_from_this();
  std::weak_ptr<Watchdog> weakDog = dog;
  watchdogQueue_.asyncAfter(delay, [weak, weakDog] {
    auto self = weak.lock();
    auto dog = weakDog.lock();
    if (!self || !dog) return;
    Nanos wait{0};
    {
      std::lock_guard lock(self->stateLock_);
      if (dog->cancelled) return;
      const Nanos now = self->clock_.monotonic();
      if (now < dog->deadline) {
        wait = dog->deadline - now;  // poked meanwhile
      } else {
        dog->deadline = now + self->suppressionTimeoutNanos_;  // repeats until cancelled
      }
    }
    if (wait > Nanos(0)) {
      self->scheduleWatchdog(dog, wait);
      return;
    }
    self->releaseExpecting(SuppressionReleaseReason::watchdogTimeout, dog->generation);
    bool again = false;
    {
      std::lock_guard lock(self->stateLock_);
      again = !dog->cancelled;
    }
    if (again) self->scheduleWatchdog(dog, self->suppressionTimeoutNanos_);
  });
}

void InputCapture::cancelWatchdogLocked() {
  if (watchdog_) watchdog_->cancelled = true;
  watchdog_.reset();
}

void InputCapture::pokeWatchdog() {
  std::lock_guard lock(stateLock_);
  if (isSuppressing_ && watchdog_) watchdog_->deadline = clock_.monotonic() + suppressionTimeoutNanos_;
}

}  // namespace velmora::share
