#include "workspace/workspace_module.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/ui/window_list.hpp"
#include "process/process_arguments.hpp"
#include "velmora/thread_name.hpp"

namespace velmora::bar {

namespace workspace_module {

constexpr const char* kQueryQueueLabel = "bar.workspace.query";
constexpr const char* kSelftestArgument = "--selftest";
constexpr const char* kSourceLive = "quarn mach IPC(in-process — R2, 서브프로세스 소멸)+poll(";
constexpr const char* kSourceAbsent = "quarn 부재/실패(렌더 없음 — 선택 의존성, v3 D01)";
constexpr const char* kGiveUpSuffix = " 백오프소진";
constexpr const char* kQueryFailedWithSubscription = "query-timeout(구독 생존)";
constexpr const char* kQueryFailedWithoutSubscription = "query-timeout(구독 부재)";
// The window manager the subscription listened to ended; the subscription
// looks for the next one itself.
constexpr const char* kManagerEnded = "quarn-ended";
constexpr const char* kRollbackTail = " — 낙관 하이라이트 철회, 진실 렌더 복귀";
constexpr const char* kEmDash = "—";

Nanos seconds(double s) { return std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(s)); }

// The first workspace with `index`, or null.
const QuarnWorkspace* withIndex(const QuarnWorkspaceList& list, int64_t index) {
  auto it = std::find_if(list.begin(), list.end(), [&](const QuarnWorkspace& w) { return w.index == index; });
  return it == list.end() ? nullptr : &*it;
}

std::optional<int64_t> activeIndexOf(const QuarnWorkspaceList& list) {
  for (const auto& w : list)
    if (w.isActive) return w.index;
  return std::nullopt;
}

// The list with exactly the workspaces of `index` active.
QuarnWorkspaceList highlighted(QuarnWorkspaceList list, int64_t index) {
  for (auto& w : list) w.isActive = w.index == index;
  return list;
}

std::optional<std::vector<int64_t>> desktopWindowNumbers() {
  auto rows = ui::copyWindowListInfo(ui::windowlist::optionAll);
  if (!rows) return std::nullopt;
  std::vector<int64_t> out;
  for (const auto& row : *rows)
    if (auto n = ui::windowInfoInteger(row, ui::windowlist::kNumber)) out.push_back(*n);
  return out;
}

void writeStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace workspace_module

bool appendToOwnedFile(const std::filesystem::path& path, std::string_view line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
  size_t done = 0;
  while (ok && done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

// The main loop's queue as the other threads reach it: closed when the
// module goes, so a late hop never touches a loop that may be gone.
struct WorkspaceModule::MainHop {
  std::mutex mu;
  RunLoop* loop;
  explicit MainHop(RunLoop* l) : loop(l) {}
  void post(std::function<void()> job) {
    std::lock_guard lock(mu);
    if (loop) loop->post(std::move(job));
  }
  void close() {
    std::lock_guard lock(mu);
    loop = nullptr;
  }
};

// One worker thread that runs the window manager's requests in order.
struct WorkspaceModule::QueryQueue {
  // How long the module's end waits for a request under way; a window
  // manager that does not answer by then is left to its own time-outs.
  static constexpr auto kEndWait = std::chrono::seconds(1);

  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  bool closed = false;
  bool finished = false;  // the worker has returned
  std::thread worker;

  static std::shared_ptr<QueryQueue> start() {
    auto q = std::make_shared<QueryQueue>();
    q->worker = std::thread([q] {
      set_thread_name(workspace_module::kQueryQueueLabel);
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(q->mu);
          q->cv.wait(lock, [&] { return q->closed || !q->jobs.empty(); });
          if (q->closed) break;
          job = std::move(q->jobs.front());
          q->jobs.pop_front();
        }
        job();
      }
      std::lock_guard lock(q->mu);
      q->finished = true;
      q->cv.notify_all();
    });
    return q;
  }
  void async(std::function<void()> job) {
    {
      std::lock_guard lock(mu);
      if (closed) return;
      jobs.push_back(std::move(job));
    }
    cv.notify_one();
  }
  // Drops what is queued and lets the request under way finish: the worker
  // is joined when it does so soon (so nothing of it outlives the module),
  // else it finishes on its own.
  void close() {
    bool done;
    {
      std::unique_lock lock(mu);
      closed = true;
      jobs.clear();
      cv.notify_all();
      done = cv.wait_for(lock, kEndWait, [&] { return finished; });
    }
    if (done)
      worker.join();
    else
      worker.detach();
  }
};

WorkspaceModule::WorkspaceModule(Environment env)
    : PlaceholderModule("workspace", ui::make<WorkspaceStripView>()),
      env_(std::move(env)),
      loop_(env_.loop ? env_.loop : &RunLoop::current()),
      hop_(std::make_shared<MainHop>(loop_)) {
  strip_ = std::static_pointer_cast<WorkspaceStripView>(view());
  if (!env_.windowNumbers) env_.windowNumbers = workspace_module::desktopWindowNumbers;
  if (!env_.attention) env_.attention = workspace_module::writeStandardError;
}

WorkspaceModule::~WorkspaceModule() {
  hop_->close();
  if (queryQueue_) queryQueue_->close();
  stopSubscription();
  if (RunLoop::current_if_any() == loop_)
    for (auto* t : {&fallbackTimer_, &restartTimer_, &debounceTimer_}) cancelTimer(*t);
}

// ---- plumbing ----

std::function<void(std::function<void(WorkspaceModule&)>)> WorkspaceModule::backOnMain(uint64_t generation) {
  std::weak_ptr<WorkspaceModule> weak = weak_from_this();
  std::shared_ptr<MainHop> hop = hop_;
  return [weak, hop, generation](std::function<void(WorkspaceModule&)> job) {
    hop->post([weak, generation, job = std::move(job)] {
      auto m = weak.lock();
      if (m && m->live(generation)) job(*m);
    });
  };
}

WorkspaceModule::TimerId WorkspaceModule::addTimer(double delay, double repeat, uint64_t generation,
                                                   std::function<void(WorkspaceModule&)> fire) {
  std::weak_ptr<WorkspaceModule> weak = weak_from_this();
  return loop_->add_timer(workspace_module::seconds(delay), workspace_module::seconds(repeat),
                          [weak, generation, fire = std::move(fire)] {
                            auto m = weak.lock();
                            if (m && m->live(generation)) fire(*m);
                          });
}

void WorkspaceModule::cancelTimer(std::optional<TimerId>& timer) {
  if (timer) loop_->cancel_timer(*timer);
  timer.reset();
}

void WorkspaceModule::query(std::function<void()> job) {
  if (!queryQueue_) queryQueue_ = QueryQueue::start();
  queryQueue_->async(std::move(job));
}

void WorkspaceModule::stopSubscription() {
  if (subscription_) subscription_->stop();
  subscription_.reset();
}

// ---- lifecycle ----

void WorkspaceModule::start() {
  if (isRunning_) return;
  PlaceholderModule::start();
  isRunning_ = true;
  ++sessionGeneration_;
  std::weak_ptr<WorkspaceModule> weak = weak_from_this();
  strip_->setOnChipActivate([weak](int64_t index) {
    if (auto m = weak.lock()) m->activateChip(index);
  });
  if (!QuarnIPC::lookupService()) {
    scheduleRestart("quarn-absent");
    return;
  }
  serviceAvailable_ = true;
  subscribe();
  scheduleFallbackPoll();
  resync("startup");
}

void WorkspaceModule::stop() {
  PlaceholderModule::stop();
  isRunning_ = false;
  ++sessionGeneration_;
  stopSubscription();
  for (auto* t : {&fallbackTimer_, &restartTimer_, &debounceTimer_}) cancelTimer(*t);
  restartScheduled_ = retryUsed_ = false;
  linkState_ = LinkState::pending;
  serviceAvailable_ = false;
  fallbackReason_ = workspace_module::kEmDash;
  pendingEventTypes_.clear();
  workspaceEventRecvUsec_.reset();
  lastSignature_.clear();
  chipNav_ = ChipNavigation{};
  strip_->setOnChipActivate(nullptr);
  strip_->setChipsClickable(false);
  strip_->update({});
  lastWorkspaces_.clear();
  if (onWorkspacesChange) onWorkspacesChange(lastWorkspaces_);
  displayNavigation_.clear();
  applyDisplayWorkspaces({});
}

void WorkspaceModule::subscribe() {
  if (!isRunning_) return;
  auto back = backOnMain(sessionGeneration_);
  subscription_ = QuarnSubscription::make(
      "*",
      [back](const std::string& type) { back([type](WorkspaceModule& m) { m.enqueueResync(type); }); },
      [back] { back([](WorkspaceModule& m) { m.scheduleRestart("subscribe-disconnect"); }); });
  // The dead manager's chips go at once; the next manager's come as soon as
  // the subscription is made with it.
  subscription_->setOnManagerChange([back](bool answering) {
    back([answering](WorkspaceModule& m) {
      if (answering)
        m.resync("resubscribe");
      else
        m.enterFallback(workspace_module::kManagerEnded);
    });
  });
  subscription_->start();
}

void WorkspaceModule::enqueueResync(const std::string& type) {
  if (!isRunning_) return;
  ++eventCount_;
  lastEventType_ = type;
  if (type == "workspace_changed")
    workspaceEventRecvUsec_ = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(loop_->clock().monotonic()).count());
  pendingEventTypes_.insert(type);
  cancelTimer(debounceTimer_);
  debounceTimer_ = addTimer(WorkspaceTimings::eventDebounce, 0, sessionGeneration_, [](WorkspaceModule& m) {
    std::string joined;
    for (const auto& t : m.pendingEventTypes_) joined += (joined.empty() ? "" : "+") + t;
    m.pendingEventTypes_.clear();
    m.debounceTimer_.reset();
    m.resync(joined);
  });
}

