#include "keyboard/keymap_checks.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "helpers/bounded_read.hpp"
#include "velmora/json.hpp"
#include "velmora/os_error.hpp"
#include "velmora/process.hpp"

namespace velmora_ui::keyboard {

namespace json = velmora::json;

namespace {

// The one result of a check's output reader.
struct OutputSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<velmora::Result<std::string>> result;
};

void read_output(int fd, std::shared_ptr<OutputSlot> slot) {
  velmora::Result<std::string> result = read_bounded(fd, kMaxCheckOutputBytes);
  if (result && result->size() > kMaxCheckOutputBytes) result = velmora::fail(kCheckOutputTooLargeText);
  ::close(fd);
  std::lock_guard<std::mutex> hold(slot->mu);
  slot->result = std::move(result);
  slot->cv.notify_all();
}

}  // namespace

std::chrono::milliseconds check_time_limit() {
  const std::chrono::milliseconds limit = kCheckTimeLimit;
  const char* text = std::getenv(kCheckTimeLimitEnv);
  if (!text || !*text) return limit;
  char* end = nullptr;
  errno = 0;
  const long long ms = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || ms <= limit.count()) return limit;
  return std::chrono::milliseconds(ms);
}

velmora::Status check_edit(std::string_view current, std::string_view expected, size_t new_length) {
  if (new_length > kMaxKeymapBytes) return velmora::fail(kKeymapTooLargeText);
  if (current != expected) return velmora::fail(kKeymapChangedText);
  return {};
}

velmora::Status validate_candidate(const std::filesystem::path& program, const std::filesystem::path& candidate,
                                   std::chrono::milliseconds limit) {
  velmora::SpawnOptions o;
  o.program = program.string();
  o.args = {"--check-config", candidate.string()};
  o.stdin_mode = velmora::Stdio::Null;
  o.stdout_mode = velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Null;
  auto start = std::chrono::steady_clock::now();
  auto child = velmora::spawn(o);
  if (!child) return velmora::fail(child.error());
  auto kill_and_wait = [&] {
    (void)child->send_signal(SIGKILL);
    (void)child->wait();
  };
  int out = child->stdout_fd() < 0 ? -1 : ::fcntl(child->stdout_fd(), F_DUPFD_CLOEXEC, 0);
  if (out < 0) {
    kill_and_wait();
    return velmora::fail(kCheckNoOutputText);
  }
  auto slot = std::make_shared<OutputSlot>();
  std::thread(read_output, out, slot).detach();
  auto deadline = start + limit;
  velmora::Status verdict;
  for (;;) {
    if (auto exited = child->try_wait()) {
      std::unique_lock<std::mutex> hold(slot->mu);
      if (!slot->cv.wait_until(hold, deadline, [&] { return slot->result.has_value(); })) {
        verdict = velmora::fail(kCheckOutputLateText);
      } else if (!*slot->result) {
        verdict = velmora::fail(slot->result->error());
      } else {
        auto report = json::parse(**slot->result);
        if (!report) {
          verdict = velmora::fail(kCheckBadReportText);
        } else {
          const json::Value* valid = report->is_object() ? report->find("config_valid") : nullptr;
          if (!(valid && valid->is_bool() && valid->as_bool() && exited->success()))
            verdict = velmora::fail(fmt::format(kCheckInvalidFormat, json::write(*report)));
        }
      }
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      verdict = velmora::fail(kCheckTimedOutText);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!verdict) kill_and_wait();
  else (void)child->wait();
  return verdict;
}

}  // namespace velmora_ui::keyboard
