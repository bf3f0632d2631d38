#pragma once
// Sleeping on a 32-bit atomic word with the kernel's futex, for the few
// hand-shakes that need what std::atomic::wait lacks: a time-out, a word in
// memory that several processes map, or a sleep with no spinning or
// yielding first and no table of waiters shared with other words.
//
//   std::atomic<uint32_t> state{kParked};
//   // The waiter: sleeps while the word still holds kParked.
//   while (state.load() == kParked) velmora::futex_wait(state, kParked);
//   // Or for at most 5 ms from the call (CLOCK_MONOTONIC, the steady clock):
//   velmora::futex_wait_for(state, kParked, std::chrono::milliseconds(5));
//   // The waker: changes the word first, then wakes.
//   state.store(kDone);
//   velmora::futex_wake_one(state);
//
// A wait returns at once when the word no longer holds the expected value,
// and may return without a wake (a signal, or a wake meant for an earlier
// wait on the same word), so a waiter loads the word again after every
// return. Waits and wakes are private to the process unless told
// FutexScope::shared: the kernel then keys the sleepers by the memory's page,
// so a wake from another process that maps it finds them. A waiter and its
// waker must use the same scope.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <type_traits>

namespace velmora {

template <class T>
concept FutexWord = std::is_integral_v<T> && sizeof(T) == sizeof(uint32_t) && std::atomic<T>::is_always_lock_free;

enum class FutexScope { process, shared };

// Why a wait returned. Every caller loads the word again whatever it says.
enum class FutexWake {
  woken,        // a wake, or none at all (the kernel does not tell them apart)
  changed,      // the word did not hold the expected value
  timed_out,    // the time-out passed
  interrupted,  // a signal handler ran (the kernel may resume the wait instead)
};

namespace detail {

template <FutexWord T>
long futex_call(std::atomic<T>& word, int op, FutexScope scope, T value, const timespec* timeout) {
  static_assert(sizeof(std::atomic<T>) == sizeof(uint32_t));
  if (scope == FutexScope::process) op |= FUTEX_PRIVATE_FLAG;
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, static_cast<uint32_t>(value), timeout, nullptr, 0);
}

inline FutexWake futex_wait_result(long r) {
  if (r == 0) return FutexWake::woken;
  switch (errno) {
    case EAGAIN: return FutexWake::changed;
    case ETIMEDOUT: return FutexWake::timed_out;
    case EINTR: return FutexWake::interrupted;
    default: return FutexWake::woken;  // a bad address or operation: the caller looks at the word
  }
}

}  // namespace detail

// Sleeps while `word` holds `expected`, until a wake.
template <FutexWord T>
FutexWake futex_wait(std::atomic<T>& word, std::type_identity_t<T> expected,
                     FutexScope scope = FutexScope::process) {
  return detail::futex_wait_result(detail::futex_call(word, FUTEX_WAIT, scope, expected, nullptr));
}

// As futex_wait, for at most `timeout`: a relative time-out, counted from
// the call on CLOCK_MONOTONIC (std::chrono::steady_clock's clock; time the
// machine spends suspended does not count). A time-out of zero or less only
// looks at the word.
template <FutexWord T, class Rep, class Period>
FutexWake futex_wait_for(std::atomic<T>& word, std::type_identity_t<T> expected,
                         std::chrono::duration<Rep, Period> timeout, FutexScope scope = FutexScope::process) {
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
  if (ns < 0) ns = 0;
  const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  return detail::futex_wait_result(detail::futex_call(word, FUTEX_WAIT, scope, expected, &ts));
}

// Wakes one sleeper on `word` (none if none sleeps); how many it woke.
template <FutexWord T>
int futex_wake_one(std::atomic<T>& word, FutexScope scope = FutexScope::process) {
  return static_cast<int>(detail::futex_call(word, FUTEX_WAKE, scope, T{1}, nullptr));
}

// Wakes every sleeper on `word`; how many it woke.
template <FutexWord T>
int futex_wake_all(std::atomic<T>& word, FutexScope scope = FutexScope::process) {
  return static_cast<int>(detail::futex_call(word, FUTEX_WAKE, scope, static_cast<T>(INT_MAX), nullptr));
}

}  // namespace velmora
