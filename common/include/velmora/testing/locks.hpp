#pragma once
// Whether someone waits for a file's lock: the kernel lists each process
// blocked in flock(2) in /proc/locks, marked "->", with the file's device
// and inode. A test that holds a lock learns from it that the code under
// test has reached the lock and waits there.
//
//   auto held = velmora::FileLock::acquire(lock_path);
//   std::thread writer([&] { store.write(); });
//   EXPECT_TRUE(velmora::testing::lock_waiter_seen(lock_path));
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace velmora::testing {

inline bool lock_waited_for(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  char file[64];
  std::snprintf(file, sizeof file, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find(" -> FLOCK ") != std::string::npos && line.find(file) != std::string::npos) return true;
  return false;
}

// Polls for a waiter of the lock of `path`; false when `limit` passes first.
inline bool lock_waiter_seen(const std::filesystem::path& path,
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!lock_waited_for(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace velmora::testing
