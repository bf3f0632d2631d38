#include "velmora/file_lock.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "velmora/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using velmora::FileLock;
using velmora::testing::TempDir;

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
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto second = FileLock::acquire(lock_file);
    char c = second ? 'y' : 'n';
    ssize_t n [[maybe_unused]] = ::write(ready[1], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 200), 0) << "the lock was taken twice";
  first->release();
  char c = 0;
  EXPECT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  ::close(ready[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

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