void WorkspaceModule::scheduleFallbackPoll() {
  if (!isRunning_) return;
  cancelTimer(fallbackTimer_);
  fallbackTimer_ = addTimer(WorkspaceTimings::fallbackPollInterval, WorkspaceTimings::fallbackPollInterval,
                            sessionGeneration_, [](WorkspaceModule& m) { m.resync("poll"); });
}

void WorkspaceModule::resync(const std::string& types) {
  if (!isRunning_) return;
  ++resyncCount_;
  lastResyncTypes_ = types;
  auto back = backOnMain(sessionGeneration_);
  query([back, displays = displayUUIDs_, types] {
    auto failed = [&] {
      back([](WorkspaceModule& m) {
        if (m.subscription_ && m.subscription_->isRunning()) {
          m.enterFallback(workspace_module::kQueryFailedWithSubscription);
        } else {
          m.stopSubscription();
          m.scheduleRestart(workspace_module::kQueryFailedWithoutSubscription);
        }
      });
    };
    auto service = QuarnIPC::lookupService();
    if (!service) return failed();
    // The reply is read once: its data is decoded as parsed.
    auto answer = QuarnIPC::queryWorkspaceData(service->port(), std::nullopt);
    if (!answer) return failed();
    auto list = workspaceListFrom(*answer);
    if (!list || list->empty()) return failed();
    std::map<std::string, QuarnWorkspaceList> perDisplay;
    if (auto again = QuarnIPC::lookupService())
      for (const auto& uuid : displays)
        if (auto data = QuarnIPC::queryWorkspaceData(again->port(), uuid))
          if (auto decoded = workspaceListFrom(*data)) perDisplay[uuid] = std::move(*decoded);
    back([list = std::move(*list), perDisplay = std::move(perDisplay), types](WorkspaceModule& m) {
      m.apply(list);
      m.applyDisplayWorkspaces(perDisplay);
      if (types.find("windows_changed") != std::string::npos) m.verifyStale(list);
    });
  });
}

