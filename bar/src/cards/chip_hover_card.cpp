#include "cards/chip_hover_card.hpp"

#include <fmt/format.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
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
  if (std::FILE* f = std::fopen(kPath, "a")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

}  // namespace velmora::bar::HoverDebugLog
