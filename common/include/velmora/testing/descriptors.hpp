#pragma once
// Descriptor limits for tests: a lower limit on what this process may open,
// for a server started under it (or a child started meanwhile, which
// inherits it), and every descriptor taken for a while.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace velmora::testing {

// Lowers the soft RLIMIT_NOFILE to `limit` for its life.
class ScopedFileLimit {
 public:
  explicit ScopedFileLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lower = saved_;
    lower.rlim_cur = limit;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lower) == 0;
  }
  ~ScopedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  ScopedFileLimit(const ScopedFileLimit&) = delete;
  ScopedFileLimit& operator=(const ScopedFileLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// Opens descriptors until the process may open no more, under a limit of
// `headroom` more than it has open; all are closed again by release() or at
// the end. Keep the time short: whatever the process opens meanwhile fails.
class NoDescriptorsLeft {
 public:
  explicit NoDescriptorsLeft(rlim_t headroom = 64) {
    rlim_t open = 0;
    for (int fd = 0; fd < 65536; ++fd) open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    limit_.emplace(open + headroom);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  ~NoDescriptorsLeft() { release(); }
  NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
  NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;
  size_t taken() const { return taken_.size(); }
  void release() {
    for (int fd : taken_) ::close(fd);
    taken_.clear();
    limit_.reset();
  }

 private:
  std::optional<ScopedFileLimit> limit_;
  std::vector<int> taken_;
};

}  // namespace velmora::testing
