#include "sharing/input_sharing_resources.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <span>
#include <vector>

#include "imports/downloads.hpp"
#include "platform/desktop.hpp"
#include "sharing/input_sharing_protocol.hpp"
#include "velmora/outside.hpp"
#include "velmora/utf8.hpp"

namespace fs = std::filesystem;
using velmora::fail;
using velmora::Result;

namespace velmora_ui::input_sharing {

namespace {

// At most `limit` bytes of a file opened without following a final link;
// none on a read error.
std::optional<std::string> read_up_to(const fs::path& path, uint64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  std::vector<char> buf(65536);
  bool ok = true;
  while (bytes.size() < limit) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), limit - bytes.size()));
    const ssize_t n = ::read(fd, buf.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes.append(buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

bool lower_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The digest fields of the lines "<digest> <package name>".
std::vector<std::string_view> package_digests(std::string_view text) {
  std::vector<std::string_view> found;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto f = fields_of(line);
    if (f.size() == 2 && f[1] == kHelperApkName) found.push_back(f[0]);
  }
  return found;
}

}  // namespace

Resources Resources::in(const fs::path& folder) {
  return Resources{folder / kServiceName, folder / kHelperApkName, folder / kChecksumsName};
}

Result<struct stat> regular(const fs::path& path, uint64_t limit) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit)
    return fail(words::kInvalidResource);
  return st;
}

Result<fs::path> executable(const fs::path& path) {
  if (!path.is_absolute()) return fail(words::kAdbMissing);
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(words::kAdbMissing);
  struct stat st{};
  if (::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
    return fail(words::kAdbMissing);
  return canonical;
}

velmora::Status Resources::validate_executable() const {
  if (auto r = regular(service, kMaxServiceBytes); !r) return fail(r.error());
  if (!executable(service)) return fail(words::kInvalidResource);
  return {};
}

velmora::Status Resources::validate_apk() const {
  auto apk_stat = regular(apk, kMaxApkBytes);
  if (!apk_stat) return fail(apk_stat.error());
  if (auto r = regular(checksums, kMaxChecksumsBytes); !r) return fail(r.error());
  auto package = read_up_to(apk, kMaxApkBytes + 1);
  if (!package) return fail(words::kInvalidResource);
  if (package->size() > kMaxApkBytes || apk_stat->st_size < 4 || package->size() < 4 ||
      package->compare(0, 4, "PK\x03\x04", 4) != 0)
    return fail(words::kInvalidResource);
  auto list = read_up_to(checksums, kMaxChecksumsBytes + 1);
  if (!list || list->size() > kMaxChecksumsBytes || !velmora::utf8::valid(*list)) return fail(words::kInvalidResource);
  const auto digests = package_digests(*list);
  if (digests.size() != 1 || !lower_hex_digest(digests[0])) return fail(words::kInvalidResource);
  if (velmora_ui::sha256_hex(*package) != digests[0]) return fail(words::kHashMismatch);
  return {};
}

Result<fs::path> resolve_adb(const std::optional<std::string>& configured) {
  static const fs::path kSystemAdbs[] = {"/opt/homebrew/bin/adb", "/usr/local/bin/adb", "/usr/bin/adb"};
  return resolve_adb(configured, kSystemAdbs);
}

Result<fs::path> resolve_adb(const std::optional<std::string>& configured, std::span<const fs::path> system_adbs) {
  if (configured) return executable(*configured);
  std::vector<fs::path> candidates(system_adbs.begin(), system_adbs.end());
  for (const char* variable : {"ANDROID_HOME", "ANDROID_SDK_ROOT"})
    if (const char* folder = std::getenv(variable)) candidates.push_back(fs::path(folder) / "platform-tools/adb");
  if (const char* home = std::getenv("HOME")) candidates.push_back(fs::path(home) / "Library/Android/sdk/platform-tools/adb");
  // Through the outside-program runner, so a test's fake adb stands in for
  // every candidate.
  for (const fs::path& candidate : candidates) {
    auto found = velmora::outside::locate(velmora::outside::Program{"adb", {candidate}, std::nullopt});
    if (!found) continue;
    if (auto path = executable(*found)) return path;
  }
  return fail(words::kAdbMissing);
}

bool supported_version(std::string_view version) {
  std::string_view major = version.substr(0, version.find('.'));
  if (!major.empty() && major.front() == '+') major.remove_prefix(1);
  if (major.empty() || major.size() > 10) return false;
  uint64_t n = 0;
  for (char c : major) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n <= 0xFFFFFFFFu && n >= kFirstSupportedMajor;
}

bool supported() {
  // The simulated desktop's system version stands in for the product version.
  const int major = velmora::platform::SimDesktop::shared().processInfoOsMajorVersion();
  return supported_version(std::to_string(major));
}

}  // namespace velmora_ui::input_sharing
