#include "cards/chip_hover_card.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>

#include "platform/ui/settings.hpp"

namespace velmora::bar::HoverDebugLog {

namespace {
// 1 January 2001 in seconds of the Unix epoch.
constexpr double kReferenceDate = 978307200;
}  // namespace

bool enabled() {
  static const bool on = ui::UserDefaults::standard().boolForKey(kEnabledKey);
  return on;
}

void write(std::string_view message) {
  if (!enabled()) return;
  double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  bool mainThread = ::syscall(SYS_gettid) == ::getpid();
  std::string line = fmt::format("{:.3f} [{}] {}\n", std::fmod(now - kReferenceDate, 1000.0),
                                 mainThread ? "main" : "bg", message);
  appendLine(kPath, line);
}

bool appendLine(const char* path, std::string_view line) {
  // The trace lives in the shared temporary folder: never follow a link
  // someone else put there, and keep the file to ourselves.
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A file another user made there first is theirs to read: leave it alone.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return false;
  }
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return ok;
}

}  // namespace velmora::bar::HoverDebugLog
