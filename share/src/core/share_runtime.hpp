#pragma once
// The one owner of VelmoraShare's sharing session. It keeps the status that
// every record carries, answers each command with exactly one reply, prepares
// an Android device and brings sharing live, asks velmora_ui for ownership of
// the input and announces every change as a record. Everything runs on the
// main loop's thread; callbacks from other threads hop there first.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bridge/adb_runner.hpp"
#include "bridge/session_connection.hpp"
#include "core/ownership_coordinator.hpp"
#include "core/share_command.hpp"
#include "core/share_control.hpp"
#include "core/share_record.hpp"
#include "delivery/input_sender.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/task.hpp"

namespace velmora::share {

inline constexpr const char* kMacDisplayNamePrefix = "Mac 화면 ";
inline constexpr const char* kHelperMainClass = "/ com.tallyport.helper.Main";
inline constexpr double kAdbTimeout = 15;
inline constexpr double kHelperRequestTimeout = 5;
inline constexpr double kHelperHandshakeTimeout = 10;
inline constexpr uint32_t kMaxLocalDisplays = 32;
inline constexpr size_t kMaxAndroidDisplayNameChars = 128;
inline constexpr Nanos kOwnershipTimeout = std::chrono::seconds(2);
inline constexpr Nanos kPermissionWatchInterval = std::chrono::seconds(1);

// The resources of one start attempt, so that a stop can cut it short at any
// step. Used from several threads: the lock guards the session and the flag.
class PreparationLifetime {
 public:
  PreparationLifetime() : runner_(std::make_shared<AdbRunner>()) {}

  const std::shared_ptr<AdbRunner>& runner() const { return runner_; }
  std::expected<void, ShareError> own(std::shared_ptr<SessionConnection> session);
  std::expected<void, ShareError> check() const;
  bool cancelled() const;
  // Terminates running adb commands and shuts the session down, waiting for it.
  void cancel();

 private:
  std::shared_ptr<AdbRunner> runner_;
  mutable std::mutex lock_;
  std::shared_ptr<SessionConnection> session_;
  bool cancelled_ = false;
};

struct PreparedSharing {
  std::shared_ptr<SessionConnection> connection;
  std::vector<DisplayChoice> displays;
};

using PreparationResult = std::expected<PreparedSharing, ShareError>;

class ShareRuntime : public std::enable_shared_from_this<ShareRuntime> {
 public:
  using Output = std::function<void(const ShareRecord&)>;
  using Permission = std::function<ShareCapabilities()>;
  using LocalDisplays = std::function<std::vector<DisplayChoice>()>;
  using Prepare = std::function<Task<PreparationResult>(ShareCommand, std::shared_ptr<PreparationLifetime>)>;
  using ControlFactory = std::function<std::shared_ptr<ShareControl>(std::shared_ptr<SessionReference>)>;

  // Absent arguments take the service's defaults. Timers run on the calling
  // thread's loop, which is the runtime's main loop.
  static std::shared_ptr<ShareRuntime> create(Output output, Permission permission = {},
                                              LocalDisplays localDisplays = {}, Prepare prepare = {},
                                              ControlFactory controlFactory = {});
  ~ShareRuntime();
  ShareRuntime(const ShareRuntime&) = delete;
  ShareRuntime& operator=(const ShareRuntime&) = delete;

  // Performs the command; its reply is the last record it outputs.
  Task<void> handle(ShareCommand command);
  void reject(ShareError error, std::optional<std::string> message = std::nullopt);
  void stop(std::optional<ShareError> error = std::nullopt);

  const ShareStatus& status() const { return status_; }
  const std::shared_ptr<SessionReference>& reference() const { return reference_; }

  // The Mac's active displays as the window server lists them.
  static std::vector<DisplayChoice> displays();
  // Prepares the device over adb and opens the helper session.
  static Task<PreparationResult> prepareNative(ShareCommand command, std::shared_ptr<PreparationLifetime> lifetime);
  // The default permission reading: a fresh check of both grants.
  static ShareCapabilities currentPermissions();

 private:
  ShareRuntime(Output output, Permission permission, LocalDisplays localDisplays, Prepare prepare,
               ControlFactory controlFactory);
  void emit(ShareRecord record) const;
  void emitStatus() const;
  void reply(int64_t id, std::optional<ShareError> error, std::optional<std::string> message = std::nullopt) const;
  void refresh();
  Task<std::optional<ShareError>> devices(ShareCommand command);
  Task<std::optional<ShareError>> start(ShareCommand command);
  std::optional<ShareError> failStart(uint64_t generation, const std::shared_ptr<PreparationLifetime>& lifetime,
                                      ShareError error);
  void returnControl();
  std::optional<ShareError> ownershipResult(const ShareCommand& command);
  void requestOwnership();
  OwnershipCoordinator& ownership();
  void wireSession(const std::shared_ptr<SessionConnection>& connection, uint64_t generation);
  void wireControl(const std::shared_ptr<ShareControl>& control, uint64_t generation);
  void onHelperEvent(const protocol::QzmFrame& frame, uint64_t generation);
  void startWatchdog(uint64_t generation);
  void cancelTimer(std::optional<RunLoop::TimerId>& timer);
  // Runs `job` on the main loop while the runtime exists.
  void onMain(std::function<void(ShareRuntime&)> job) const;

  ShareStatus status_;
  Output output_;
  Permission permission_;
  LocalDisplays localDisplays_;
  Prepare prepare_;
  ControlFactory controlFactory_;
  std::shared_ptr<SessionReference> reference_ = std::make_shared<SessionReference>();
  std::shared_ptr<ShareControl> control_;
  std::shared_ptr<PreparationLifetime> lifetime_;
  uint64_t attempt_ = 0;
  std::optional<RunLoop::TimerId> timer_;
  std::optional<RunLoop::TimerId> ownershipTimer_;
  std::unique_ptr<OwnershipCoordinator> ownership_;
  RunLoop& loop_;
};

// A display of the helper as the status lists it.
DisplayChoice androidDisplayChoice(const protocol::DisplayInfo& display);

}  // namespace velmora::share
