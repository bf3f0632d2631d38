#include "velmora/futex.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Whether the thread or process is asleep in the kernel (state S in its stat line).
bool asleep(const std::string& stat_path) {
  std::ifstream in(stat_path);
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

void wait_until_asleep(const std::string& stat_path) {
  while (!asleep(stat_path)) std::this_thread::sleep_for(1ms);
}

// What a wait says without a waker: the word differs, or the time runs out
// (a time-out of zero or less only looks at the word).
TEST(Futex, WaitWithoutAWake) {
  std::atomic<uint32_t> word{7};
  EXPECT_EQ(futex_wait(word, 8u), FutexWake::changed);
  EXPECT_EQ(futex_wait_for(word, 8u, 1h), FutexWake::changed);
  EXPECT_EQ(futex_wait_for(word, 7u, 0ns), FutexWake::timed_out);
  EXPECT_EQ(futex_wait_for(word, 7u, -5ms), FutexWake::timed_out);
  EXPECT_EQ(futex_wait_for(word, 7u, 2ms), FutexWake::timed_out);
  std::atomic<int32_t> shared_word{-1};
  EXPECT_EQ(futex_wait_for(shared_word, -1, 1ms, FutexScope::shared), FutexWake::timed_out);
  EXPECT_EQ(futex_wake_all(word), 0);
}

// A sleeper in this process is woken by a private wake, one at a time.
TEST(Futex, WakeOneWakesASleepingThread) {
  std::atomic<uint32_t> word{0};
  std::atomic<pid_t> tid{0};
  FutexWake result{};
  std::thread sleeper([&] {
    tid = gettid();
    result = futex_wait_for(word, 0u, 10s);
  });
  while (tid == 0) std::this_thread::yield();
  wait_until_asleep("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
  word.store(1);
  EXPECT_EQ(futex_wake_one(word), 1);
  sleeper.join();
  EXPECT_EQ(result, FutexWake::woken);
}

// A word in memory that two processes map: the shared form's wake reaches a
// sleeper in the other process (the private form's would not).
TEST(Futex, SharedWakeReachesAnotherProcess) {
  void* mem = mmap(nullptr, sizeof(std::atomic<int32_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* word = new (mem) std::atomic<int32_t>(0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const FutexWake r = futex_wait_for(*word, 0, 10s, FutexScope::shared);
    _exit(r == FutexWake::woken && word->load() == 1 ? 0 : 1);
  }
  wait_until_asleep("/proc/" + std::to_string(child) + "/stat");
  word->store(1);
  EXPECT_EQ(futex_wake_all(*word, FutexScope::shared), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  munmap(mem, sizeof(std::atomic<int32_t>));
}

}  // namespace
