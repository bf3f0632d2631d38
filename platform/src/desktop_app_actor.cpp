// What the window manager's application actors need of the simulated
// desktop beyond the ordinary model: the legacy process record, a process
// that dies without telling anyone, windows whose element is renewed, slow
// applications, activations that a test completes by hand, a log of the
// accessibility writes and actions, and Command-W closing a window.
#include <chrono>
#include <mutex>

#include "desktop_state.hpp"

namespace velmora::platform {

namespace {
constexpr uint16_t kKeyW = 0x0D;
constexpr uint64_t kCommandFlag = 0x100000;
}  // namespace

void axLatencyWait(State& s, const AxElement& element) {
  if (!element || !s.axLatencySet.load(std::memory_order_acquire)) return;
  const int pid = element->pid;
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(s.m);
  ++s.axCallsWaiting[pid];
  // The wait lets the lock go. A latency lowered or cleared meanwhile ends
  // it early, so a long latency holds the application's calls until the
  // test sets it back.
  for (auto it = s.axLatency.find(pid); it != s.axLatency.end(); it = s.axLatency.find(pid)) {
    const auto until = start + it->second;
    if (std::chrono::steady_clock::now() >= until) break;
    s.axLatencyChanged.wait_until(lock, until);
  }
  if (--s.axCallsWaiting[pid] == 0) s.axCallsWaiting.erase(pid);
}

bool State::deferActivation(int pid, uint32_t windowId) {
  if (!deferredActivation.count(pid)) return false;
  pendingActivation[pid] = windowId;
  return true;
}

void State::logAxWrite(const AxElement& element, std::string_view name, const AxValue& value) {
  if (!recordAxWrites || !element) return;
  uint32_t windowId = element->kind == AxNode::Kind::Window ? element->windowId : 0;
  if (axWrites.size() == kAxWriteLogLimit) axWrites.pop_front();
  axWrites.push_back({element->pid, windowId, std::string(name), value});
}

int32_t SimDesktop::getProcessInformation(Psn psn, ProcessInformation* out) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("GetProcessInformation")) return *c;
  for (const auto& [pid, a] : s_->apps) {
    if (!(a.psn == psn)) continue;
    if (out) *out = {a.spec.processType, a.spec.bundleUrl};
    return 0;
  }
  return State::kProcNotFound;
}

std::optional<std::string> SimDesktop::runningApplicationBundleUrl(int pid) const {
  std::lock_guard lock(s_->m);
  const State::App* a = s_->app(pid);
  return a ? a->spec.bundleUrl : std::nullopt;
}

bool SimDesktop::isTerminated(int pid) const {
  std::lock_guard lock(s_->m);
  return s_->app(pid) == nullptr;
}

bool SimDesktop::terminateAppSilently(int pid) {
  std::lock_guard lock(s_->m);
  State& s = *s_;
  if (!s.app(pid)) return false;
  std::erase_if(s.windows, [&](const auto& entry) { return entry.second.spec.pid == pid && !entry.second.desktop; });
  s.apps.erase(pid);
  std::erase(s.launchOrder, pid);
  s.audioPids.erase(pid);
  if (s.front == pid) s.front = 0;
  s.silentlyTerminated.insert(pid);
  return true;
}

AxElement SimDesktop::renewWindowElement(uint32_t windowId) {
  std::lock_guard lock(s_->m);
  State::Window* w = s_->window(windowId);
  if (!w || w->desktop) return nullptr;
  auto fresh = std::make_shared<AxNode>();
  fresh->kind = AxNode::Kind::Window;
  fresh->pid = w->spec.pid;
  fresh->windowId = windowId;
  w->element = fresh;
  return fresh;
}

void SimDesktop::postAxNotification(const AxElement& registeredOn, const std::string& notification,
                                    const AxElement& target) {
  const AxElement named = target ? target : registeredOn;
  State::Pending jobs;
  {
    std::lock_guard lock(s_->m);
    for (auto& r : s_->registrations.on(registeredOn)) {
      if (r.name != notification) continue;
      if (auto obs = r.observer.lock()) State::queueAxDelivery(jobs, std::move(obs), named, notification, r.refcon);
    }
  }
  for (auto& job : jobs) job();
}

void SimDesktop::setAppAxLatency(int pid, std::chrono::nanoseconds latency) {
  std::lock_guard lock(s_->m);
  if (latency.count() > 0)
    s_->axLatency[pid] = latency;
  else
    s_->axLatency.erase(pid);
  s_->axLatencySet.store(!s_->axLatency.empty(), std::memory_order_release);
  s_->axLatencyChanged.notify_all();
}

int SimDesktop::axCallsWaiting(int pid) const {
  std::lock_guard lock(s_->m);
  auto it = s_->axCallsWaiting.find(pid);
  return it == s_->axCallsWaiting.end() ? 0 : it->second;
}

void SimDesktop::setDeferredActivation(int pid, bool deferred) {
  std::lock_guard lock(s_->m);
  if (deferred) {
    s_->deferredActivation.insert(pid);
  } else {
    s_->deferredActivation.erase(pid);
    s_->pendingActivation.erase(pid);
  }
}

bool SimDesktop::activationPending(int pid) const {
  std::lock_guard lock(s_->m);
  return s_->pendingActivation.count(pid) > 0;
}

bool SimDesktop::completeActivation(int pid, bool notify) {
  Psn psn;
  uint32_t windowId = 0;
  {
    std::lock_guard lock(s_->m);
    State& s = *s_;
    auto it = s.pendingActivation.find(pid);
    State::App* a = s.app(pid);
    if (it == s.pendingActivation.end() || !a) return false;
    windowId = it->second;
    s.pendingActivation.erase(it);
    psn = a->psn;
    s.deferredActivation.erase(pid);
    if (!notify) s.mutedActivation.insert(pid);
  }
  // The activation the make-key request would have made.
  setFrontProcessWithOptions(psn, windowId, 0);
  std::lock_guard lock(s_->m);
  s_->deferredActivation.insert(pid);
  s_->mutedActivation.erase(pid);
  return true;
}

void SimDesktop::recordAxWrites(bool on) {
  std::lock_guard lock(s_->m);
  s_->recordAxWrites = on;
}

std::vector<SimDesktop::AxWrite> SimDesktop::axWriteLog() const {
  std::lock_guard lock(s_->m);
  return {s_->axWrites.begin(), s_->axWrites.end()};
}

void SimDesktop::clearAxWriteLog() {
  std::lock_guard lock(s_->m);
  s_->axWrites.clear();
}

void SimDesktop::appReceivedKeyDown(int pid, uint16_t keyCode, uint64_t flags) {
  if (keyCode != kKeyW || !(flags & kCommandFlag)) return;
  withLock(*s_, [&](State::Pending& p) {
    State& s = *s_;
    State::App* a = s.app(pid);
    if (!a) return;
    uint32_t target = a->focusedWindow ? a->focusedWindow : a->mainWindow;
    if (target && s.window(target)) s.removeWindow(p, target);
  });
}

}  // namespace velmora::platform
