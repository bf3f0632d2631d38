#include "velmora/file_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "velmora/testing/temp_dir.hpp"
#include "velmora/testing/test_child.hpp"

namespace fs = std::filesystem;
using velmora::FileLock;
using velmora::testing::RunningChild;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::TestChild;

namespace {

constexpr const char* kLockFileVariable = "VELMORA_TEST_LOCK_FILE";

// Takes the lock file its parent names: says 'r' as it starts to, then
// whether it got it ('y', 'n').
const TestChild kSecondHolder("FileLock.second-holder", [] {
  const char* lock_file = std::getenv(kLockFileVariable);
  if (!lock_file) return 1;
  velmora::testing::signal_parent('r');
  auto second = FileLock::acquire(lock_file);
  velmora::testing::signal_parent(second ? 'y' : 'n');
  return 0;
});

}  // namespace

TEST(FileLock, LockFileSitsBesideTheGuardedFile) {
  EXPECT_EQ(FileLock::beside("/s/active.json"), fs::path("/s/active.json.lock"));
  EXPECT_EQ(FileLock::beside("active.json"), fs::path("active.json.lock"));
}

TEST(FileLock, SecondHolderWaitsForTheFirst) {
  TempDir t;
  const fs::path lock_file = FileLock::beside(t / "sub/active.json");
  auto first = FileLock::acquire(lock_file);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(fs::exists(lock_file));

  // Another process waits until the holder lets go.
  {
    ScopedEnv named{kLockFileVariable, lock_file.c_str()};
    RunningChild second = kSecondHolder.start();
    ASSERT_EQ(second.wait(), 'r');
    EXPECT_EQ(second.wait(std::chrono::milliseconds(200)), 0) << "the lock was taken twice";
    first->release();
    EXPECT_EQ(second.wait(), 'y');
    EXPECT_EQ(second.wait_exit(), 0);
  }

  // Another thread of this process is held off the same way.
  auto again = FileLock::acquire(lock_file);
  ASSERT_TRUE(again);
  std::atomic<bool> taken{false};
  std::thread other([&] {
    auto lock = FileLock::acquire(lock_file);
    taken = lock.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken);
  FileLock moved = std::move(*again);
  EXPECT_FALSE(again->held());
  moved.release();
  other.join();
  EXPECT_TRUE(taken);
}
