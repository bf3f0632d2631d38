#pragma once
// The "workspace" module: the window manager's workspaces as chips, in its
// own strip and in one strip per display, kept current from the window
// manager's event subscription with a 10 s poll as a safety net. It watches
// its link to the window manager, empties every strip instead of showing
// stale workspaces when the link fails, restarts the link once and gives up
// after that; a click on a chip switches workspaces with an optimistic
// highlight that the next list confirms or withdraws.
//
// Main loop only. Requests run on the serial queue "bar.workspace.query";
// their results, the subscription's events and every timer come back to the
// main loop and do nothing once the module has stopped or started again
// (each run has its own generation).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/placeholder_module.hpp"
#include "velmora/run_loop.hpp"
#include "workspace/chip_navigation.hpp"
#include "workspace/quarn_ipc.hpp"
#include "workspace/workspace_records.hpp"
#include "workspace/workspace_strip_view.hpp"

namespace velmora::bar {

namespace WorkspaceTimings {
inline constexpr double fallbackPollInterval = 10.0;
inline constexpr double restartDelay = 2.0;
inline constexpr double eventDebounce = 0.05;
inline constexpr double staleVerifyDelay = 1.0;
inline constexpr double chipNavConfirmTimeout = 2.0;
}  // namespace WorkspaceTimings

inline constexpr const char* kWorkspaceLatencyFile = "/tmp/velmora-mb1-latency.log";

// Appends `line` to a file in a shared folder under a fixed name: opened
// (made when missing, mode 0600) without following a link or waiting on a
// pipe, and written only when it is a regular file of ours with one link.
bool appendToOwnedFile(const std::filesystem::path& path, std::string_view line);

class WorkspaceModule : public PlaceholderModule, public std::enable_shared_from_this<WorkspaceModule> {
 public:
  enum class LinkState { pending, active, fallback, givenUp };

  struct Environment {
    RunLoop* loop = nullptr;  // the main loop and its clock (default: the current one)
    // The window server's window numbers, every window; none when the list
    // cannot be read. Default: the desktop's window list.
    std::function<std::optional<std::vector<int64_t>>()> windowNumbers;
    std::filesystem::path latencyFile = kWorkspaceLatencyFile;
    // Where the rollback line goes (default: standard error).
    std::function<void(const std::string&)> attention;
  };

  WorkspaceModule() : WorkspaceModule(Environment{}) {}
  explicit WorkspaceModule(Environment env);
  ~WorkspaceModule() override;

  void start() override;
  void stop() override;
  std::string statusLine() const override;

  std::shared_ptr<WorkspaceStripView> strip() const { return strip_; }

  void setDisplays(std::vector<std::string> uuids);
  const std::vector<std::string>& displays() const { return displayUUIDs_; }
  std::shared_ptr<WorkspaceStripView> makeDisplayReplica(const std::string& uuid);
  void applyDisplayWorkspaces(std::map<std::string, QuarnWorkspaceList> lists);
  const std::map<std::string, QuarnWorkspaceList>& displayWorkspaces() const { return displayWorkspaces_; }
  void setDisplayWorkspaces(std::map<std::string, QuarnWorkspaceList> lists) { displayWorkspaces_ = std::move(lists); }
  const QuarnWorkspaceList& lastWorkspaces() const { return lastWorkspaces_; }
  std::shared_ptr<WorkspaceStripView> displayStrip(const std::string& uuid) const;
  bool chipsClickableState() const { return isRunning_ && linkState_ == LinkState::active; }

  void resync(const std::string& types);
  void activateChip(int64_t index);
  void activateChip(int64_t index, const std::string& displayUUID);
  QuarnWorkspaceList presentedWorkspaces(const std::string& uuid) const;

  std::function<void(const QuarnWorkspaceList&)> onWorkspacesChange;
  std::function<void()> onContextRefresh;

