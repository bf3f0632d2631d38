#include "core/resource_safety.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/utf8.hpp"

namespace velmora::share::ResourceSafety {
namespace {

const RE2& serialPattern() {
  static const RE2 re("^[A-Za-z0-9_.:-]+$");
  return re;
}

const RE2& remotePattern() {
  static const RE2 re("^/data/local/tmp/velmora-share-[0-9a-f]{64}\\.apk$");
  return re;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  bool inField = false;
  while (i < line.size()) {
    const size_t at = i;
    const bool space = utf8::is_space(utf8::next(line, &i));
    if (space && inField) out.push_back(line.substr(start, at - start));
    if (!space && !inField) start = at;
    inField = !space;
  }
  if (inField) out.push_back(line.substr(start));
  return out;
}

// The whole file, read without following a symbolic link.
std::expected<std::string, ShareError> readPackage(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(ShareError::invalidResource);
  if (st.st_size < static_cast<off_t>(kMinApkBytes) || st.st_size > static_cast<off_t>(kMaxApkBytes))
    return std::unexpected(ShareError::invalidResource);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(ShareError::invalidResource);
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || bytes.size() + static_cast<size_t>(n) > kMaxApkBytes) {
      ::close(fd);
      return std::unexpected(ShareError::invalidResource);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return fmt::format("{:02x}", fmt::join(digest, digest + length, ""));
}

std::expected<void, ShareError> serial(std::string_view s) {
  if (s.empty() || s.size() > kMaxSerialBytes || s.front() == '-' ||
      !RE2::FullMatch(re2::StringPiece(s.data(), s.size()), serialPattern()))
    return std::unexpected(ShareError::invalidSerial);
  return {};
}

std::vector<DeviceChoice> devices(std::string_view output) {
  std::vector<DeviceChoice> out;
  size_t taken = 0;
  bool heading = true;
  size_t start = 0;
  while (start <= output.size() && taken < kMaxDeviceLines) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (heading) {
      heading = false;
      continue;
    }
    ++taken;
    const auto f = fields(line);
    if (f.size() < 2 || !serial(f[0])) continue;
    if (f[1] != "device" && f[1] != "offline" && f[1] != "unauthorized") continue;
    out.push_back({std::string(f[0]), std::string(f[1])});
  }
  return out;
}

std::expected<Apk, ShareError> apk(const std::string& path) {
  if (!path.starts_with("/") || !path.ends_with(".apk")) return std::unexpected(ShareError::invalidResource);
  auto bytes = readPackage(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() < kMinApkBytes || bytes->compare(0, 4, "PK\x03\x04", 4) != 0)
    return std::unexpected(ShareError::invalidResource);
  Apk a;
  a.hash = sha256Hex(*bytes);
  a.remote = std::string(kRemotePrefix) + a.hash + ".apk";
  return a;
}

std::expected<std::vector<std::string>, ShareError> launchArguments(std::string_view s, std::string_view remote) {
  if (auto ok = serial(s); !ok) return std::unexpected(ok.error());
  if (!RE2::FullMatch(re2::StringPiece(remote.data(), remote.size()), remotePattern()))
    return std::unexpected(ShareError::invalidResource);
  return std::vector<std::string>{"-s",  std::string(s), "shell",       "-T",
                                  "app_process", "-cp", std::string(remote), "/",
                                  kHelperClass,  "--keyboard-backend=uhid", "--pointer-backend=input-manager"};
}

}  // namespace velmora::share::ResourceSafety
