#pragma once
// Notification centres: the default (in-process) centre, the distributed
// centre (in-process here; the desktop's session notifications and the
// control socket's post_notification stand for other processes) and the
// workspace centre (the desktop's workspace notifications, and the
// accessibility display options). Thread-safe: post from any thread;
// an observer runs on the posting thread, or on the application's main loop
// when it asks for the main queue. After removeObserver returns, the
// observer is not called again.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/desktop_settings.hpp"

namespace velmora::ui {

using UserInfo = std::map<std::string, platform::DefaultValue>;

struct Notification {
  std::string name;
  const void* object = nullptr;  // the sender; null for none
  UserInfo userInfo;
};

enum class NotificationQueue { posting, main };

inline constexpr const char* kThemeChangedNotification = "AppleInterfaceThemeChangedNotification";
inline constexpr const char* kAccessibilityDisplayOptionsChangedNotification =
    "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification";

class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter();
  static NotificationCenter& distributedCenter();
  static NotificationCenter& workspaceCenter();

  using Observer = std::function<void(const Notification&)>;
  // An empty name takes every name; a null object every sender.
  uint64_t addObserver(std::string name, const void* object, NotificationQueue queue, Observer observer);
  void removeObserver(uint64_t token);
  void post(Notification notification);
  void post(std::string name, const void* object = nullptr, UserInfo userInfo = {}) {
    post(Notification{std::move(name), object, std::move(userInfo)});
  }
  size_t observerCount() const;
  void removeAllObservers();

 private:
  struct Entry;
  mutable std::mutex m_;
  uint64_t next_ = 1;
  std::map<uint64_t, std::shared_ptr<Entry>> observers_;
};

namespace detail {
// Feeds the distributed and workspace centres from the desktop's
// notifications (again after the desktop was reset).
void connectDesktopNotifications();
}

}  // namespace velmora::ui
