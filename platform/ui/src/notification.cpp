#include "platform/ui/notification.hpp"

#include <atomic>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/ui/application.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::ui {

struct NotificationCenter::Entry {
  std::string name;
  const void* object;
  NotificationQueue queue;
  Observer fn;
  std::atomic<bool> live{true};
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter c;
  return c;
}

NotificationCenter& NotificationCenter::distributedCenter() {
  static NotificationCenter c;
  return c;
}

NotificationCenter& NotificationCenter::workspaceCenter() {
  static NotificationCenter c;
  return c;
}

uint64_t NotificationCenter::addObserver(std::string name, const void* object, NotificationQueue queue,
                                         Observer observer) {
  auto e = std::make_shared<Entry>();
  e->name = std::move(name);
  e->object = object;
  e->queue = queue;
  e->fn = std::move(observer);
  std::lock_guard lock(m_);
  uint64_t token = next_++;
  observers_[token] = std::move(e);
  return token;
}

void NotificationCenter::removeObserver(uint64_t token) {
  std::lock_guard lock(m_);
  if (auto it = observers_.find(token); it != observers_.end()) {
    it->second->live = false;
    observers_.erase(it);
  }
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(m_);
  return observers_.size();
}

void NotificationCenter::removeAllObservers() {
  std::lock_guard lock(m_);
  for (auto& [token, e] : observers_) e->live = false;
  observers_.clear();
}

void NotificationCenter::post(Notification n) {
  std::vector<std::shared_ptr<Entry>> hit;
  {
    std::lock_guard lock(m_);
    for (auto& [token, e] : observers_)
      if ((e->name.empty() || e->name == n.name) && (!e->object || e->object == n.object)) hit.push_back(e);
  }
  auto shared = std::make_shared<const Notification>(std::move(n));
  for (auto& e : hit) {
    if (e->queue == NotificationQueue::posting) {
      if (e->live) e->fn(*shared);
    } else {
      Application::shared().mainLoop().post([e, shared] {
        if (e->live) e->fn(*shared);
      });
    }
  }
}

namespace detail {

namespace {
bool isWorkspaceName(const std::string& name) {
  return name.rfind("NSWorkspace", 0) == 0;
}
// Notifications the desktop model keeps for its own observers.
bool isModelOnly(const std::string& name) {
  return name == "NSApplicationDidChangeScreenParametersNotification" ||
         name == "NSProcessInfoPowerStateDidChangeNotification" || name == "CGDisplayReconfiguration";
}
}  // namespace

void connectDesktopNotifications() {
  static std::mutex m;
  static uint64_t token = 0;
  std::lock_guard lock(m);
  auto& desktop = platform::SimDesktop::shared();
  if (token) desktop.unsubscribe(token);
  token = desktop.subscribeWorkspace([](const platform::WorkspaceEvent& ev) {
    if (isModelOnly(ev.name)) return;
    UserInfo info(ev.userInfo.begin(), ev.userInfo.end());
    if (ev.pid) info.emplace("pid", static_cast<int64_t>(ev.pid));
    auto& center =
        isWorkspaceName(ev.name) ? NotificationCenter::workspaceCenter() : NotificationCenter::distributedCenter();
    center.post(ev.name, nullptr, std::move(info));
  });
}

}  // namespace detail

}  // namespace velmora::ui