void WorkspaceModule::enterFallback(const std::string& reason) {
  if (linkState_ == LinkState::pending || linkState_ == LinkState::active) {
    linkState_ = LinkState::fallback;
    fallbackReason_ = reason;
    chipNav_ = ChipNavigation{};
    strip_->setChipsClickable(false);
    lastSignature_.clear();
    strip_->update({});
    lastWorkspaces_.clear();
    if (onWorkspacesChange) onWorkspacesChange(lastWorkspaces_);
    displayNavigation_.clear();
    // The per-display lists go too, so a strip made during the outage shows
    // nothing stale either.
    displayWorkspaces_.clear();
    for (auto& [uuid, display] : displayStrips_) {
      display->setChipsClickable(false);
      display->update({});
    }
    return;
  }
  linkState_ = LinkState::fallback;
  fallbackReason_ = reason;
}

void WorkspaceModule::giveUp() {
  linkState_ = LinkState::givenUp;
  for (auto* t : {&fallbackTimer_, &restartTimer_, &debounceTimer_}) cancelTimer(*t);
  restartScheduled_ = false;
}

void WorkspaceModule::scheduleRestart(const std::string& reason) {
  if (!isRunning_) return;
  enterFallback(reason);
  if (restartScheduled_) return;
  if (retryUsed_) {
    giveUp();
    return;
  }
  restartScheduled_ = retryUsed_ = true;
  stopSubscription();
  cancelTimer(restartTimer_);
  restartTimer_ = addTimer(WorkspaceTimings::restartDelay, 0, sessionGeneration_, [](WorkspaceModule& m) {
    m.restartTimer_.reset();
    m.restartScheduled_ = false;
    if (m.subscription_) return;
    if (!QuarnIPC::lookupService()) {
      m.giveUp();
      return;
    }
    m.serviceAvailable_ = true;
    m.subscribe();
    if (!m.fallbackTimer_) m.scheduleFallbackPoll();
    m.resync("restart");
  });
}

