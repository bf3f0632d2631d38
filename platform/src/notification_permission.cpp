#include "platform/notification_permission.hpp"

#include "media_fields.hpp"

namespace velmora::platform {

namespace {

constexpr std::pair<NotificationPermission, std::string_view> kNames[] = {
    {NotificationPermission::undetermined, "undetermined"},
    {NotificationPermission::denied, "denied"},
    {NotificationPermission::granted, "granted"}};

}  // namespace

std::string_view notificationPermissionText(NotificationPermission p) {
  for (auto [value, name] : kNames)
    if (value == p) return name;
  return "granted";
}

std::optional<NotificationPermission> notificationPermissionFromText(std::string_view text) {
  for (auto [value, name] : kNames)
    if (name == text) return value;
  return std::nullopt;
}

NotificationPermissions& NotificationPermissions::shared() {
  // Left alive at exit, as the desktop is.
  static auto* instance = [] {
    auto* p = new NotificationPermissions;
    // The desktop has already refused a scenario whose value is not a name.
    if (auto perms = media_fields::scenarioFileMember("permissions"); perms && perms->is_object())
      if (const json::Value* v = perms->find("notifications"); v && v->is_string())
        if (auto state = notificationPermissionFromText(v->as_string())) p->state_ = *state;
    return p;
  }();
  return *instance;
}

NotificationPermission NotificationPermissions::state() const {
  std::lock_guard lock(m_);
  return state_;
}

void NotificationPermissions::set(NotificationPermission p) {
  std::vector<std::function<void(bool)>> answers;
  {
    std::lock_guard lock(m_);
    state_ = p;
    if (p != NotificationPermission::undetermined) answers.swap(held_);
  }
  for (auto& answer : answers)
    if (answer) answer(p == NotificationPermission::granted);
}

void NotificationPermissions::request(std::function<void(bool granted)> answer) {
  NotificationPermission now;
  {
    std::lock_guard lock(m_);
    ++requests_;
    now = state_;
    if (now == NotificationPermission::undetermined) {
      held_.push_back(std::move(answer));
      return;
    }
  }
  if (answer) answer(now == NotificationPermission::granted);
}

size_t NotificationPermissions::requestCount() const {
  std::lock_guard lock(m_);
  return requests_;
}

size_t NotificationPermissions::heldCount() const {
  std::lock_guard lock(m_);
  return held_.size();
}

}  // namespace velmora::platform
