#include "velmora/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "velmora/end_signals.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"
#include "velmora/own_folder.hpp"
#include "velmora/utf8.hpp"
#include "velmora/uuid.hpp"

namespace fs = std::filesystem;

namespace velmora::atomic_file {
namespace {

// A trailing separator names the same entry ("a/b/" is "a/b").
fs::path without_trailing_separator(const fs::path& p) {
  std::string s = p.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

Status write_all(int fd, std::string_view bytes, bool sync) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (sync && ::fsync(fd) != 0) return fail(last_os_error());
  return {};
}

Result<fs::path> stage(const fs::path& target_in, std::string_view bytes, bool sync) {
  const fs::path target = without_trailing_separator(target_in);
  fs::path parent = target.parent_path();
  if (target.empty() || (parent.empty() && target.has_root_path()) || target == target.root_path())
    return fail(kNoParentText);
  // A bare file name lives in the current folder.
  const fs::path folder = parent.empty() ? fs::path(".") : parent;

  if (auto made = make_private_folders(folder); !made) return std::unexpected(made.error());

  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return fail(kNoFileNameText);

  const fs::path temp =
      (parent.empty() ? fs::path() : parent) / ("." + utf8::lossy(name.native()) + "." + uuid_v4());
  // A signal that ends the process while the file is written removes it.
  const int fd = end_signals::open_removed_at_end(temp.native(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_os_error());
  Status written = write_all(fd, bytes, sync);
  if (::close(fd) != 0 && written) written = fail(last_os_error());
  if (!written) {
    ::unlink(temp.c_str());
    end_signals::keep_at_end(temp.native());
    return std::unexpected(written.error());
  }
  return temp;
}

Status replace(const fs::path& target, std::string_view bytes, bool sync) {
  auto temp = stage(target, bytes, sync);
  if (!temp) return std::unexpected(temp.error());
  const bool renamed = ::rename(temp->c_str(), without_trailing_separator(target).c_str()) == 0;
  std::string err = renamed ? std::string() : last_os_error();
  if (!renamed) ::unlink(temp->c_str());
  end_signals::keep_at_end(temp->native());
  if (!renamed) return fail(std::move(err));
  return {};
}

}  // namespace

Result<fs::path> stage_temporary(const fs::path& target, std::string_view bytes) {
  auto temp = stage(target, bytes, true);
  if (temp) end_signals::keep_at_end(temp->native());  // the caller's from here on
  return temp;
}

Status write_bytes(const fs::path& target, std::string_view bytes) { return replace(target, bytes, true); }

Status write_bytes_unsynced(const fs::path& target, std::string_view bytes) { return replace(target, bytes, false); }

fs::path damaged_copy_name(const fs::path& target, unsigned number) {
  std::string name = target.filename().native() + kDamagedSuffix;
  if (number > 0) name += "." + std::to_string(number);
  return target.parent_path() / name;
}

Status keep_damaged(const fs::path& target_in) {
  const fs::path target = without_trailing_separator(target_in);
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(last_os_error());
  }
  const fs::path first = damaged_copy_name(target, 0);
  // The copy is made complete under a name of its own first, then given the
  // first free kept name by a link, which never replaces what is there.
  const fs::path temp = target.parent_path() / ("." + first.filename().native() + "." + uuid_v4());
  if (::link(target.c_str(), temp.c_str()) != 0)
    if (auto copied = copy_new_file(target, temp); !copied) return copied;
  for (unsigned number = 0;; ++number) {
    const fs::path kept = damaged_copy_name(target, number);
    if (::link(temp.c_str(), kept.c_str()) == 0) {
      ::unlink(temp.c_str());
      log::warn(kLogTarget, fmt::format(fmt::runtime(kKeptDamagedFormat), target.native(), kept.native()));
      return {};
    }
    if (errno != EEXIST) {
      std::string err = last_os_error();
      ::unlink(temp.c_str());
      return fail(std::move(err));
    }
    // Kept already under this name (a save that failed after keeping it,
    // tried again, or another keeper of the same file): nothing more to keep.
    struct stat old {};
    if (::lstat(kept.c_str(), &old) == 0 && old.st_dev == st.st_dev && old.st_ino == st.st_ino) {
      ::unlink(temp.c_str());
      return {};
    }
  }
}

Status copy_new_file(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return fail(last_os_error());
  struct stat st {};
  const bool stated = ::fstat(in, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    std::string err = stated ? os_error_text(EINVAL) : last_os_error();
    ::close(in);
    return fail(std::move(err));
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    std::string err = last_os_error();
    ::close(in);
    return fail(std::move(err));
  }
  // copy_file_range where the kernel can; plain reads and writes where it
  // cannot for these two files. A short write is followed by another, so
  // the error that stopped it is the one reported.
  bool in_kernel = true;
  std::string failure;
  std::string buf;
  while (true) {
    ssize_t n;
    if (in_kernel) {
      n = ::copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        in_kernel = false;
        continue;
      }
    } else {
      if (buf.empty()) buf.resize(1u << 20);
      n = ::read(in, buf.data(), buf.size());
      if (n > 0) {
        if (Status written = write_all(out, std::string_view(buf.data(), static_cast<size_t>(n)), false); !written) {
          failure = written.error();
          break;
        }
        continue;
      }
    }
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    if (n < 0) failure = last_os_error();
    break;
  }
  ::close(in);
  if (::close(out) != 0 && failure.empty()) failure = last_os_error();
  if (!failure.empty()) {
    ::unlink(to.c_str());
    return fail(std::move(failure));
  }
  return {};
}

Status write_json(const fs::path& target, const json::Value& value) {
  return write_bytes(target, json::write(value, {.pretty = true}));
}

Result<std::string> read_text(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(last_os_error());
  if (!S_ISREG(st.st_mode)) return fail(kNotRegularText);
  if (static_cast<uint64_t>(st.st_size) > kMaxReadBytes) return fail(kTooLargeText);

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(last_os_error());
  std::string text;
  char buf[16384];
  // Bounded even if the file grows after the size check.
  while (text.size() <= kMaxReadBytes) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = last_os_error();
      ::close(fd);
      return fail(std::move(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (text.size() > kMaxReadBytes) return fail(kTooLargeText);
  if (!utf8::valid(text)) return fail(kNotUtf8Text);
  return text;
}

Result<std::string> read_text_or_empty(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::string();
  return read_text(path);
}

}  // namespace velmora::atomic_file