// ---- applying lists ----

void WorkspaceModule::apply(const QuarnWorkspaceList& workspaces) {
  std::string signature = workspaceSignature(workspaces);
  if (signature == lastSignature_) return;
  lastSignature_ = std::move(signature);
  if (auto pending = chipNav_.pendingIndex()) {
    const QuarnWorkspace* target = workspace_module::withIndex(workspaces, *pending);
    if (target && target->isActive)
      chipNav_.confirm();
    else
      rollbackPending("event-contradiction");
  }
  strip_->update(workspaces);
  lastWorkspaces_ = workspaces;
  if (onWorkspacesChange) onWorkspacesChange(lastWorkspaces_);
  if (linkState_ != LinkState::active) {
    linkState_ = LinkState::active;
    fallbackReason_ = workspace_module::kEmDash;
    retryUsed_ = false;
    strip_->setChipsClickable(true);
  }
  strip_->setNeedsLayout();
  strip_->layoutSubtreeIfNeeded();
  writeLatencyLine();
}

void WorkspaceModule::writeLatencyLine() {
  if (!workspaceEventRecvUsec_) return;
  const uint64_t received = *workspaceEventRecvUsec_;
  workspaceEventRecvUsec_.reset();
  const auto done = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(loop_->clock().monotonic()).count());
  const double deltaMs = (static_cast<double>(done) - static_cast<double>(received)) / 1000.0;
  char line[160];
  std::snprintf(line, sizeof line, "LATENCY recv_us=%llu done_us=%llu delta_ms=%.3f\n",
                static_cast<unsigned long long>(received), static_cast<unsigned long long>(done), deltaMs);
  (void)appendToOwnedFile(env_.latencyFile, line);
}

void WorkspaceModule::applyDisplayWorkspaces(std::map<std::string, QuarnWorkspaceList> lists) {
  std::map<std::string, QuarnWorkspaceList> kept;
  for (auto& [uuid, list] : lists)
    if (std::binary_search(displayUUIDs_.begin(), displayUUIDs_.end(), uuid)) kept.emplace(uuid, std::move(list));
  displayWorkspaces_ = std::move(kept);
  for (auto& [uuid, display] : displayStrips_) {
    auto listed = displayWorkspaces_.find(uuid);
    if (auto nav = displayNavigation_.find(uuid); nav != displayNavigation_.end() && nav->second.pendingIndex() &&
                                                  listed != displayWorkspaces_.end()) {
      const QuarnWorkspace* target = workspace_module::withIndex(listed->second, *nav->second.pendingIndex());
      if (target && target->isActive) nav->second.confirm();
    }
    showOnDisplayStrip(uuid, *display);
  }
  if (onContextRefresh) onContextRefresh();
}

void WorkspaceModule::showOnDisplayStrip(const std::string& uuid, WorkspaceStripView& display) {
  display.setShowAppIcons(strip_->showAppIcons());
  display.setChipsClickable(isRunning_ && linkState_ == LinkState::active && displayWorkspaces_.contains(uuid));
  display.update(presentedWorkspaces(uuid));
}

void WorkspaceModule::setDisplays(std::vector<std::string> uuids) {
  std::sort(uuids.begin(), uuids.end());
  uuids.erase(std::unique(uuids.begin(), uuids.end()), uuids.end());
  if (uuids == displayUUIDs_) return;
  displayUUIDs_ = std::move(uuids);
  auto listed = [&](const std::string& uuid) {
    return std::binary_search(displayUUIDs_.begin(), displayUUIDs_.end(), uuid);
  };
  std::erase_if(displayStrips_, [&](const auto& e) { return !listed(e.first); });
  std::erase_if(displayWorkspaces_, [&](const auto& e) { return !listed(e.first); });
  std::erase_if(displayNavigation_, [&](const auto& e) { return !listed(e.first); });
  std::erase_if(displayNavigationTokens_, [&](const auto& e) { return !listed(e.first); });
  if (isRunning_) resync("displays-changed");
}

