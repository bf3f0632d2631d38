#include "core/ownership_coordinator.hpp"

namespace velmora::share {

OwnershipCoordinator::OwnershipCoordinator(Held h, Suppress s, Cleanup c, Event e)
    : held(std::move(h)), suppress(std::move(s)), cleanup(std::move(c)), event(std::move(e)) {}

void OwnershipCoordinator::acquire() {
  if (state_ != State::local) return;
  if (held && held()) return;
  ++epoch_;  // wraps at 2^64
  state_ = State::acquiring;
  if (event) event(epoch_, true);
}

void OwnershipCoordinator::result(uint64_t epoch, bool allowed) {
  if (epoch != epoch_ || state_ != State::acquiring) return;
  if (allowed && !(held && held()) && suppress && suppress()) {
    state_ = State::remote;
    return;
  }
  release();
}

void OwnershipCoordinator::release() {
  if (state_ != State::acquiring && state_ != State::remote) return;
  const uint64_t epoch = epoch_;
  // While returning, a release that the clean-up itself causes does nothing.
  state_ = State::returning;
  if (cleanup) cleanup();
  state_ = State::local;
  if (event) event(epoch, false);
}

void OwnershipCoordinator::expire(uint64_t epoch) {
  if (epoch == epoch_ && state_ == State::acquiring) release();
}

std::string_view rawValue(OwnershipCoordinator::State state) {
  switch (state) {
    case OwnershipCoordinator::State::local: return "local";
    case OwnershipCoordinator::State::acquiring: return "acquiring";
    case OwnershipCoordinator::State::remote: return "remote";
    case OwnershipCoordinator::State::returning: return "returning";
  }
  return {};
}

std::optional<OwnershipCoordinator::State> ownershipState(std::string_view word) {
  for (auto s : {OwnershipCoordinator::State::local, OwnershipCoordinator::State::acquiring,
                 OwnershipCoordinator::State::remote, OwnershipCoordinator::State::returning})
    if (rawValue(s) == word) return s;
  return std::nullopt;
}

}  // namespace velmora::share
