#include "sys/accessibility.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/desktop.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::sys::accessibility {

namespace {
constexpr std::string_view kTarget = "quarn_wm::sys::accessibility";
constexpr auto kPollInterval = std::chrono::milliseconds(250);
constexpr int64_t kGiveUpAfterSeconds = 29;  // whole seconds elapsed must exceed this
}  // namespace

bool ax_is_trusted() { return velmora::platform::SimDesktop::shared().axIsProcessTrusted(false); }

void ensure_accessibility_permission() { ensure_accessibility_permission(PermissionWait{}); }

void ensure_accessibility_permission(const PermissionWait& wait) {
  if (ax_is_trusted()) return;
  velmora::log::info(kTarget, kPromptingMessage);
  (void)velmora::platform::SimDesktop::shared().axIsProcessTrusted(true);
  const auto started = wait.clock.monotonic();
  while (true) {
    if (ax_is_trusted()) {
      velmora::log::info(kTarget, kGrantedMessage);
      return;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(wait.clock.monotonic() - started).count();
    if (elapsed > kGiveUpAfterSeconds) {
      if (wait.print_line) {
        wait.print_line(kStillMissingMessage);
      } else {
        std::fwrite(kStillMissingMessage.data(), 1, kStillMissingMessage.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      }
      if (wait.exit)
        wait.exit(1);
      else
        std::exit(1);
      return;
    }
    if (wait.sleep)
      wait.sleep(kPollInterval);
    else
      std::this_thread::sleep_for(kPollInterval);  // resumes after a signal with the time left
  }
}

}  // namespace quarn_wm::sys::accessibility
