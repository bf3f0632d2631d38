#include "velmora/leftovers.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace velmora::leftovers {
namespace {

// When this process started, near enough: what changed after it may be a
// live writer's, whatever else says so.
const std::chrono::system_clock::time_point g_started = file_clock_now();

std::chrono::system_clock::time_point changed_at(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_ctim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every path a running process has open, as far as this user may look:
// another user's processes cannot hold this user's private files.
std::vector<std::string> open_paths() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    if (!all_digits(process.path().filename().native())) continue;
    std::error_code fd_ec;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
      char target[PATH_MAX];
      const ssize_t n = ::readlink(fd.path().c_str(), target, sizeof target);
      if (n > 0 && target[0] == '/') out.emplace_back(target, size_t(n));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether `path`, or anything under it when it is a folder, is open. The
// paths below a folder sort together after its name and a separator (a
// sibling such as "<name>-x" may sort between the name and them).
bool held(const std::vector<std::string>& open, const std::string& path, bool folder) {
  if (std::binary_search(open.begin(), open.end(), path)) return true;
  if (!folder) return false;
  const std::string below = path + "/";
  auto at = std::lower_bound(open.begin(), open.end(), below);
  return at != open.end() && at->compare(0, below.size(), below) == 0;
}

}  // namespace

std::chrono::system_clock::time_point file_clock_now() {
  // The kernel stamps file times from its coarse clock, up to a tick behind
  // the precise one.
  timespec ts {};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &ts) != 0) return std::chrono::system_clock::now() - std::chrono::seconds(1);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool is_named_with_uuid(std::string_view name, std::string_view prefix, std::string_view suffix) {
  return name.size() == prefix.size() + 36 + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix) &&
         is_uuid_text(name.substr(prefix.size(), 36));
}

std::optional<pid_t> pid_named(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (!all_digits(digits) || digits[0] == '0') return std::nullopt;
  pid_t pid = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return pid;
}

bool is_staged_for(std::string_view name, std::string_view target) {
  return !target.empty() && name.size() == target.size() + 38 && name[0] == '.' &&
         name.substr(1, target.size()) == target && name[target.size() + 1] == '.' &&
         is_uuid_text(name.substr(target.size() + 2));
}

size_t remove_staged_beside(const fs::path& file, std::chrono::system_clock::time_point started) {
  const std::string name = file.filename().string();
  return remove_left(
      file.has_parent_path() ? file.parent_path() : fs::path("."),
      [&name](std::string_view entry) { return is_staged_for(entry, name) ? Kind::file : Kind::none; }, started);
}

std::chrono::system_clock::time_point process_started() { return g_started; }

std::vector<fs::path> package_folders(const fs::path& library) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(library, ec)) {
    struct stat st {};
    if (entry.path().filename().native().starts_with('.') || ::lstat(entry.path().c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
      continue;
    out.push_back(entry.path());
  }
  return out;
}

size_t remove_left_in_packages(const fs::path& library, const std::function<Kind(std::string_view name)>& kind_of,
                               std::chrono::system_clock::time_point started) {
  size_t removed = 0;
  for (const auto& package : package_folders(library)) removed += remove_left(package, kind_of, started);
  return removed;
}

size_t remove_left(const fs::path& folder_in, const std::function<Kind(std::string_view name)>& kind_of,
                   std::chrono::system_clock::time_point started) {
  struct Candidate {
    fs::path path;
    bool folder;
  };
  std::vector<Candidate> candidates;
  std::error_code ec;
  // Open files are named by their real paths.
  const fs::path folder = fs::canonical(folder_in, ec);
  if (ec) return 0;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const Kind kind = kind_of(entry.path().filename().native());
    if (kind == Kind::none) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    const bool is_folder = S_ISDIR(st.st_mode);
    if (kind == Kind::folder ? !is_folder : !S_ISREG(st.st_mode)) continue;
    if (changed_at(st) >= started) continue;
    candidates.push_back({entry.path(), is_folder});
  }
  if (candidates.empty()) return 0;
  // Looked at only when there is something to remove: a walk of every process.
  const std::vector<std::string> open = open_paths();
  size_t removed = 0;
  for (const auto& c : candidates) {
    if (held(open, c.path.native(), c.folder)) continue;
    std::error_code rm;
    if (c.folder) {
      if (fs::remove_all(c.path, rm) != static_cast<std::uintmax_t>(-1) && !rm) ++removed;
    } else if (::unlink(c.path.c_str()) == 0) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace velmora::leftovers
