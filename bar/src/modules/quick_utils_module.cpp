#include "modules/quick_utils_module.hpp"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/ui/application.hpp"
#include "platform/ui/notification.hpp"
#include "platform/ui/user_notifications.hpp"
#include "process/process_arguments.hpp"
#include "velmora/number_text.hpp"
#include "velmora/outside.hpp"

namespace velmora::bar {

namespace quick_utils_module {

constexpr const char* kManagedArgument = "--parent-pid";
constexpr const char* kBareExecutable =
    "ATTENTION: UNUserNotificationCenter unavailable — 번들 없는 베어 실행, in-band 펄스만 유지";
constexpr const char* kDenied = "ATTENTION: 시스템 알림 권한 거부 — in-band 펄스만 유지(스킵 아님)";
constexpr const char* kLaunchFailed = "ATTENTION: screencapture 실행 실패 ";
constexpr const char* kExitFailed = "ATTENTION: screencapture exit=";
constexpr const char* kExitHint = "화면 기록 권한(시스템 설정 > 개인정보 보호 및 보안) 필요";
constexpr const char* kRepeatUnavailable = "ATTENTION: repeat capture unavailable — 직전 대화형 캡처 없음/60s 창 초과";

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string seconds(double unixTs) { return std::to_string(static_cast<int64_t>(std::trunc(unixTs))); }

void pulse(const void* sender, int64_t pulses) {
  ui::NotificationCenter::defaultCenter().post(kIslandPulseNotification, sender, {{"pulses", pulses}});
}

}  // namespace quick_utils_module

std::string CapturePlan::saveDirectory() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "~") + "/Downloads";
}

std::string CapturePlan::savePath(double unixTs) {
  return saveDirectory() + "/capture-" + quick_utils_module::seconds(unixTs) + ".png";
}

std::vector<std::string> CapturePlan::interactive(const std::string& path) { return {"-i", "-x", path}; }
std::vector<std::string> CapturePlan::fullScreen(const std::string& path) { return {"-x", path}; }

std::vector<std::string> CapturePlan::region(const ui::Rect& r, const std::string& path) {
  auto whole = [](double v) { return std::to_string(static_cast<int64_t>(std::trunc(v))); };
  return {"-R", whole(r.x) + "," + whole(r.y) + "," + whole(r.width) + "," + whole(r.height), path};
}

bool CapturePlan::canRepeat(std::optional<double> lastInteractiveAt, double now) {
  return lastInteractiveAt && now - *lastInteractiveAt <= repeatWindowS;
}

QuickUtilsModule::QuickUtilsModule(RunLoop* loop)
    : PlaceholderModule("quickutils", ui::make<ModulePod>()),
      loop_(loop ? *loop : ui::Application::shared().mainLoop()),
      clockStart_(now()) {}

QuickUtilsModule::~QuickUtilsModule() {
  if (displayTimer_) loop_.cancel_timer(displayTimer_);
}

double QuickUtilsModule::now() const {
  return std::chrono::duration<double>(loop_.clock().wall()).count();
}

void QuickUtilsModule::start() {
  PlaceholderModule::start();
  if (ProcessArguments::contains(quick_utils_module::kManagedArgument)) return;
  if (!ui::mainBundleIdentifier()) {
    std::fprintf(stderr, "%s\n", quick_utils_module::kBareExecutable);
    return;
  }
  std::weak_ptr<QuickUtilsModule> weak = weak_from_this();
  RunLoop* loop = &loop_;
  ui::UserNotificationCenter::current().requestAuthorization(
      ui::notificationoptions::alert | ui::notificationoptions::sound, [weak, loop](bool granted) {
        loop->post([weak, granted] {
          auto self = weak.lock();
          if (!self) return;
          self->systemNotificationsAuthorized = granted;
          self->systemNotificationsDenied = !granted;
          if (!granted) std::fprintf(stderr, "%s\n", quick_utils_module::kDenied);
        });
      });
}

void QuickUtilsModule::stop() {
  PlaceholderModule::stop();
  if (displayTimer_) loop_.cancel_timer(displayTimer_);
  displayTimer_ = 0;
}

void QuickUtilsModule::userTogglePomodoro() {
  using P = PomodoroStateMachine::Phase;
  if (machine.phase != P::idle) {
    machine.stop();
  } else {
    machine.start(now());
    announce(P::focus, 0, P::idle);
  }
  refreshDisplayTimer();
}

void QuickUtilsModule::announce(PomodoroStateMachine::Phase phase, int64_t countBefore,
                                PomodoroStateMachine::Phase from) {
  using P = PomodoroStateMachine::Phase;
  if (phase == P::idle) return;
  const char* body = kPomodoroBreakStart;
  if (phase == P::focus)
    body = from == P::shortBreak && countBefore > 0 ? kPomodoroFocusResume : kPomodoroFocusStart;
  quick_utils_module::pulse(this, 3);
  if (!systemNotificationsAuthorized) return;
  std::string id = kPomodoroIdentifierPrefix;
  id += number_text::shortest(now());
  ui::UserNotificationCenter::current().add({id, kPomodoroTitle, body, false, false});
}

