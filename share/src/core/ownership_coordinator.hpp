#pragma once
// Asks velmora_ui before the device takes the Mac's input and tells it when
// control is back: every request gets an epoch, stale answers are ignored,
// and every open or granted request ends with exactly one "given back".
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace velmora::share {

class OwnershipCoordinator {
 public:
  enum class State : uint8_t { local, acquiring, remote, returning };

  using Held = std::function<bool()>;
  using Suppress = std::function<bool()>;
  using Cleanup = std::function<void()>;
  using Event = std::function<void(uint64_t epoch, bool acquire)>;

  OwnershipCoordinator(Held held, Suppress suppress, Cleanup cleanup, Event event);

  void acquire();
  void result(uint64_t epoch, bool allowed);
  void release();
  void expire(uint64_t epoch);

  State state() const { return state_; }
  uint64_t epoch() const { return epoch_; }

  Held held;
  Suppress suppress;
  Cleanup cleanup;
  Event event;

 private:
  State state_ = State::local;
  uint64_t epoch_ = 0;
};

std::string_view rawValue(OwnershipCoordinator::State state);
std::optional<OwnershipCoordinator::State> ownershipState(std::string_view word);

}  // namespace velmora::share
