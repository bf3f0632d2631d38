#pragma once
// User notifications as a small recorded stand-in: the running bundle's
// identifier (read from the Info.plist of the ".app" the executable lies
// in), an authorisation request answered on the main loop as the desktop's
// notification permission has it (held while the user has not decided), and the requests added, kept in order for whoever looks.
// Main thread only, except that answers may be delivered from the loop.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::ui {

namespace notificationoptions {
inline constexpr uint32_t badge = 1, sound = 2, alert = 4;
}

struct UserNotificationRequest {
  std::string identifier;
  std::string title;
  std::string body;
  bool sound = false;
  bool hasTrigger = false;  // false: delivered at once
};

class UserNotificationCenter {
 public:
  static UserNotificationCenter& current();

  // Answers on the main loop, later; the error is none here.
  void requestAuthorization(uint32_t options, std::function<void(bool granted)> completion);
  void add(UserNotificationRequest request);
  const std::vector<UserNotificationRequest>& deliveredRequests() const { return delivered_; }
  std::optional<uint32_t> requestedOptions() const { return requested_; }

  // What the user decides (the desktop's notification permission,
  // platform/notification_permission.hpp; granted by default).
  void setAuthorizationGranted(bool granted);
  void resetForTesting();

 private:
  std::optional<uint32_t> requested_;
  std::vector<UserNotificationRequest> delivered_;
};

// The CFBundleIdentifier of the Info.plist in ".../X.app/Contents" when the
// executable lies in its "MacOS" folder; none for a bare executable.
std::optional<std::string> mainBundleIdentifier();
// Tests: answer this (or, with none, a bare executable) instead.
void setMainBundleIdentifierForTesting(std::optional<std::optional<std::string>> identifier);

}  // namespace velmora::ui
