#pragma once
// A mutex around a value that remembers when a holder failed while holding
// it: the value may then be half-changed, so later holders are told.
//
//   velmora::PoisonedMutex<State> state;
//   {
//     auto g = state.lock();
//     if (g.poisoned()) return fail("lock_poisoned");
//     g->count += 1;
//     if (broken) g.poison();   // or an exception leaving the scope marks it
//   }
//   state.is_poisoned();        // stays set until clear_poison()
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora {

template <class T>
class PoisonedMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept
        : owner_(std::exchange(o.owner_, nullptr)), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
    }
    // Whether a former holder failed while holding the lock.
    bool poisoned() const { return owner_->poisoned_.load(); }
    // Marks the lock: this holder is leaving the value broken.
    void poison() { owner_->poisoned_.store(true); }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    // The underlying lock, for condition variables.
    std::unique_lock<std::mutex>& unique_lock() { return lock_; }

   private:
    friend class PoisonedMutex;
    explicit Guard(PoisonedMutex* owner)
        : owner_(owner), lock_(owner->mu_), exceptions_(std::uncaught_exceptions()) {}
    Guard(PoisonedMutex* owner, std::unique_lock<std::mutex> held)
        : owner_(owner), lock_(std::move(held)), exceptions_(std::uncaught_exceptions()) {}
    PoisonedMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonedMutex() = default;
  explicit PoisonedMutex(T value) : value_(std::move(value)) {}

  Guard lock() { return Guard(this); }
  // The guard when no one holds the lock; nothing (and no wait) otherwise.
  std::optional<Guard> try_lock() {
    std::unique_lock<std::mutex> held(mu_, std::try_to_lock);
    if (!held.owns_lock()) return std::nullopt;
    return Guard(this, std::move(held));
  }
  bool is_poisoned() const { return poisoned_.load(); }
  void clear_poison() { poisoned_.store(false); }

 private:
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace velmora
