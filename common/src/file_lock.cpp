#include "velmora/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "velmora/os_error.hpp"
#include "velmora/own_folder.hpp"

namespace fs = std::filesystem;

namespace velmora {

FileLock::FileLock(FileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  // Unlocked before closing: a child forked meanwhile shares the open file,
  // and closing only our descriptor would leave the lock held through its copy.
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
}

Result<FileLock> FileLock::acquire(const fs::path& lock_file) {
  if (lock_file.has_parent_path())
    if (auto made = atomic_file::make_private_folders(lock_file.parent_path()); !made)
      return std::unexpected(made.error());
  FileLock lock;
  lock.fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock.fd_ < 0) return fail(last_os_error());
  while (::flock(lock.fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    return fail(last_os_error());
  }
  return lock;
}

fs::path FileLock::beside(const fs::path& guarded) {
  return guarded.parent_path() / (guarded.filename().native() + ".lock");
}

}  // namespace velmora
