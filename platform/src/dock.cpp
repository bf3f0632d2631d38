// The simulated Dock: completed Dock-swipe gestures switch spaces.
#include "platform/dock.hpp"

#include <algorithm>

#include "desktop_state.hpp"

namespace velmora::platform {

namespace dock {

namespace {

int stepOfCode(int64_t code) { return code == swipe::left ? -1 : code == swipe::right ? 1 : 0; }

}  // namespace

int swipeStep(const input::Event& event) {
  if (event.hasField(swipe::direction))
    if (int step = stepOfCode(event.integerField(swipe::direction))) return step;
  if (auto block = event.rawField(swipe::record); block && block->size() >= swipe::directionOffset + 4) {
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i) code |= static_cast<uint32_t>((*block)[swipe::directionOffset + i]) << (8 * i);
    if (int step = stepOfCode(code)) return step;
  }
  double progress = event.doubleField(swipe::progress);
  return progress < 0 ? -1 : progress > 0 ? 1 : 0;
}

void observeDelivery(SimDesktop& desktop, const input::Delivery& delivery, Point pointer) {
  if (delivery.fate != input::Fate::delivered || !delivery.event) return;
  const input::Event& e = *delivery.event;
  if (e.type() != input::type::dockSwipe || e.integerField(swipe::gestureKind) != swipe::dockSwipeKind ||
      e.integerField(swipe::motion) != swipe::horizontal)
    return;
  int64_t phase = e.integerField(swipe::phase);
  if (phase != swipe::began && phase != swipe::ended) return;
  desktop.dockSwipe(static_cast<int>(phase), swipeStep(e), pointer);
}

}  // namespace dock

void SimDesktop::dockSwipe(int phase, int step, Point pointer) {
  auto target = [&]() -> std::optional<std::pair<uint32_t, uint64_t>> {
    std::lock_guard lock(s_->m);
    State& s = *s_;
    if (phase == dock::swipe::began) {
      s.dockSwipeStep = step;
      return std::nullopt;
    }
    if (phase != dock::swipe::ended || !s.dockSwipeStep) return std::nullopt;
    int direction = step ? step : *s.dockSwipeStep;
    s.dockSwipeStep.reset();
    State::Display* d = s.displayAt(pointer);
    if (!d || !direction) return std::nullopt;
    // The nearest user space that way, past any fullscreen ones.
    const auto& spaces = d->spec.spaces;
    std::ptrdiff_t n = static_cast<std::ptrdiff_t>(spaces.size()), at = 0;
    while (at < n && spaces[static_cast<size_t>(at)].id != d->spec.currentSpace) ++at;
    if (at == n) return std::nullopt;
    for (std::ptrdiff_t i = at + direction; i >= 0 && i < n; i += direction)
      if (spaces[static_cast<size_t>(i)].type == spacetype::user)
        return std::pair{d->spec.id, spaces[static_cast<size_t>(i)].id};
    return std::nullopt;
  }();
  // The switch itself fires the usual notifications, outside the lock.
  if (target) switchSpace(target->first, target->second);
}

}  // namespace velmora::platform