std::shared_ptr<WorkspaceStripView> WorkspaceModule::makeDisplayReplica(const std::string& uuid) {
  auto& display = displayStrips_[uuid];
  if (!display) {
    display = ui::make<WorkspaceStripView>();
    std::weak_ptr<WorkspaceModule> weak = weak_from_this();
    display->setOnChipActivate([weak, uuid](int64_t index) {
      if (auto m = weak.lock()) m->activateChip(index, uuid);
    });
  }
  display->setShowAppIcons(strip_->showAppIcons());
  display->setChipsClickable(isRunning_ && linkState_ == LinkState::active && displayWorkspaces_.contains(uuid));
  auto it = displayWorkspaces_.find(uuid);
  display->update(it == displayWorkspaces_.end() ? QuarnWorkspaceList{} : it->second);
  return display->makeReplica();
}

std::shared_ptr<WorkspaceStripView> WorkspaceModule::displayStrip(const std::string& uuid) const {
  auto it = displayStrips_.find(uuid);
  return it == displayStrips_.end() ? nullptr : it->second;
}

void WorkspaceModule::verifyStale(const QuarnWorkspaceList& workspaces) {
  std::set<int64_t> known;
  for (const auto& w : workspaces)
    for (const auto& window : w.windows) known.insert(window.serverNumber());
  auto numbers = env_.windowNumbers();
  if (!numbers) return;
  const std::set<int64_t> server(numbers->begin(), numbers->end());
  lastGhostCount_ = static_cast<int>(
      std::count_if(known.begin(), known.end(), [&](int64_t id) { return !server.contains(id); }));
  if (lastGhostCount_ > 0)
    addTimer(WorkspaceTimings::staleVerifyDelay, 0, sessionGeneration_,
             [](WorkspaceModule& m) { m.resync("stale-verify"); });
}

// ---- chip navigation ----

void WorkspaceModule::activateChip(int64_t index) {
  if (!isRunning_ || linkState_ != LinkState::active) return;
  if (!chipNav_.begin(index, workspace_module::activeIndexOf(lastWorkspaces_))) return;
  if (!lastWorkspaces_.empty()) strip_->update(workspace_module::highlighted(lastWorkspaces_, index));
  auto back = backOnMain(sessionGeneration_);
  query([back, index] {
    bool ok = false;
    if (auto service = QuarnIPC::lookupService())
      ok = QuarnIPC::request(ChipNavigation::commandPayload(index), service->port()).has_value();
    back([ok, index](WorkspaceModule& m) {
      if (m.chipNav_.pendingIndex() != index) return;
      if (ok)
        m.armChipNavConfirmTimeout(index);
      else
        m.rollbackPending("command-failed");
    });
  });
}

void WorkspaceModule::armChipNavConfirmTimeout(int64_t index) {
  addTimer(WorkspaceTimings::chipNavConfirmTimeout, 0, sessionGeneration_, [index](WorkspaceModule& m) {
    if (m.chipNav_.pendingIndex() == index) m.rollbackPending("confirm-timeout(2s)");
  });
}

void WorkspaceModule::rollbackPending(const std::string& reason) {
  if (chipNav_.isIdle()) return;
  chipNav_.rollback();
  strip_->update(lastWorkspaces_);
  env_.attention("ATTENTION: chip-nav rollback reason=" + reason + workspace_module::kRollbackTail + "\n");
}

