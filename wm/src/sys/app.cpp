#include "sys/app.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "velmora/log.hpp"

namespace quarn_wm::sys::app {

namespace {

constexpr std::string_view kTarget = "quarn_wm::sys::app";
constexpr const char* kActivationPolicy = "activationPolicy";
constexpr const char* kFinishedLaunching = "finishedLaunching";

velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }

std::mutex& callback_lock() {
  static std::mutex m;
  return m;
}
SharedLaunchCallback& callback_slot() {
  static SharedLaunchCallback slot;
  return slot;
}

struct Registry {
  std::mutex m;
  std::map<int32_t, std::shared_ptr<ApplicationObserver>> observers;
};
Registry& registry() {
  static Registry r;
  return r;
}

std::string optional_text(const std::optional<std::string>& s) {
  return s ? fmt::format("Some(\"{}\")", *s) : std::string("None");
}

// The application's current state, as the running-application object reads it.
std::optional<velmora::platform::RunningApp> current(int32_t pid) { return desk().runningApplication(pid); }

std::shared_ptr<ApplicationObserver>& observer_for(int32_t pid, const velmora::platform::RunningApp& app,
                                                   const AppInfo& info, const SharedLaunchCallback& callback) {
  auto& slot = registry().observers[pid];
  if (!slot) slot = ApplicationObserver::create(pid, app, info, callback);
  return slot;
}

}  // namespace

std::string AppInfo::debug_text() const {
  return fmt::format("AppInfo {{ bundle_id: {}, localized_name: {} }}", optional_text(bundle_id),
                     optional_text(localized_name));
}

void set_default_launch_callback(LaunchCallback callback) {
  auto fresh = std::make_shared<const LaunchCallback>(std::move(callback));
  SharedLaunchCallback old;
  {
    std::lock_guard lock(callback_lock());
    old = std::exchange(callback_slot(), std::move(fresh));
  }
}

void clear_default_launch_callback() {
  SharedLaunchCallback old;
  std::lock_guard lock(callback_lock());
  old = std::exchange(callback_slot(), nullptr);
}

SharedLaunchCallback default_launch_callback() {
  std::lock_guard lock(callback_lock());
  return callback_slot();
}

// ---- ApplicationObserver -------------------------------------------------------

std::shared_ptr<ApplicationObserver> ApplicationObserver::create(int32_t pid, velmora::platform::RunningApp app,
                                                                 AppInfo info, SharedLaunchCallback callback) {
  std::shared_ptr<ApplicationObserver> o(new ApplicationObserver());
  o->info_ = std::move(info);
  o->app_ = std::move(app);
  o->callback_ = std::move(callback);
  o->pid_ = pid;
  return o;
}

ApplicationObserver::~ApplicationObserver() {
  unobserve_activation_policy();
  unobserve_finished_launching();
}

void ApplicationObserver::observe(const char* key_path, Watch watch) {
  {
    std::lock_guard lock(mutex_);
    if (this->*watch.observing || this->*watch.reported) return;
    this->*watch.observing = true;
  }
  std::weak_ptr<ApplicationObserver> weak = weak_from_this();
  std::string key = key_path;
  uint64_t token = desk().kvoAdd(app_.pid, key, true, [weak, key](const velmora::platform::RunningApp&) {
    if (auto self = weak.lock()) self->observe_value_for_key_path(key);
  });
  {
    std::lock_guard lock(mutex_);
    // The initial value is delivered during the add, and a report may come
    // from the notification thread before the token is known: either has
    // already asked for the observation to go.
    if (this->*watch.observing || !token) {
      this->*watch.token = token;
      return;
    }
  }
  desk().kvoRemove(token);
}

void ApplicationObserver::unobserve(const char* what, Watch watch) {
  uint64_t token = 0;
  {
    std::lock_guard lock(mutex_);
    if (!(this->*watch.observing)) return;
    this->*watch.observing = false;
    token = std::exchange(this->*watch.token, 0);
  }
  velmora::log::trace(kTarget, what, {{"pid", std::to_string(pid_)}});
  // Removing an observation the application no longer has is harmless.
  if (token) (void)desk().kvoRemove(token);
}

void ApplicationObserver::observe_activation_policy() {
  if (read(observing_activation_policy_) || read(activation_policy_reported_)) return;
  auto now = current(pid_);
  velmora::log::trace(kTarget, "Installing application activation-policy KVO observer",
                      {{"pid", std::to_string(pid_)}, {"policy", std::to_string(now ? now->activationPolicy : -1)}});
  observe(kActivationPolicy, {&ApplicationObserver::observing_activation_policy_,
                              &ApplicationObserver::activation_policy_reported_, &ApplicationObserver::policy_token_});
}

void ApplicationObserver::unobserve_activation_policy() {
  unobserve("Removing application activation-policy KVO observer",
            {&ApplicationObserver::observing_activation_policy_, &ApplicationObserver::activation_policy_reported_,
             &ApplicationObserver::policy_token_});
}

void ApplicationObserver::observe_finished_launching() {
  if (read(observing_finished_launching_) || read(finished_launching_reported_)) return;
  auto now = current(pid_);
  velmora::log::trace(kTarget, "Installing application finished-launching KVO observer",
                      {{"pid", std::to_string(pid_)}, {"finished", (now && now->finishedLaunching) ? "true" : "false"}});
  observe(kFinishedLaunching, {&ApplicationObserver::observing_finished_launching_,
                               &ApplicationObserver::finished_launching_reported_,
                               &ApplicationObserver::finished_token_});
}

void ApplicationObserver::unobserve_finished_launching() {
  unobserve("Removing application finished-launching KVO observer",
            {&ApplicationObserver::observing_finished_launching_, &ApplicationObserver::finished_launching_reported_,
             &ApplicationObserver::finished_token_});
}

