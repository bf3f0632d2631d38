#pragma once
// One velmora_ui per support directory: the first instance holds an
// exclusive lock on instance.lock and listens on instance.sock; a later
// launch sends it "show\n", prints the "VELMORA_UI_URL <address>" line it
// answers and exits with 0.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "shell/modules.hpp"
#include "platform/shell.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::single_instance {

namespace fs = std::filesystem;

inline constexpr const char* kLockFileName = "instance.lock";
inline constexpr const char* kSocketFileName = "instance.sock";
inline constexpr std::string_view kShowRequest = "show\n";
inline constexpr const char* kGaveUpFormat = "instance accept 연속 실패로 show 감시를 멈춘다: {}";
inline constexpr const char* kRetryFormat = "instance accept 실패, {} 후 재시도: {}";
inline constexpr const char* kPathTooLongFormat =
    "지원 폴더 경로가 너무 깁니다: {} ({}바이트, Unix 소켓 경로는 {}바이트까지 가능합니다)";
inline constexpr const char* kLogTarget = "velmora_ui::single_instance";
// sun_path holds 108 bytes with the terminating NUL.
inline constexpr size_t kMaxSocketPathBytes = 107;
// Consecutive accept failures after which the watching stops; a want of
// descriptors or memory, which passes, never stops it.
inline constexpr int kMaxAcceptFailures = 8;
// The longest answer a later launch reads back.
inline constexpr size_t kMaxAnswerBytes = 4096;

// The wait after the `failures`-th consecutive accept failure (0-based):
// 100 ms doubled, at most five times.
std::chrono::milliseconds accept_backoff(int failures);
// A wait as written in the warning: "100ms", "1.6s".
std::string duration_text(std::chrono::milliseconds d);

// Registered by the first instance for the life of the process.
class InstanceGuard {
 public:
  InstanceGuard(fs::path socket_path, int lock_fd, int listen_fd, velmora::shell::App& app);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  const fs::path& socket_path() const { return socket_path_; }
  // Stops the listener, removes instance.sock and releases the lock.
  // Idempotent; instance.lock stays on disk.
  void release();

  struct Target;  // what the listener posts "show" to, cleared on release

 private:
  fs::path socket_path_;
  int lock_fd_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<Target> target_;
  std::thread listener_;
  bool released_ = false;
};

velmora::Result<Outcome> setup(velmora::shell::App& app);
// Releases the guard, if this process holds one; called before the app goes away.
void release(velmora::shell::App& app);

}  // namespace velmora_ui::single_instance