  bool serviceAvailable() const { return serviceAvailable_; }
  int eventCount() const { return eventCount_; }
  const std::string& lastEventType() const { return lastEventType_; }
  int resyncCount() const { return resyncCount_; }
  // What caused the latest resync that started.
  const std::string& lastResyncTypes() const { return lastResyncTypes_; }
  int lastGhostCount() const { return lastGhostCount_; }
  const std::string& fallbackReason() const { return fallbackReason_; }
  bool retryUsed() const { return retryUsed_; }
  LinkState linkState() const { return linkState_; }
  bool restartScheduled() const { return restartScheduled_; }
  bool hasRestartTimer() const { return restartTimer_.has_value(); }
  bool hasFallbackTimer() const { return fallbackTimer_.has_value(); }
  bool isRunningNow() const { return isRunning_; }
  uint64_t sessionGeneration() const { return sessionGeneration_; }
  const ChipNavigation& chipNav() const { return chipNav_; }
  std::optional<ChipNavigation> displayNavigation(const std::string& uuid) const;
  std::optional<uint64_t> displayNavigationToken(const std::string& uuid) const;
  const std::shared_ptr<QuarnSubscription>& subscription() const { return subscription_; }

  // The self-test probes: a pass flag and a detail text each.
  static std::pair<bool, std::string> selftestChipNavProbe();
  static std::pair<bool, std::string> selftestChipIconProbe();
  static std::pair<bool, std::string> selftestChipDimProbe();
  static std::pair<bool, std::string> selftestLifecycleProbe();

 private:
  struct MainHop;
  struct QueryQueue;
  using TimerId = RunLoop::TimerId;

  bool live(uint64_t generation) const { return isRunning_ && sessionGeneration_ == generation; }
  // Runs `job` on the main loop when the module still exists and runs `generation`.
  std::function<void(std::function<void(WorkspaceModule&)>)> backOnMain(uint64_t generation);
  TimerId addTimer(double seconds, double repeat, uint64_t generation, std::function<void(WorkspaceModule&)> fire);
  void cancelTimer(std::optional<TimerId>& timer);
  void query(std::function<void()> job);

  void subscribe();
  void enqueueResync(const std::string& type);
  void scheduleFallbackPoll();
  void scheduleRestart(const std::string& reason);
  void enterFallback(const std::string& reason);
  void giveUp();
  void apply(const QuarnWorkspaceList& workspaces);
  void verifyStale(const QuarnWorkspaceList& workspaces);
  void writeLatencyLine();
  void showOnDisplayStrip(const std::string& uuid, WorkspaceStripView& strip);
  void rollbackPending(const std::string& reason);
  void rollbackDisplayNavigation(const std::string& uuid);
  void armChipNavConfirmTimeout(int64_t index);
  void stopSubscription();

  std::shared_ptr<WorkspaceStripView> strip_;
  Environment env_;
  RunLoop* loop_;
  std::shared_ptr<MainHop> hop_;
  std::shared_ptr<QueryQueue> queryQueue_;

  QuarnWorkspaceList lastWorkspaces_;
  std::vector<std::string> displayUUIDs_;
  std::map<std::string, std::shared_ptr<WorkspaceStripView>> displayStrips_;
  std::map<std::string, QuarnWorkspaceList> displayWorkspaces_;
  std::map<std::string, ChipNavigation> displayNavigation_;
  uint64_t displayNavigationSequence_ = 0;
  std::map<std::string, uint64_t> displayNavigationTokens_;
  std::shared_ptr<QuarnSubscription> subscription_;
  std::optional<TimerId> fallbackTimer_, restartTimer_, debounceTimer_;
  std::set<std::string> pendingEventTypes_;
  std::string lastSignature_;
  bool isRunning_ = false;
  uint64_t sessionGeneration_ = 0;
  std::optional<uint64_t> workspaceEventRecvUsec_;
  bool serviceAvailable_ = false;
  int eventCount_ = 0;
  std::string lastEventType_ = "—";
  int resyncCount_ = 0;
  std::string lastResyncTypes_;
  int lastGhostCount_ = 0;
  LinkState linkState_ = LinkState::pending;
  std::string fallbackReason_ = "—";
  bool retryUsed_ = false;
  ChipNavigation chipNav_;
  bool restartScheduled_ = false;
};

}  // namespace velmora::bar
