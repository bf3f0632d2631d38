#include "keyboard/activation_guard.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "velmora/json.hpp"
#include "velmora/utf8.hpp"

namespace velmora_ui::keyboard {

namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

std::optional<int64_t> status_pid(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || uint64_t(st.st_size) > kMaxStatusBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buf[8192];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, size_t(in.gcount()));
    if (text.size() > kMaxStatusBytes) return std::nullopt;  // grew while read
  }
  if (in.bad()) return std::nullopt;
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const json::Value* enabled = doc->find("enabled");
  if (!enabled || !enabled->is_bool() || !enabled->as_bool()) return std::nullopt;
  const json::Value* pid = doc->find("pid");
  int64_t n = 0;
  if (!pid || !pid->is_integer() || !pid->get_i64(&n) || n < 1 || n > 2147483647) return std::nullopt;
  return n;
}

}  // namespace

ActivationGuard ActivationGuard::for_home(const fs::path& home) {
  ActivationGuard g;
  g.status_path = home / kStandaloneStatusFolder / kBackendStatusFile;
  return g;
}

std::optional<std::string> process_executable(long pid) {
  char buf[4096] = {};
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  std::string bytes(buf, size_t(n));
  if (auto nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
  if (bytes.empty()) return std::nullopt;
  return velmora::utf8::lossy(bytes);
}

std::optional<std::string> ActivationGuard::blocked_reason() const {
  auto pid = status_pid(status_path);
  if (!pid) return std::nullopt;
  if (::kill(pid_t(*pid), 0) != 0) {
    // A process of another user (EPERM) is never this user's remapper: a
    // stale status file whose pid was reused must not block for good.
    return std::nullopt;
  }
  auto exe = process_executable(long(*pid));
  if (!exe) {
    // Our own process whose path cannot be read still blocks; one that
    // belongs to someone else does not.
    struct stat st{};
    std::string proc = "/proc/" + std::to_string(*pid);
    if (::stat(proc.c_str(), &st) == 0 && st.st_uid != ::getuid()) return std::nullopt;
    return std::string(kStandaloneBlockedText);
  }
  fs::path running = canonical_or_same(fs::path(*exe));
  if (running == canonical_or_same(standalone_backend) || running.filename() == kStandaloneBackendName)
    return std::string(kStandaloneBlockedText);
  return std::nullopt;
}

}  // namespace velmora_ui::keyboard
