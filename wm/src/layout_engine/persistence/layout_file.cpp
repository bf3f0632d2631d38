#include "layout_engine/persistence/layout_file.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/config_paths.hpp"
#include "velmora/leftovers.hpp"
#include "velmora/own_folder.hpp"
#include "velmora/os_error.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::layout::persistence {
namespace {

constexpr const char* kNotUtf8Text = "stream did not contain valid UTF-8";

// One counter for every save of the process, so two saves never pick the
// same temporary name; exclusive creation guards against other processes.
std::atomic<std::uint64_t> g_attempts{0};

int retry_fsync(int fd) {
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  return rc;
}

velmora::Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return velmora::fail(velmora::last_os_error());
    }
    if (n == 0) return velmora::fail(kWriteWholeBufferText);
    text.remove_prefix(std::size_t(n));
  }
  return {};
}

velmora::Status sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return velmora::fail(velmora::last_os_error());
  const int rc = retry_fsync(fd);
  const std::string error = rc != 0 ? velmora::last_os_error() : std::string();
  ::close(fd);
  if (rc != 0) return velmora::fail(error);
  return {};
}

struct LegacyPrefix {
  std::string_view old_prefix;
  std::string_view new_prefix;
};
constexpr std::array<LegacyPrefix, 5> kLegacyPrefixes{{
    {"(kind:\"traditional\",", "traditional(("},
    {"(kind:\"bsp\",", "bsp(("},
    {"(kind:\"master_stack\",", "master_stack(("},
    {"(kind:\"scrolling\",", "scrolling(("},
    {"(kind:\"stack\",", "stack(("},
}};

// The parenthesis that closes the one at `open`, counting outside strings.
std::optional<std::size_t> closing_parenthesis(std::string_view text, std::size_t open) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 1) return i;
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path temporary_layout_path(const std::filesystem::path& target, long pid, std::uint64_t attempt) {
  const std::string name = velmora::utf8::lossy(target.filename().string());
  const std::size_t dot = name.rfind('.');
  std::string temp;
  if (dot == std::string::npos || dot == 0)
    temp = fmt::format("{}.{}.{}.tmp", name, pid, attempt);
  else
    temp = fmt::format("{}.{}.{}.{}.tmp", name.substr(0, dot), name.substr(dot + 1), pid, attempt);
  return target.parent_path() / temp;
}

std::optional<long> temporary_layout_pid(std::string_view name, const std::filesystem::path& target) {
  // The stem, a dot and the extension are the file's own name again, so
  // every temporary is that name, ".PID.N" and ".tmp".
  const std::string prefix = velmora::utf8::lossy(target.filename().string()) + ".";
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() <= prefix.size() + kSuffix.size() || !name.starts_with(prefix) || !name.ends_with(kSuffix))
    return std::nullopt;
  const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
  const std::size_t dot = middle.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view attempt = middle.substr(dot + 1);
  if (attempt.empty() || !std::all_of(attempt.begin(), attempt.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  auto pid = velmora::leftovers::pid_named(middle.substr(0, dot), "", "");
  if (!pid) return std::nullopt;
  return long(*pid);
}

std::uint64_t next_save_attempt() { return g_attempts.load(); }

velmora::Status write_layout_text(const std::filesystem::path& target, std::string_view text) {
  const std::filesystem::path folder = target.parent_path();
  if (!folder.empty()) {
    // The data folder (or the support folder it lies in) is this program's
    // own: a link in it that leads elsewhere is not written through.
    auto data = config::data_dir();
    const auto owner = velmora::atomic_file::owner_of(folder, data ? *data : std::filesystem::path());
    if (auto made = velmora::atomic_file::make_private_folders(folder, owner); !made) return made;
  }

  std::filesystem::path temp;
  int fd = -1;
  for (;;) {
    temp = temporary_layout_path(target, long(::getpid()), g_attempts.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    if (errno != EEXIST) return velmora::fail(velmora::last_os_error());
  }

  auto abandon = [&](std::string error) -> velmora::Status {
    if (fd >= 0) ::close(fd);
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return velmora::fail(std::move(error));
  };

  if (auto written = write_all(fd, text); !written) return abandon(written.error());
  if (retry_fsync(fd) != 0) return abandon(velmora::last_os_error());
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon(velmora::last_os_error());
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(velmora::last_os_error());
  // The new file is in place; a failed folder sync is still reported.
  if (!folder.empty()) return sync_folder(folder);
  return {};
}

std::optional<std::string> migrate_legacy_layout_text(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  bool changed = false;
  for (;;) {
    std::size_t found = std::string_view::npos;
    const LegacyPrefix* prefix = nullptr;
    for (const LegacyPrefix& p : kLegacyPrefixes) {
      const std::size_t at = text.find(p.old_prefix, pos);
      if (at < found) found = at, prefix = &p;
    }
    if (!prefix) break;
    const std::optional<std::size_t> close = closing_parenthesis(text, found);
    if (!close) return std::nullopt;
    out.append(text.substr(pos, found - pos));
    out.append(prefix->new_prefix);
    const std::size_t body = found + prefix->old_prefix.size();
    out.append(text.substr(body, *close - body));
    out.append("))");
    pos = *close + 1;
    changed = true;
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(pos));
  return out;
}

velmora::Result<PersistedLayout> read_persisted_layout(std::string_view text) {
  auto parsed = parse_persisted_layout(text);
  if (!parsed) {
    const std::optional<std::string> migrated = migrate_legacy_layout_text(text);
    if (!migrated) return velmora::fail(parsed.error().text());
    auto again = parse_persisted_layout(*migrated);
    if (!again) return velmora::fail(fmt::format(kMigrationFailedText, parsed.error().text(), again.error().text()));
    parsed = std::move(again);
  }
  if (parsed->schema_version > kSchemaVersion)
    return velmora::fail(fmt::format(kSchemaTooNewText, parsed->schema_version, kSchemaVersion));
  return std::move(*parsed);
}

velmora::Result<std::pair<LayoutEngine, std::uint32_t>> read_layout_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return velmora::fail(velmora::last_os_error());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return velmora::fail(velmora::last_os_error());
  if (!velmora::utf8::valid(text)) return velmora::fail(kNotUtf8Text);
  return read_layout_text(text);
}

}  // namespace quarn_wm::layout::persistence
