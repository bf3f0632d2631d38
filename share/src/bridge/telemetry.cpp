#include "bridge/telemetry.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora::share {
namespace {

using Kind = RequestObservation::Kind;
using protocol::MessageType;

constexpr std::array<std::pair<Kind, std::string_view>, 10> kKindTexts = {{
    {Kind::hello, "HELLO"},
    {Kind::listDisplays, "LIST_DISPLAYS"},
    {Kind::selectDisplay, "SELECT_DISPLAY"},
    {Kind::ping, "PING"},
    {Kind::pointerMoveRel, "POINTER_MOVE_REL"},
    {Kind::pointerButton, "POINTER_BUTTON"},
    {Kind::pointerScroll, "POINTER_SCROLL"},
    {Kind::pointerPlace, "POINTER_PLACE"},
    {Kind::shutdown, "SHUTDOWN"},
    {Kind::other, "OTHER"},
}};

}  // namespace

std::string_view RequestObservation::text(Kind kind) { return kKindTexts[static_cast<size_t>(kind)].second; }

std::optional<Kind> RequestObservation::kindFromText(std::string_view text) {
  for (const auto& [k, t] : kKindTexts)
    if (t == text) return k;
  return std::nullopt;
}

Kind RequestObservation::kindOf(MessageType type) {
  switch (type) {
    case MessageType::hello: return Kind::hello;
    case MessageType::listDisplays: return Kind::listDisplays;
    case MessageType::selectDisplay: return Kind::selectDisplay;
    case MessageType::ping: return Kind::ping;
    case MessageType::shutdown: return Kind::shutdown;
    case MessageType::pointerMoveRel: return Kind::pointerMoveRel;
    case MessageType::pointerButton: return Kind::pointerButton;
    case MessageType::pointerScroll: return Kind::pointerScroll;
    case MessageType::pointerPlace: return Kind::pointerPlace;
    default: return Kind::other;
  }
}

TimeoutTombstones::TimeoutTombstones(int capacity, double ttl)
    : capacity_(static_cast<size_t>(std::max(capacity, 1))), ttl_(ttl) {}

int64_t TimeoutTombstones::ttlMicros() const { return static_cast<int64_t>(ttl_ * 1'000'000); }

void TimeoutTombstones::prune(int64_t nowMicros) {
  if (entries_.empty()) return;
  const int64_t ttl = ttlMicros();
  std::deque<uint32_t> kept;
  for (uint32_t id : order_) {
    auto it = entries_.find(id);
    if (it != entries_.end() && nowMicros - it->second.expiredAtMicros <= ttl) kept.push_back(id);
  }
  order_.swap(kept);
  std::unordered_map<uint32_t, Tombstone> remaining;
  for (uint32_t id : order_) remaining.emplace(id, entries_.at(id));
  entries_.swap(remaining);
}

void TimeoutTombstones::record(uint32_t id, Kind requestKind, double timeoutBudget, int64_t nowMonotonicMicros) {
  std::lock_guard guard(lock_);
  prune(nowMonotonicMicros);
  if (entries_.contains(id)) return;
  entries_.emplace(id, Tombstone{requestKind, nowMonotonicMicros, timeoutBudget});
  order_.push_back(id);
  while (order_.size() > capacity_) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

std::optional<LateResponseRecord> TimeoutTombstones::consume(uint32_t id, int64_t atMicros) {
  std::lock_guard guard(lock_);
  auto at = std::find(order_.begin(), order_.end(), id);
  if (at == order_.end()) return std::nullopt;
  order_.erase(at);
  auto entry = entries_.find(id);
  if (entry == entries_.end()) return std::nullopt;
  const Tombstone stone = entry->second;
  entries_.erase(entry);
  const int64_t delay = atMicros - stone.expiredAtMicros;
  if (delay > ttlMicros()) return std::nullopt;
  return LateResponseRecord{stone.requestKind, std::max(0.0, static_cast<double>(delay) / 1'000'000)};
}

bool TimeoutTombstones::isEmpty() const {
  std::lock_guard guard(lock_);
  return entries_.empty();
}

void LatencyAccumulator::add(double seconds) {
  const int64_t micros = std::llround(seconds * 1'000'000);
  samplesMicros_.push_back(std::max<int64_t>(micros, 0));
}

std::optional<double> LatencyAccumulator::percentile(double percentage, size_t minimumSamples) const {
  if (samplesMicros_.empty() || samplesMicros_.size() < minimumSamples) return std::nullopt;
  std::vector<int64_t> sorted = samplesMicros_;
  std::sort(sorted.begin(), sorted.end());
  const auto n = static_cast<int64_t>(std::ceil(percentage / 100.0 * static_cast<double>(sorted.size())));
  const int64_t index = std::clamp<int64_t>(n - 1, 0, static_cast<int64_t>(sorted.size()) - 1);
  return static_cast<double>(sorted[static_cast<size_t>(index)]) / 1'000'000;
}

std::optional<double> LatencyAccumulator::maximum() const {
  if (samplesMicros_.empty()) return std::nullopt;
  return static_cast<double>(*std::max_element(samplesMicros_.begin(), samplesMicros_.end())) / 1'000'000;
}

std::optional<std::map<double, size_t>> LatencyAccumulator::countsAbove(const std::vector<double>& thresholds,
                                                                       size_t minimumSamples) const {
  if (samplesMicros_.size() < minimumSamples) return std::nullopt;
  std::map<double, size_t> counts;
  for (double threshold : thresholds) {
    size_t above = 0;
    for (int64_t sample : samplesMicros_)
      if (static_cast<double>(sample) / 1'000'000 > threshold) ++above;
    counts[threshold] = above;
  }
  return counts;
}

}  // namespace velmora::share
