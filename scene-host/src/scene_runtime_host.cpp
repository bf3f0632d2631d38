#include "scene_runtime_host.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>

#include "line_reader.hpp"
#include "platform/desktop_control.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "scene_log.hpp"
#include "stub_runtime.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/thread_name.hpp"
#include "velmora/utf8.hpp"

namespace velmora::scenehost {

namespace {

constexpr auto kParentWatchInterval = std::chrono::seconds(1);

const char* boolText(bool value) { return value ? "true" : "false"; }

double clampUnit(double v) {
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

}  // namespace

ui::Rect CursorMapper::cgWindowFrame(const ui::Rect& screenFrame, double primaryHeight) {
  return {screenFrame.x, primaryHeight - (screenFrame.y + screenFrame.height), screenFrame.width,
          screenFrame.height};
}

CursorMapper::UnitPoint CursorMapper::unityPoint(const ui::Rect& windowFrame, ui::Point screenPoint) {
  const double x = (screenPoint.x - windowFrame.x) / windowFrame.width;
  const double y = 1 - (screenPoint.y - windowFrame.y) / windowFrame.height;
  return {clampUnit(x), clampUnit(y)};
}

SceneRuntimeHost::SceneRuntimeHost(SceneHostLaunch launch, RuntimeFactory runtimeFactory)
    : launch_(std::move(launch)),
      runtimeFactory_(std::move(runtimeFactory)),
      parent_([] { return ::getppid(); }),
      parentPID_(::getppid()),
      main_(ui::Application::shared().mainLoop()),
      mainThread_(std::this_thread::get_id()),
      exit_([](int code) { exitProcess(code); }) {}

SceneRuntimeHost::~SceneRuntimeHost() {
  if (watchdog_) main_.cancel_timer(*watchdog_);
  if (cursorMonitor_) ui::Application::shared().removeMonitor(*cursorMonitor_);
  joinReader();
}

void SceneRuntimeHost::setParentProcess(std::function<pid_t()> parent) {
  parent_ = std::move(parent);
  parentPID_ = parent_();
}

void SceneRuntimeHost::joinReader() {
  if (!reader_.joinable()) return;
  // The reader may hold the last reference itself.
  if (reader_.get_id() == std::this_thread::get_id())
    reader_.detach();
  else
    reader_.join();
}

void SceneRuntimeHost::exitProcess(int code) {
  // Every line went out with its own write; nothing is left in a buffer.
  std::fflush(nullptr);
  ::_exit(code);
}

std::expected<std::unique_ptr<SceneRuntime>, UnityRuntimeLoader::MissingComponent> SceneRuntimeHost::defaultRuntime(
    const SceneHostLaunch& launch) {
  if (launch.runtime == SceneRuntimeKind::stub) return std::make_unique<StubRuntime>();
  return UnityRuntimeLoader::loadFromPackage(launch.packageRoot);
}

std::expected<void, std::string> SceneRuntimeHost::loadRuntime() {
  auto made = runtimeFactory_(launch_);
  if (!made) return std::unexpected(made.error().description());
  runtime_ = std::move(*made);
  apply({false, launch_.interactive});
  return {};
}

std::expected<void, std::string> SceneRuntimeHost::makeWindow() {
  std::optional<ui::Screen> screen;
  auto screens = ui::Screen::screens();
  if (!screens.empty())
    screen = screens.front();
  else
    screen = ui::Screen::mainScreen();
  const ui::Rect frame = screen ? screen->frame : kFallbackFrame;

  auto window = ui::Window::make(frame, ui::stylemask::borderless);
  window->setLevel(kWindowLevel);
  window->setOpaque(false);
  window->setBackgroundColor(ui::Color::black());
  window->setIgnoresMouseEvents(true);
  window->setCollectionBehavior(kCollectionBehavior);
  auto content = std::make_shared<ui::View>(ui::Rect{0, 0, frame.width, frame.height});
  content->setWantsLayer(true);
  window->setContentView(content);
  window->setFrame(frame, false);
  windowFrame_ = window->frame();
  primaryScreenHeight_ = screen ? screen->frame.height : kFallbackFrame.height;
  window->orderFrontRegardless();
  window_ = std::move(window);
  return {};
}

std::expected<void, std::string> SceneRuntimeHost::start() {
  if (auto loaded = loadRuntime(); !loaded) return loaded;
  if (auto made = makeWindow(); !made) return made;
  if (auto started = runtime_->start(*window_); !started) return std::unexpected(description(started.error()));
  logLine(std::string("SCENEHOST start runtime=") + description(launch_.runtime) + " root=" + launch_.packageRoot);
  startParentWatchdog();
  readStdin();
  return {};
}

void SceneRuntimeHost::apply(const SceneHostCommand& command) {
  if (command.paused == paused_ && command.interactive == interactive_) return;
  const bool pausedChanged = command.paused != paused_;
  const bool interactiveChanged = command.interactive != interactive_;
  paused_ = command.paused;
  interactive_ = command.interactive;
  if (pausedChanged && runtime_) runtime_->setPaused(paused_);
  if (interactiveChanged) {
    if (interactive_)
      installCursorMonitor();
    else
      removeCursorMonitor();
  }
  logLine(std::string("SCENEHOST paused=") + boolText(paused_) + " interactive=" + boolText(interactive_));
}

void SceneRuntimeHost::installCursorMonitor() {
  if (cursorMonitor_) return;
  logLine("SCENEHOST 커서 모니터 시작 interactive=true");
  std::weak_ptr<SceneRuntimeHost> weak = weak_from_this();
  const uint64_t token = ui::Application::shared().addGlobalMonitor(kCursorEventMask, [weak](const ui::Event& e) {
    if (auto host = weak.lock()) host->handleCursorEvent(e);
  });
  if (token != 0) cursorMonitor_ = token;
}

void SceneRuntimeHost::removeCursorMonitor() {
  if (!cursorMonitor_) return;
  const uint64_t token = *cursorMonitor_;
  cursorMonitor_.reset();
  ui::Application::shared().removeMonitor(token);
  logLine(std::string("SCENEHOST 커서 모니터 정지 interactive=") + boolText(interactive_));
}

void SceneRuntimeHost::handleCursorEvent(const ui::Event& event) {
  if (!runtime_ || !windowFrame_ || !event.hasSystemEvent) return;
  const ui::Rect global = ui::globalRectFromScreen({event.locationInScreen.x, event.locationInScreen.y, 0, 0});
  const ui::Rect frame = CursorMapper::cgWindowFrame(*windowFrame_, primaryScreenHeight_);
  const auto p = CursorMapper::unityPoint(frame, {global.x, global.y});
  runtime_->injectCursor(p.x, p.y);
}

void SceneRuntimeHost::startParentWatchdog() {
  std::weak_ptr<SceneRuntimeHost> weak = weak_from_this();
  watchdog_ = main_.add_timer(kParentWatchInterval, kParentWatchInterval, [weak] {
    auto host = weak.lock();
    if (!host) exitProcess(kExitOrderly);
    host->checkParent();
  });
}

void SceneRuntimeHost::checkParent() {
  if (parent_() != parentPID_) shutdown("parent-lost");
}

void SceneRuntimeHost::onMain(const std::function<void()>& job) {
  if (std::this_thread::get_id() == mainThread_) {
    job();
    return;
  }
  std::promise<void> done;
  main_.post([&] {
    job();
    done.set_value();
  });
  done.get_future().wait();
}

void SceneRuntimeHost::shutdown(const std::string& reason) {
  onMain([&] {
    if (ended_) return;
    ended_ = true;
    removeCursorMonitor();
    if (runtime_) runtime_->stop();
    logLine("SCENEHOST 종료 reason=" + reason);
    if (watchdog_) main_.cancel_timer(*watchdog_);
    watchdog_.reset();
    exit_(kExitOrderly);
  });
}

void SceneRuntimeHost::readStdin() {
  // The reader holds the host for as long as it reads.
  reader_ = std::thread([self = shared_from_this()] {
    set_thread_name(kReaderQueue);
    LineReader reader(self->inputFd_);
    while (auto line = reader.next()) {
      auto command = line->overLimit ? std::nullopt : SceneHostCommand::parse(line->text);
      if (command)
        self->onMain([&] { self->apply(*command); });
      else
        logLine(ignoredLineText(utf8::lossy(line->text)));
    }
    self->shutdown("stdin-eof");
  });
}

int runSceneHost(const std::vector<std::string>& args) {
  // SIGTERM, SIGINT and SIGHUP end the host by their signal, as before,
  // once its control socket is removed.
  end_signals::take_on_thread();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  RunLoop& loop = RunLoop::current();
  auto& app = ui::Application::shared();
  app.setMainLoop(loop);
  app.setActivationPolicy(ui::ActivationPolicy::prohibited);
  auto launch = SceneHostLaunch::parse(args);
  if (!launch) {
    logLine(kUsageLine);
    return kExitUsage;
  }
  app.registerProcess("VelmoraSceneHost");
  // Tests and users look at the window and move the pointer through it.
  auto control = platform::DesktopControl::startFromEnvironment("VelmoraSceneHost");
  if (!control) logLine("SCENEHOST control socket: " + control.error());
  if (control && *control) app.attachControl(**control);
  std::string socketPath = control && *control ? (*control)->path() : std::string();

  static std::shared_ptr<SceneRuntimeHost> host;
  host = std::make_shared<SceneRuntimeHost>(std::move(*launch));
  host->setExitFunction([socketPath](int code) {
    if (!socketPath.empty()) ::unlink(socketPath.c_str());
    SceneRuntimeHost::exitProcess(code);
  });
  if (auto started = host->start(); !started) {
    logLine("SCENEHOST 시작 실패 error=" + started.error());
    if (!socketPath.empty()) ::unlink(socketPath.c_str());
    SceneRuntimeHost::exitProcess(kExitStartFailure);
  }
  loop.run();
  return kExitOrderly;
}

}  // namespace velmora::scenehost
