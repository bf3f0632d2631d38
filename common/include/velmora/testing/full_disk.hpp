#pragma once
// A small tmpfs mounted for one test, to be filled to its last page so every
// write on it fails with "No space left on device". Mounting needs root (CI
// runs the tests so); where it is not allowed, mounted() is false and
// skip_reason() says why. Files made before fill() stay readable.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "velmora/testing/temp_dir.hpp"

namespace velmora::testing {

class FullDisk {
 public:
  // On a folder of its own.
  FullDisk() : own_(std::make_unique<TempDir>()), path_(own_->path()) { mount(); }
  // On `at`, an empty folder that must exist (it stays when unmounted).
  explicit FullDisk(std::filesystem::path at) : path_(std::move(at)) { mount(); }
  ~FullDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& skip_reason() const { return reason_; }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  // Takes every free page with the file "filler"; true once a write failed
  // for want of space.
  bool fill() {
    const int fd = ::open((path_ / kFillerName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char page[4096] = {};
    ssize_t n;
    do n = ::write(fd, page, sizeof page);
    while (n > 0 || (n < 0 && errno == EINTR));
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }

  // Gives back `bytes` of the filler, so a write larger than that starts
  // and fails midway.
  bool make_room(size_t bytes) {
    const auto filler = path_ / kFillerName;
    std::error_code ec;
    const auto size = std::filesystem::file_size(filler, ec);
    if (ec || size < bytes) return false;
    std::filesystem::resize_file(filler, size - bytes, ec);
    return !ec;
  }

  // The names in the folder (below it when given), the filler left out.
  std::set<std::string> names(const std::filesystem::path& below = {}) const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_ / below))
      if (e.path().filename() != kFillerName) out.insert(e.path().filename().string());
    return out;
  }

  static constexpr const char* kFillerName = "filler";

 private:
  void mount() {
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) {
      reason_ = std::string("no small tmpfs for a full disk: mounting is not allowed here (") + std::strerror(errno) +
                ")";
      return;
    }
    mounted_ = true;
  }

  std::unique_ptr<TempDir> own_;  // unmounted before it is removed
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace velmora::testing
