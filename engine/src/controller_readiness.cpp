// The readiness watch over the video players of a build, and the
// VELMORA_APPLY report lines.
#include "wallpaper_controller.hpp"

namespace velmora::engine {

namespace {
std::chrono::nanoseconds seconds(double s) {
  return std::chrono::nanoseconds(static_cast<int64_t>(s * 1e9));
}
}  // namespace

void WallpaperController::emitReadiness(std::string_view event, std::string_view id,
                                        std::optional<std::string_view> reason) {
  json::Object o{{"event", event}, {"id", id}, {"monotonicSeconds", loop_.clock().monotonic_seconds()}};
  if (reason) o.set("reason", *reason);
  output_.out(std::string(kApplyLinePrefix) + json::write(o, {.escape_slash = true}) + "\n");
}

void WallpaperController::cancelTimer(std::optional<RunLoop::TimerId>& timer) {
  if (timer) loop_.cancel_timer(*timer);
  timer.reset();
}

void WallpaperController::stopReadinessWatch() {
  for (const Observation& o : readinessObservers_)
    if (!o.owner.expired()) o.observers->remove(o.token);
  readinessObservers_.clear();
  cancelTimer(readinessSettleTimer_);
  cancelTimer(readinessDeadlineTimer_);
}

std::optional<std::string> WallpaperController::readinessFailure() const {
  for (const auto& p : players_) {
    if (p->status() == MediaStatus::failed) return p->error().value_or(kReasonPlayerFailed);
    if (auto item = p->currentItem(); item && item->status() == MediaStatus::failed)
      return item->error().value_or(kReasonPlayerItemFailed);
  }
  for (const auto& l : loopers_)
    if (l->status() == LooperStatus::failed) return l->error().value_or(kReasonLooperFailed);
  return std::nullopt;
}

bool WallpaperController::allPlayersReady(size_t expected) const {
  if (players_.size() != expected) return false;
  for (const auto& p : players_) {
    auto item = p->currentItem();
    if (p->status() != MediaStatus::readyToPlay || !item || item->status() != MediaStatus::readyToPlay) return false;
  }
  return true;
}

void WallpaperController::startReadinessWatch(int64_t generation, size_t expectedScreens, std::string readinessID) {
  stopReadinessWatch();
  auto watch = std::make_shared<ReadinessWatch>();
  auto alive = alive_;
  auto evaluate = [this, alive, generation, watch, expectedScreens, readinessID] {
    if (*alive) evaluateReadiness(generation, watch, expectedScreens, readinessID);
  };
  for (const auto& p : players_) {
    readinessObservers_.push_back({p, &p->statusObservers(), p->statusObservers().add(evaluate)});
    if (auto item = p->currentItem())
      readinessObservers_.push_back({item, &item->statusObservers(), item->statusObservers().add(evaluate)});
  }
  for (const auto& l : loopers_)
    readinessObservers_.push_back({l, &l->statusObservers(), l->statusObservers().add(evaluate)});
  readinessWatchStarted_ = loop_.clock().monotonic_seconds();
  readinessDeadlineTimer_ = loop_.add_timer(seconds(ReadinessPolicy::deadline), {}, [=, this] {
    if (!*alive) return;
    readinessDeadlineTimer_.reset();
    if (watch->finished || generation != readinessGeneration_) return;
    if (readinessFailure() || allPlayersReady(expectedScreens)) return;
    watch->finished = true;
    stopReadinessWatch();
    emitReadiness("failure", readinessID, kReasonTimeout);
  });
  evaluateReadiness(generation, watch, expectedScreens, readinessID);
}

void WallpaperController::evaluateReadiness(int64_t generation, const std::shared_ptr<ReadinessWatch>& watch,
                                            size_t expected, const std::string& id) {
  if (watch->finished || generation != readinessGeneration_) return;
  if (auto reason = readinessFailure()) {
    watch->finished = true;
    stopReadinessWatch();
    return emitReadiness("failure", id, *reason);
  }
  if (allPlayersReady(expected)) {
    if (watch->settlePending) return;
    watch->settlePending = true;
    auto alive = alive_;
    readinessSettleTimer_ = loop_.add_timer(seconds(ReadinessPolicy::videoAckSettle), {}, [=, this] {
      if (*alive) settleReadiness(generation, watch, expected, id);
    });
    return;
  }
  if (loop_.clock().monotonic_seconds() >= readinessWatchStarted_ + ReadinessPolicy::deadline) {
    watch->finished = true;
    stopReadinessWatch();
    return emitReadiness("failure", id, kReasonTimeout);
  }
  cancelTimer(readinessSettleTimer_);
  watch->settlePending = false;
}

void WallpaperController::settleReadiness(int64_t generation, const std::shared_ptr<ReadinessWatch>& watch,
                                          size_t expected, const std::string& id) {
  if (generation != readinessGeneration_) return;
  readinessSettleTimer_.reset();
  if (!watch->finished && !readinessFailure() && allPlayersReady(expected)) {
    watch->finished = true;
    stopReadinessWatch();
    return emitReadiness("ack", id);
  }
  watch->settlePending = false;
}

}  // namespace velmora::engine