void WorkspaceModule::activateChip(int64_t index, const std::string& uuid) {
  if (!isRunning_ || linkState_ != LinkState::active) return;
  auto listed = displayWorkspaces_.find(uuid);
  if (listed == displayWorkspaces_.end() || !workspace_module::withIndex(listed->second, index)) return;
  if (auto nav = displayNavigation_.find(uuid); nav != displayNavigation_.end() && !nav->second.isIdle()) return;
  if (workspace_module::activeIndexOf(listed->second) == index) return;
  displayNavigation_[uuid].phase = ChipNavigation::Phase::pending(index);
  const uint64_t token = ++displayNavigationSequence_;
  displayNavigationTokens_[uuid] = token;
  if (auto display = displayStrip(uuid)) display->update(presentedWorkspaces(uuid));
  auto back = backOnMain(sessionGeneration_);
  query([back, index, uuid, token] {
    bool ok = false;
    if (auto service = QuarnIPC::lookupService())
      ok = QuarnIPC::request(QuarnIPC::workspaceSwitchPayload(index, uuid), service->port()).has_value();
    back([ok, index, uuid, token](WorkspaceModule& m) {
      if (m.displayNavigationToken(uuid) != token) return;
      if (!ok) return m.rollbackDisplayNavigation(uuid);
      m.resync("display-chip");
      m.addTimer(WorkspaceTimings::chipNavConfirmTimeout, 0, m.sessionGeneration_,
                 [index, uuid, token](WorkspaceModule& again) {
                   if (again.displayNavigationToken(uuid) != token) return;
                   auto nav = again.displayNavigation(uuid);
                   if (nav && nav->pendingIndex() == index) again.rollbackDisplayNavigation(uuid);
                 });
    });
  });
}

void WorkspaceModule::rollbackDisplayNavigation(const std::string& uuid) {
  if (auto nav = displayNavigation_.find(uuid); nav != displayNavigation_.end()) nav->second.confirm();
  if (auto display = displayStrip(uuid)) {
    auto it = displayWorkspaces_.find(uuid);
    display->update(it == displayWorkspaces_.end() ? QuarnWorkspaceList{} : it->second);
  }
}

QuarnWorkspaceList WorkspaceModule::presentedWorkspaces(const std::string& uuid) const {
  auto it = displayWorkspaces_.find(uuid);
  QuarnWorkspaceList list = it == displayWorkspaces_.end() ? QuarnWorkspaceList{} : it->second;
  if (auto nav = displayNavigation_.find(uuid); nav != displayNavigation_.end() && nav->second.pendingIndex())
    return workspace_module::highlighted(std::move(list), *nav->second.pendingIndex());
  return list;
}

std::optional<ChipNavigation> WorkspaceModule::displayNavigation(const std::string& uuid) const {
  auto it = displayNavigation_.find(uuid);
  if (it == displayNavigation_.end()) return std::nullopt;
  return it->second;
}

std::optional<uint64_t> WorkspaceModule::displayNavigationToken(const std::string& uuid) const {
  auto it = displayNavigationTokens_.find(uuid);
  if (it == displayNavigationTokens_.end()) return std::nullopt;
  return it->second;
}

// ---- status ----

std::string WorkspaceModule::statusLine() const {
  namespace w = workspace_module;
  std::string out = "module workspace ";
  switch (linkState_) {
    case LinkState::pending: out += "pending"; break;
    case LinkState::active: out += "ok"; break;
    case LinkState::fallback: out += "fallback reason=" + fallbackReason_; break;
    case LinkState::givenUp: out += "giveup reason=" + fallbackReason_ + w::kGiveUpSuffix; break;
  }
  out += " source=";
  if (serviceAvailable_)
    out += fmt::format("{}{}s fallback)", w::kSourceLive, static_cast<int>(WorkspaceTimings::fallbackPollInterval));
  else
    out += w::kSourceAbsent;
  out += fmt::format(" service={} events={} resync={} lastEvent={} ghosts={} retryUsed={}", QuarnIPC::serviceName(),
                     eventCount_, resyncCount_, lastEventType_, lastGhostCount_, retryUsed_ ? "true" : "false");
  if (ProcessArguments::contains(w::kSelftestArgument)) {
    struct Probe {
      std::pair<bool, std::string> (*run)();
      const char* pass;
      const char* failText;
    };
    const Probe probes[] = {
        {selftestChipNavProbe, " | PASS CHIP_NAV=명령 인자/롤백 상태머신 검증 ", " | FAIL CHIP_NAV "},
        {selftestChipIconProbe, " | PASS CHIP_ICONS=아이콘 매핑/상한/캐시 검증 ", " | FAIL CHIP_ICONS "},
        {selftestChipDimProbe, " | PASS CHIP_DIM=활성/비활성 알파 상태머신 ", " | FAIL CHIP_DIM "},
        {selftestLifecycleProbe, " | PASS WORKSPACE_REENABLE ", " | FAIL WORKSPACE_REENABLE "},
    };
    for (const auto& p : probes) {
      auto [passed, detail] = p.run();
      out += (passed ? p.pass : p.failText) + detail;
    }
  }
  return out;
}

}  // namespace velmora::bar
