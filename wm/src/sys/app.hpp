#pragma once
// Running applications: the record naming one, queries over them, and the
// observers that report an application once its activation policy is regular
// or once it has finished launching.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"

namespace quarn_wm::sys::app {

inline constexpr std::string_view kLoginWindowBundleId = "com.apple.loginwindow";

struct AppInfo {
  std::optional<std::string> bundle_id;
  std::optional<std::string> localized_name;
  static AppInfo from(const velmora::platform::RunningApp& app) { return {app.bundleId, app.name}; }
  bool operator==(const AppInfo&) const = default;
  std::string debug_text() const;
};

using LaunchCallback = std::function<void(int32_t pid, AppInfo info)>;
using SharedLaunchCallback = std::shared_ptr<const LaunchCallback>;

// The process-wide default launch callback; installing replaces the earlier one.
void set_default_launch_callback(LaunchCallback callback);
void clear_default_launch_callback();
SharedLaunchCallback default_launch_callback();

// Watches one running application by key-value observation until its
// activation policy becomes regular or it finishes launching, then calls the
// launch callback once per key path.
class ApplicationObserver : public std::enable_shared_from_this<ApplicationObserver> {
 public:
  static std::shared_ptr<ApplicationObserver> create(int32_t pid, velmora::platform::RunningApp app, AppInfo info,
                                                     SharedLaunchCallback callback);
  ~ApplicationObserver();

  void observe_activation_policy();
  void unobserve_activation_policy();
  void observe_finished_launching();
  void unobserve_finished_launching();
  void set_finished_launching_callback(SharedLaunchCallback callback);
  // The key-value callback: "activationPolicy" or "finishedLaunching".
  void observe_value_for_key_path(std::string_view key_path);

  int32_t pid() const { return pid_; }
  bool observing_activation_policy() const { return read(observing_activation_policy_); }
  bool observing_finished_launching() const { return read(observing_finished_launching_); }
  bool activation_policy_reported() const { return read(activation_policy_reported_); }
  bool finished_launching_reported() const { return read(finished_launching_reported_); }

 private:
  ApplicationObserver() = default;
  // One key path: `observing`, `reported` and `token` are the members of its state.
  struct Watch {
    bool ApplicationObserver::*observing;
    bool ApplicationObserver::*reported;
    uint64_t ApplicationObserver::*token;
  };
  void observe(const char* key_path, Watch watch);
  void unobserve(const char* what, Watch watch);
  bool read(const bool& flag) const {
    std::lock_guard lock(mutex_);
    return flag;
  }

  // The desktop's notification thread reports key-value changes while the
  // controller's thread adds and removes the observations: the state below
  // is read and written under the lock, and the desktop is never called with
  // it held (a removal may wait for a report that waits for the lock).
  mutable std::mutex mutex_;
  AppInfo info_;
  velmora::platform::RunningApp app_;
  SharedLaunchCallback callback_;
  SharedLaunchCallback finished_launching_callback_;
  bool callback_borrowed_ = false;
  int32_t pid_ = 0;
  bool observing_activation_policy_ = false;
  bool observing_finished_launching_ = false;
  bool activation_policy_reported_ = false;
  bool finished_launching_reported_ = false;
  uint64_t policy_token_ = 0;
  uint64_t finished_token_ = 0;
};

// (pid, AppInfo) of the running applications in the workspace's order; see
// the source for the policy filter and the observers it installs.
std::vector<std::pair<int32_t, AppInfo>> running_apps(std::optional<std::string_view> bundle_filter = std::nullopt);
// Whether the controller takes the application on when it finds it running at
// the start: a regular one (or the login window) that has finished launching.
bool taken_on_at_start(const velmora::platform::RunningApp& app);
bool is_bundle_running(std::string_view bundle_id);

void ensure_activation_policy_observer(int32_t pid, const velmora::platform::RunningApp& app, AppInfo info);
void ensure_finished_launching_observer(int32_t pid, const velmora::platform::RunningApp& app, AppInfo info,
                                        std::optional<LaunchCallback> callback = std::nullopt);
void remove_activation_policy_observer(int32_t pid);
void remove_finished_launching_observer(int32_t pid);
void remove_application_observer(int32_t pid);
// The registered observer of a pid, if any (for tests and diagnostics).
std::shared_ptr<ApplicationObserver> application_observer(int32_t pid);
size_t application_observer_count();
// For test worlds that load a new desktop: every observer goes, whatever
// application it watched, as in a new process.
void forget_application_observers();

}  // namespace quarn_wm::sys::app
