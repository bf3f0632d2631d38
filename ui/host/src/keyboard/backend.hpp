#pragma once
// The keyboard remapper VelmoraInput as a backend child: one JSON request
// line on its standard input, one reply line back on its standard output.
// `Backend` starts the child, sends one request at a time and waits for the
// reply with the same number, restarts a lost, silent, confused or stalled
// child once per request (putting remapping back on when it was on), and asks
// the child to quit when it is dropped. Used by one thread at a time (the
// keyboard controller's owner, under its lock).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "keyboard/activation_guard.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::keyboard {

inline constexpr const char* kQuarnServiceName = "dev.brackmoor.velmora.quarn";
inline constexpr const char* kStatusDirVariable = "VELMORA_KEYBOARD_STATUS_DIR";
inline constexpr size_t kMaxReplyLineBytes = 262144;
inline constexpr double kStalledLoopMs = 15000.0;
// The child's log lines in velmora_ui's log: their target, the prefix that
// names the child in the record, and the longest line kept whole.
inline constexpr const char* kChildLogTarget = "velmora_ui::keyboard";
inline constexpr const char* kChildLogPrefix = "VelmoraInput: ";
inline constexpr size_t kMaxLogLineBytes = 16384;

inline constexpr const char* kSpawnFailedFormat = "입력 서비스 실행 실패: {}";
inline constexpr const char* kNoInputPipeText = "서비스 입력 연결 실패";
inline constexpr const char* kNoOutputPipeText = "서비스 출력 연결 실패";
inline constexpr const char* kUnreadableReplyText = "서비스 응답을 읽을 수 없습니다";
inline constexpr const char* kShareSuspendedText = "입력 공유를 중지한 뒤 키보드를 활성화하세요";
inline constexpr const char* kNoChildInputText = "입력 서비스 입력 연결 실패";
inline constexpr const char* kWaitFailedFormat = "입력 서비스 응답 대기 실패: {}";
inline constexpr const char* kTimedOutReason = "timed out waiting on channel";
inline constexpr const char* kReaderGoneReason = "channel is empty and sending half is closed";
inline constexpr const char* kIdMismatchText = "입력 서비스 응답 번호 불일치";
inline constexpr const char* kBadReplyText = "입력 서비스 응답 형식 오류";
inline constexpr const char* kStalledText = "입력 처리 루프가 응답하지 않아 다시 시작합니다";

class ReplyQueue;

class Backend {
 public:
  using Recorder = std::function<void(std::string_view event)>;

  // No child yet; the lifecycle events go to `record` (the journal by default).
  Backend(std::filesystem::path program, std::filesystem::path config, Recorder record = {});
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Starts a new child and makes it the current one.
  velmora::Status spawn();
  // One command, recovering once from a lost or stalled child. A reply with
  // ok false is still a reply.
  velmora::Result<velmora::json::Value> request(std::string_view command,
                                                const std::optional<std::string>& path = std::nullopt);
  // One exchange, no recovery.
  velmora::Result<velmora::json::Value> request_once(std::string_view command,
                                                     const std::optional<std::string>& path = std::nullopt);
  // Turns remapping back on in a new child when it was on before.
  void restore_last_enabled();
  // Ends the current child.
  void reap();

  bool has_child() const { return child_.has_value(); }
  pid_t child_pid() const { return child_ ? child_->pid() : -1; }

  std::optional<ActivationGuard> guard;
  std::chrono::nanoseconds request_timeout = std::chrono::seconds(15);
  uint64_t request_id = 0;
  bool share_suspended = false;
  std::optional<bool> last_enabled;

 private:
  void note_enabled(const velmora::json::Value& reply);
  std::optional<std::string> blocked() const;

  std::filesystem::path program_, config_;
  Recorder record_;
  std::optional<velmora::Child> child_;
  std::shared_ptr<ReplyQueue> replies_;
};

// The `enabled` bool inside a reply's `status`, when it is one.
std::optional<bool> reply_enabled(const velmora::json::Value& reply);
// Whether the value is the JSON value true.
bool is_true(const velmora::json::Value* v);

}  // namespace velmora_ui::keyboard
