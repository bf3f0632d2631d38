#pragma once
// Whether the user lets this process show system notifications, as the
// system's notification settings hold it: granted, denied, or not yet
// decided. A request for permission is answered at once when the user has
// decided; while undecided the prompt waits, and the request is answered when
// the user decides (the control socket's set_permissions). One store per
// process, from the scenario's `permissions.notifications` ("granted" by
// default); thread-safe; answers run outside the lock, on the thread that
// decides.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::platform {

enum class NotificationPermission { undetermined, denied, granted };

// "undetermined", "denied", "granted".
std::string_view notificationPermissionText(NotificationPermission p);
std::optional<NotificationPermission> notificationPermissionFromText(std::string_view text);

class NotificationPermissions {
 public:
  static NotificationPermissions& shared();

  NotificationPermission state() const;
  // Held requests get their answer when it becomes granted or denied.
  void set(NotificationPermission p);
  // `answer(granted)` now, or once the user decides.
  void request(std::function<void(bool granted)> answer);
  // Requests made so far, and those still waiting for the user.
  size_t requestCount() const;
  size_t heldCount() const;

 private:
  mutable std::mutex m_;
  NotificationPermission state_ = NotificationPermission::granted;
  size_t requests_ = 0;
  std::vector<std::function<void(bool)>> held_;
};

}  // namespace velmora::platform
