#pragma once
// An advisory lock (flock) that every process writing a shared file holds
// around its whole read-change-rename, so no writer undoes another's change.
// The lock is taken on a separate file beside the guarded one: the guarded
// file is replaced by a rename, and a lock on it would stay with the old file.
//
//   auto lock = velmora::FileLock::acquire(velmora::FileLock::beside(active));
//   if (!lock) return fail(lock.error());
//   ... read active, change it, write it atomically ...
//   // released when `lock` goes
//
// Each acquire opens the lock file afresh, so two threads of one process
// exclude each other as two processes do.
#include <filesystem>

#include "velmora/result.hpp"

namespace velmora {

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& o) noexcept;
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Waits for the exclusive lock on lock_file, creating it (and its folder
  // chain, as atomic_file::make_private_folders does) when missing, readable
  // and writable by this user alone.
  static Result<FileLock> acquire(const std::filesystem::path& lock_file);
  // The lock file of a guarded file: "<name>.lock" in the same folder.
  static std::filesystem::path beside(const std::filesystem::path& guarded);

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

}  // namespace velmora
