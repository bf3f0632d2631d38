#include "platform/ui/user_notifications.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/notification_permission.hpp"
#include "platform/ui/application.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::ui {

namespace user_notifications {

std::optional<std::optional<std::string>>& bundleOverride() {
  static std::optional<std::optional<std::string>> value;
  return value;
}

// The string after <key>CFBundleIdentifier</key> in an XML property list.
std::optional<std::string> identifierIn(const std::string& plist) {
  const std::string key = "<key>CFBundleIdentifier</key>";
  size_t at = plist.find(key);
  if (at == std::string::npos) return std::nullopt;
  size_t open = plist.find("<string>", at + key.size());
  if (open == std::string::npos) return std::nullopt;
  open += 8;
  size_t close = plist.find("</string>", open);
  if (close == std::string::npos || close == open) return std::nullopt;
  return plist.substr(open, close - open);
}

}  // namespace user_notifications

UserNotificationCenter& UserNotificationCenter::current() {
  static UserNotificationCenter center;
  return center;
}

void UserNotificationCenter::requestAuthorization(uint32_t options, std::function<void(bool granted)> completion) {
  requested_ = options;
  auto answer = std::make_shared<std::function<void(bool)>>(std::move(completion));
  RunLoop* main = &Application::shared().mainLoop();
  // The desktop's notification settings answer, later on the main loop; an
  // undecided user answers when they decide.
  platform::NotificationPermissions::shared().request([answer, main](bool granted) {
    main->post([answer, granted] {
      if (*answer) (*answer)(granted);
    });
  });
}

void UserNotificationCenter::setAuthorizationGranted(bool granted) {
  platform::NotificationPermissions::shared().set(granted ? platform::NotificationPermission::granted
                                                          : platform::NotificationPermission::denied);
}

void UserNotificationCenter::add(UserNotificationRequest request) { delivered_.push_back(std::move(request)); }

void UserNotificationCenter::resetForTesting() {
  setAuthorizationGranted(true);
  requested_.reset();
  delivered_.clear();
}

std::optional<std::string> mainBundleIdentifier() {
  if (auto& o = user_notifications::bundleOverride()) return *o;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  std::filesystem::path macos = exe.parent_path(), contents = macos.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents" ||
      contents.parent_path().extension() != ".app")
    return std::nullopt;
  std::ifstream in(contents / "Info.plist", std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return user_notifications::identifierIn(text.str());
}

void setMainBundleIdentifierForTesting(std::optional<std::optional<std::string>> identifier) {
  user_notifications::bundleOverride() = std::move(identifier);
}

}  // namespace velmora::ui