void QuickUtilsModule::refreshDisplayTimer() {
  const bool idle = machine.phase == PomodoroStateMachine::Phase::idle;
  if (!idle && !displayTimer_) {
    std::weak_ptr<QuickUtilsModule> weak = weak_from_this();
    displayTimer_ = loop_.add_timer(std::chrono::seconds(1), std::chrono::seconds(1), [weak] {
      if (auto self = weak.lock()) self->tick();
    });
  } else if (idle && displayTimer_) {
    loop_.cancel_timer(displayTimer_);
    displayTimer_ = 0;
  }
}

void QuickUtilsModule::tick() {
  const auto from = machine.phase;
  const int64_t countBefore = machine.completedFocusCount;
  auto entered = machine.tick(now());
  if (!entered) return;
  announce(*entered, countBefore, from);
  if (*entered == PomodoroStateMachine::Phase::idle) refreshDisplayTimer();
}

std::string QuickUtilsModule::freshCapturePath(double unixTs) const {
  const std::string base = CapturePlan::saveDirectory() + "/capture-" + quick_utils_module::seconds(unixTs);
  std::string path = base + ".png";
  for (int n = 2; quick_utils_module::exists(path) || capturesRunning_.contains(path); ++n)
    path = base + "-" + std::to_string(n) + ".png";
  return path;
}

void QuickUtilsModule::runInteractiveCapture() {
  const std::string path = freshCapturePath(now());
  runCapture(CapturePlan::interactive(path), path, true);
}

void QuickUtilsModule::runFullScreenCapture() {
  const std::string path = freshCapturePath(now());
  runCapture(CapturePlan::fullScreen(path), path, false);
}

void QuickUtilsModule::runRepeatCapture(double at) {
  if (!CapturePlan::canRepeat(lastInteractiveAt, at) || !lastInteractiveRegion) {
    std::fprintf(stderr, "%s\n", quick_utils_module::kRepeatUnavailable);
    return;
  }
  const std::string path = freshCapturePath(at);
  runCapture(CapturePlan::region(*lastInteractiveRegion, path), path, false);
}

void QuickUtilsModule::runCapture(const std::vector<std::string>& arguments, const std::string& path,
                                  bool rememberRegion) {
  outside::Options o;
  o.program = {"screencapture", {kCaptureTool}, std::nullopt};
  o.args = arguments;
  o.stdout_mode = Stdio::Null;
  o.stderr_mode = Stdio::Null;
  auto started = outside::Running::start(std::move(o));
  if (!started) {
    std::fprintf(stderr, "%s%s\n", quick_utils_module::kLaunchFailed, started.error().c_str());
    return;
  }
  if (rememberRegion) lastInteractiveAt = now();
  capturesRunning_.insert(path);
  std::weak_ptr<QuickUtilsModule> weak = weak_from_this();
  RunLoop* loop = &loop_;
  std::thread([running = std::move(*started), weak, loop, path]() mutable {
    auto ran = running.wait();
    ExitStatus status = ran ? ran->status : ExitStatus{-1, 0};
    loop->post([weak, status, path] {
      auto self = weak.lock();
      if (!self) return;
      self->capturesRunning_.erase(path);
      if (status.success())
        quick_utils_module::pulse(self.get(), 1);
      else
        std::fprintf(stderr, "%s%d — %s\n", quick_utils_module::kExitFailed, status.code,
                     quick_utils_module::kExitHint);
    });
  }).detach();
}

std::string QuickUtilsModule::statusLine() const {
  using P = PomodoroStateMachine::Phase;
  constexpr double T0 = 1'000'000, T1 = 2'000'000;
  bool ok = CapturePlan::interactive("/tmp/p.png") == std::vector<std::string>{"-i", "-x", "/tmp/p.png"};
  ok &= CapturePlan::region({100, 40, 800, 600}, "/tmp/p.png") ==
        std::vector<std::string>{"-R", "100,40,800,600", "/tmp/p.png"};
  ok &= CapturePlan::canRepeat(T0, T0 + 60) && !CapturePlan::canRepeat(T0, T0 + 61);
  const std::string dir = CapturePlan::saveDirectory();
  ok &= dir.size() >= 10 && dir.ends_with("/Downloads");
  ok &= PomodoroStateMachine::stateNames() ==
        std::vector<std::string>{"idle", "focus", "shortBreak", "longBreak", "paused"};
  PomodoroStateMachine a;
  a.start(T1);
  ok &= a.remainingMs(T1) == 1'500'000;
  ok &= !a.tick(T1 + 1499) && a.tick(T1 + 1500) == P::shortBreak && std::llabs(a.remainingMs(T1 + 1500) - 300'000) <= 1;
  PomodoroStateMachine b;
  b.start(T1);
  ok &= b.tick(T1 + 1590) == P::shortBreak && b.remainingMs(T1 + 1590) == 210'000;
  ok &= a.pause(T1 + 1600) && a.isPaused && a.remainingMs(T1 + 1700) > 0;
  ok &= a.resume(T1 + 1700);
  PomodoroStateMachine c;
  c.start(T1);
  bool longBreak = false;
  for (int i = 0; i < 8 && c.anchor; ++i) {
    if (c.tick(*c.anchor + 1501) == P::longBreak) longBreak = true;
    if (c.anchor && c.tick(*c.anchor + 301) == P::longBreak) longBreak = true;
  }
  ok &= longBreak && c.completedFocusCount == 4;
  PomodoroStateMachine d;
  ok &= d.toggle(T1) && d.phase == P::focus && d.toggle(T1) && d.phase == P::idle;
  return ok ? kQuickUtilsPassLine : kQuickUtilsFailLine;
}

}  // namespace velmora::bar