void ApplicationObserver::set_finished_launching_callback(SharedLaunchCallback callback) {
  std::lock_guard lock(mutex_);
  if (callback_borrowed_) {
    std::fputs("ApplicationObserver: finished-launching callback already borrowed\n", stderr);
    std::abort();
  }
  finished_launching_callback_ = std::move(callback);
}

void ApplicationObserver::observe_value_for_key_path(std::string_view key_path) {
  auto self = shared_from_this();  // a report may drop the registry's reference
  auto now = current(pid_);
  SharedLaunchCallback cb;
  AppInfo info;
  if (key_path == kActivationPolicy) {
    int policy = now ? now->activationPolicy : -1;
    velmora::log::trace(kTarget, "Received application activation-policy KVO callback",
                        {{"pid", std::to_string(pid_)}, {"policy", std::to_string(policy)}});
    {
      std::lock_guard lock(mutex_);
      if (activation_policy_reported_ || policy != velmora::platform::policy::regular) return;
      activation_policy_reported_ = true;
      cb = callback_;
      info = info_;
    }
    unobserve_activation_policy();
  } else if (key_path == kFinishedLaunching) {
    bool finished = now && now->finishedLaunching;
    velmora::log::trace(kTarget, "Received application finished-launching KVO callback",
                        {{"pid", std::to_string(pid_)}, {"finished", finished ? "true" : "false"}});
    {
      std::lock_guard lock(mutex_);
      if (finished_launching_reported_ || !finished) return;
      finished_launching_reported_ = true;
      callback_borrowed_ = true;
      cb = finished_launching_callback_ ? finished_launching_callback_ : callback_;
      callback_borrowed_ = false;
      info = info_;
    }
    unobserve_finished_launching();
  } else {
    return;
  }
  if (cb && *cb) (*cb)(pid_, std::move(info));
}

// ---- queries and the registry ----------------------------------------------------

std::vector<std::pair<int32_t, AppInfo>> running_apps(std::optional<std::string_view> bundle_filter) {
  std::vector<std::pair<int32_t, AppInfo>> out;
  for (const auto& a : desk().runningApplications()) {
    if (bundle_filter && (!a.bundleId || a.bundleId->find(*bundle_filter) == std::string::npos)) continue;
    AppInfo info = AppInfo::from(a);
    bool login_window = a.bundleId && *a.bundleId == kLoginWindowBundleId;
    if (a.activationPolicy != velmora::platform::policy::regular && !login_window) {
      // Watch it: a later switch to regular reaches the default callback.
      ensure_activation_policy_observer(a.pid, a, info);
      continue;
    }
    out.emplace_back(a.pid, std::move(info));
  }
  return out;
}

bool taken_on_at_start(const velmora::platform::RunningApp& app) {
  const bool login_window = app.bundleId && *app.bundleId == kLoginWindowBundleId;
  return (app.activationPolicy == velmora::platform::policy::regular || login_window) && app.finishedLaunching;
}

bool is_bundle_running(std::string_view bundle_id) {
  return !desk().runningApplicationsWithBundleId(bundle_id).empty();
}

void ensure_activation_policy_observer(int32_t pid, const velmora::platform::RunningApp& app, AppInfo info) {
  SharedLaunchCallback callback = default_launch_callback();
  if (!callback) return;
  std::lock_guard lock(registry().m);
  observer_for(pid, app, info, callback)->observe_activation_policy();
}

void ensure_finished_launching_observer(int32_t pid, const velmora::platform::RunningApp& app, AppInfo info,
                                        std::optional<LaunchCallback> callback) {
  SharedLaunchCallback fallback = default_launch_callback();
  if (!fallback) return;
  auto now = current(pid);
  if (now && now->finishedLaunching) {
    if (callback && *callback)
      (*callback)(pid, std::move(info));
    else if (*fallback)
      (*fallback)(pid, std::move(info));
    return;
  }
  std::lock_guard lock(registry().m);
  auto& observer = observer_for(pid, app, info, fallback);
  if (callback) observer->set_finished_launching_callback(std::make_shared<const LaunchCallback>(std::move(*callback)));
  observer->observe_finished_launching();
}

void remove_activation_policy_observer(int32_t pid) {
  std::lock_guard lock(registry().m);
  auto it = registry().observers.find(pid);
  if (it != registry().observers.end()) it->second->unobserve_activation_policy();
}

void remove_finished_launching_observer(int32_t pid) {
  std::lock_guard lock(registry().m);
  auto it = registry().observers.find(pid);
  if (it != registry().observers.end()) it->second->unobserve_finished_launching();
}

void remove_application_observer(int32_t pid) {
  std::shared_ptr<ApplicationObserver> gone;
  {
    std::lock_guard lock(registry().m);
    auto it = registry().observers.find(pid);
    if (it == registry().observers.end()) return;
    gone = std::move(it->second);
    registry().observers.erase(it);
  }
  // Released here, outside the lock.
}

std::shared_ptr<ApplicationObserver> application_observer(int32_t pid) {
  std::lock_guard lock(registry().m);
  auto it = registry().observers.find(pid);
  return it == registry().observers.end() ? nullptr : it->second;
}

size_t application_observer_count() {
  std::lock_guard lock(registry().m);
  return registry().observers.size();
}

void forget_application_observers() {
  std::map<int32_t, std::shared_ptr<ApplicationObserver>> gone;
  {
    std::lock_guard lock(registry().m);
    gone.swap(registry().observers);
  }
  // Released here, outside the lock.
}

}  // namespace quarn_wm::sys::app
