#include "library/package_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "velmora/atomic_file.hpp"
#include "velmora/os_error.hpp"
#include "velmora/own_folder.hpp"
#include "velmora/utf8.hpp"
#include "velmora/uuid.hpp"

namespace velmora_ui::files {

namespace fs = std::filesystem;

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

velmora::Status make_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0) return velmora::fail(velmora::last_os_error());
  return {};
}

velmora::Status make_dirs(const fs::path& dir) { return velmora::atomic_file::make_private_folders(dir); }

velmora::Status write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return velmora::fail(velmora::last_os_error());
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

velmora::Status write_plain(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return velmora::fail(velmora::last_os_error());
  if (auto s = write_fd(fd, bytes); !s) {
    ::close(fd);
    return s;
  }
  if (::close(fd) != 0) return velmora::fail(velmora::last_os_error());
  return {};
}

namespace {

// Reads to the end into `out`, through `room(at, count)`, which makes room
// for `count` more bytes at `at` and hands back where they go, and
// `keep(size)`, which keeps the first `size`. A regular file is read
// straight into place, one byte past its size to see it end; anything else
// in pieces.
template <class Bytes, class Room, class Keep>
velmora::Result<Bytes> read_to_end(int fd, size_t limit, Bytes out, Room&& room, Keep&& keep) {
  size_t chunk = 65536;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    chunk = std::min(static_cast<size_t>(st.st_size), limit) + 1;
  size_t at = 0;
  for (;;) {
    char* into = room(out, at, chunk);
    const ssize_t n = ::read(fd, into, chunk);
    if (n < 0) {
      const int error = errno;
      keep(out, at);
      if (error == EINTR) continue;
      return velmora::fail(velmora::os_error_text(error));
    }
    at += static_cast<size_t>(n);
    keep(out, at);
    if (n == 0) return out;
    if (at > limit) return velmora::fail(velmora::os_error_text(EFBIG));
    chunk = 65536;
  }
}

}  // namespace

velmora::Result<std::string> read_fd(int fd, size_t limit) {
  // The string's room is left unwritten until read() fills it.
  char* room = nullptr;
  return read_to_end(
      fd, limit, std::string(),
      [&](std::string& out, size_t at, size_t count) {
        out.resize_and_overwrite(at + count, [&](char* d, size_t size) {
          room = d + at;
          return size;
        });
        return room;
      },
      [](std::string& out, size_t size) { out.resize(size); });
}

velmora::Result<std::vector<uint8_t>> read_fd_bytes(int fd, size_t limit) {
  return read_to_end(
      fd, limit, std::vector<uint8_t>(),
      [](std::vector<uint8_t>& out, size_t at, size_t count) {
        out.resize(at + count);
        return reinterpret_cast<char*>(out.data() + at);
      },
      [](std::vector<uint8_t>& out, size_t size) { out.resize(size); });
}

velmora::Result<std::string> read_config_file(const fs::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return velmora::fail(velmora::last_os_error());
  struct stat st {};
  int refusal = 0;
  if (::fstat(file.fd, &st) != 0) refusal = errno;
  else if (S_ISDIR(st.st_mode)) refusal = EISDIR;
  else if (!S_ISREG(st.st_mode)) refusal = EINVAL;
  else if (size_t(st.st_size) > kMaxConfigFileBytes) refusal = EFBIG;
  if (refusal) return velmora::fail(velmora::os_error_text(refusal));
  return read_fd(file.fd, kMaxConfigFileBytes);
}

velmora::Result<std::optional<std::string>> read_config_file_if_present(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec) && !ec) return std::nullopt;
  auto text = read_config_file(path);
  if (!text) return velmora::fail(text.error());
  return std::move(*text);
}

velmora::Result<std::string> read_all(const fs::path& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return velmora::fail(velmora::last_os_error());
  auto out = read_fd(fd, limit);
  ::close(fd);
  return out;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing "/"
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

velmora::Status copy_over(const fs::path& from, const fs::path& to) {
  ::unlink(to.c_str());
  return velmora::atomic_file::copy_new_file(from, to);
}

std::string path_text(const fs::path& path) { return velmora::utf8::lossy(path.native()); }

std::string staging_name(std::string_view prefix) { return std::string(prefix) + velmora::uuid_v4(); }

}  // namespace velmora_ui::files
