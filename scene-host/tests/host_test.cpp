// The host on this process's simulated desktop: how it applies state lines,
// its window, the pointer feed, the reader and the orderly end.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop.hpp"
#include "platform/testing/process_state.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "line_reader.hpp"
#include "scene_log.hpp"
#include "scene_runtime_host.hpp"
#include "stub_runtime.hpp"
#include "velmora/run_loop.hpp"

using namespace velmora::scenehost;
namespace ui = velmora::ui;
using velmora::platform::SimDesktop;

namespace {

// Every runtime call and every log line, in one order.
struct Journal {
  std::vector<std::string> entries;
  std::mutex m;
  void add(std::string e) {
    std::lock_guard lock(m);
    entries.push_back(std::move(e));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(m);
    return std::exchange(entries, {});
  }
};

class RecordingRuntime : public SceneRuntime {
 public:
  explicit RecordingRuntime(Journal& j) : j_(j) {}
  std::expected<void, SceneHostError> start(ui::Window& w) override {
    j_.add("start " + std::to_string(static_cast<int>(w.frame().width)));
    return {};
  }
  void setPaused(bool p) override { j_.add(p ? "setPaused true" : "setPaused false"); }
  void injectCursor(double x, double y) override { j_.add("cursor " + cursorNumberText(x) + " " + cursorNumberText(y)); }
  void stop() override { j_.add("stop"); }

 private:
  Journal& j_;
};

class SceneHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmora::platform::testing::resetProcessState();
    ui::Application::shared().resetForTesting();
  }
  void TearDown() override {
    if (host_) host_->joinReader();
    host_.reset();
    ui::Application::shared().resetForTesting();
    velmora::platform::testing::resetProcessState();
  }

  std::shared_ptr<SceneRuntimeHost> makeHost(bool interactive, bool failing = false) {
    SceneHostLaunch launch{"/pkg", SceneRuntimeKind::stub, interactive};
    host_ = std::make_shared<SceneRuntimeHost>(
        launch, [this, failing](const SceneHostLaunch&)
                    -> std::expected<std::unique_ptr<SceneRuntime>, UnityRuntimeLoader::MissingComponent> {
          if (failing) return std::unexpected(UnityRuntimeLoader::MissingComponent{"scene.runtime unity 게이트"});
          return std::make_unique<RecordingRuntime>(journal_);
        });
    host_->setExitFunction([this](int code) {
      journal_.add("exit " + std::to_string(code));
      exited_ = true;
    });
    return host_;
  }

  // Gives the host a pipe as standard input; the test writes into `input_`.
  void pipeInput() {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    host_->setInputDescriptor(fds[0]);
    readEnd_ = fds[0];
    input_ = fds[1];
  }
  // Writes `bytes` as standard input and closes it, on a thread of its own as
  // the engine does, running the main loop until the host has ended.
  void feedAndRun(std::string bytes = {}) {
    std::thread writer([this, bytes = std::move(bytes)] {
      for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(input_, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      ::close(input_);
    });
    auto& loop = ui::Application::shared().mainLoop();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The reader's last job runs on the main loop, so the loop runs while it is awaited.
    auto joined = std::async(std::launch::async, [this] { host_->joinReader(); });
    while (joined.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < giveUp)
      loop.run_once(velmora::Nanos(10'000'000));
    writer.join();
    ASSERT_EQ(joined.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the reader did not end";
    ::close(readEnd_);
    ASSERT_TRUE(exited_);
  }

  Journal journal_;
  ScopedLogCapture capture_{[this](std::string_view l) { journal_.add(std::string(l)); }};
  std::shared_ptr<SceneRuntimeHost> host_;
  std::atomic<bool> exited_{false};
  int input_ = -1, readEnd_ = -1;
};

using Lines = std::vector<std::string>;

TEST_F(SceneHostTest, ApplyTellsTheRuntimeOnlyOfPauseChangesOnce) {
  auto host = makeHost(false);
  ASSERT_TRUE(host->loadRuntime());
  EXPECT_EQ(journal_.take(), Lines{}) << "a non-interactive launch writes no state line";
  struct Step {
    SceneHostCommand command;
    Lines want;
  };
  const Step steps[] = {
      {{true, false}, {"setPaused true", "SCENEHOST paused=true interactive=false"}},
      {{true, false}, {}},
      {{true, true}, {"SCENEHOST 커서 모니터 시작 interactive=true", "SCENEHOST paused=true interactive=true"}},
      {{false, true}, {"setPaused false", "SCENEHOST paused=false interactive=true"}},
      {{false, false}, {"SCENEHOST 커서 모니터 정지 interactive=false", "SCENEHOST paused=false interactive=false"}},
      {{false, true}, {"SCENEHOST 커서 모니터 시작 interactive=true", "SCENEHOST paused=false interactive=true"}},
      {{true, false},
       {"setPaused true", "SCENEHOST 커서 모니터 정지 interactive=false", "SCENEHOST paused=true interactive=false"}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    host->apply(steps[i].command);
    EXPECT_EQ(journal_.take(), steps[i].want) << "step " << i;
    EXPECT_EQ(host->hasCursorMonitor(), steps[i].command.interactive) << "step " << i;
  }
}

TEST_F(SceneHostTest, AnInteractiveLaunchStartsTheMonitorBeforeTheWindow) {
  auto host = makeHost(true);
  pipeInput();
  ASSERT_TRUE(host->start());
  EXPECT_EQ(journal_.take(), (Lines{"SCENEHOST 커서 모니터 시작 interactive=true",
                                     "SCENEHOST paused=false interactive=true", "start 1440",
                                     "SCENEHOST start runtime=stub root=/pkg"}));
  feedAndRun();
}

TEST_F(SceneHostTest, PointerEventsBeforeTheWindowOrWithoutASystemEventAreIgnored) {
  auto host = makeHost(true);
  ASSERT_TRUE(host->loadRuntime());
  journal_.take();
  ui::Event moved;
  moved.type = ui::eventtype::mouseMoved;
  moved.hasSystemEvent = true;
  host->handleCursorEvent(moved);
  EXPECT_EQ(journal_.take(), Lines{}) << "no window yet";
}

TEST_F(SceneHostTest, TheWindowCoversThePrimaryScreenAtDesktopLevel) {
  SimDesktop::shared().addDisplay({.bounds = {1440, 0, 1920, 1080}});
  auto host = makeHost(false);
  pipeInput();
  ASSERT_TRUE(host->start());
  auto w = host->window();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->frame(), (ui::Rect{0, 0, 1440, 900}));
  EXPECT_EQ(host->windowFrame(), w->frame());
  EXPECT_EQ(host->primaryScreenHeight(), 900);
  EXPECT_EQ(w->level(), -2147483610);
  EXPECT_EQ(w->collectionBehavior(), 273u);
  EXPECT_TRUE(w->ignoresMouseEvents());
  EXPECT_FALSE(w->isOpaque());
  EXPECT_EQ(w->backgroundColor(), ui::Color::black());
  EXPECT_EQ(w->styleMask(), ui::stylemask::borderless);
  ASSERT_TRUE(w->contentView());
  EXPECT_TRUE(w->contentView()->wantsLayer());
  EXPECT_EQ(w->contentView()->frame(), (ui::Rect{0, 0, 1440, 900}));
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->isKeyWindow()) << "ordered in without activation";
  EXPECT_TRUE(host->hasWatchdog());
  EXPECT_EQ(journal_.take(), (Lines{"start 1440", "SCENEHOST start runtime=stub root=/pkg"}));

  // The pointer through the toolkit's event records: only those carrying a system event count.
  ui::Event e;
  e.type = ui::eventtype::mouseMoved;
  e.locationInScreen = {720, 450};
  host->handleCursorEvent(e);
  EXPECT_EQ(journal_.take(), Lines{});
  e.hasSystemEvent = true;
  host->handleCursorEvent(e);
  e.locationInScreen = {-50, -10};
  host->handleCursorEvent(e);
  e.locationInScreen = {360, 675};
  host->handleCursorEvent(e);
  e.locationInScreen = {3000, 1000};
  host->handleCursorEvent(e);
  EXPECT_EQ(journal_.take(), (Lines{"cursor 0.5 0.5", "cursor 0.0 0.0", "cursor 0.25 0.75", "cursor 1.0 1.0"}));
  feedAndRun();
}

TEST_F(SceneHostTest, WithoutScreensTheWindowIsFullHDAtTheOrigin) {
  for (const auto& d : SimDesktop::shared().displays()) SimDesktop::shared().removeDisplay(d.id);
  ASSERT_TRUE(ui::Screen::screens().empty());
  ASSERT_FALSE(ui::Screen::mainScreen());
  auto host = makeHost(false);
  pipeInput();
  ASSERT_TRUE(host->start());
  EXPECT_EQ(host->window()->frame(), (ui::Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(host->windowFrame(), (ui::Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(host->primaryScreenHeight(), 1080);
  feedAndRun();
}

TEST_F(SceneHostTest, AFailingRuntimeMakesNoWindow) {
  auto host = makeHost(false, /*failing=*/true);
  auto started = host->start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "unity 런타임 구성 누락 또는 무효: scene.runtime unity 게이트");
  EXPECT_FALSE(host->window());
  EXPECT_FALSE(host->hasWatchdog());
  EXPECT_TRUE(ui::Application::shared().windows().empty());
}

TEST_F(SceneHostTest, TheReaderAppliesLinesInOrderAndEndsAtEndOfInput) {
  auto host = makeHost(false);
  pipeInput();
  ASSERT_TRUE(host->start());
  journal_.take();
  // A runaway line is cut for the log and ignored, even when it would parse.
  const std::string longLine = R"({"paused":true,"interactive":false,"pad":")" + std::string(kLineLimit, 'x') + "\"}";
  feedAndRun("{\"paused\":true,\"interactive\":false}\n"
             "{\"paused\":true,\"interactive\":false}\n"
             "{\"paused\":true}\n"
             "\n"
             "{\"paused\":false,\"interactive\":true}\n" +
             longLine + "\n" + "{\"interactive\":false,\"paused\":false}");
  EXPECT_EQ(journal_.take(), (Lines{
                                 "setPaused true",
                                 "SCENEHOST paused=true interactive=false",
                                 R"(SCENEHOST command 무시 line={"paused":true})",
                                 "SCENEHOST command 무시 line=<빈 줄>",
                                 "setPaused false",
                                 "SCENEHOST 커서 모니터 시작 interactive=true",
                                 "SCENEHOST paused=false interactive=true",
                                 "SCENEHOST command 무시 line=" + longLine.substr(0, kLineLimit),
                                 "SCENEHOST 커서 모니터 정지 interactive=false",
                                 "SCENEHOST paused=false interactive=false",
                                 "stop",
                                 "SCENEHOST 종료 reason=stdin-eof",
                                 "exit 0",
                             }));
}

TEST_F(SceneHostTest, ALostParentEndsTheHost) {
  auto host = makeHost(true);
  pid_t parent = 4242;
  host->setParentProcess([&] { return parent; });
  pipeInput();
  ASSERT_TRUE(host->start());
  journal_.take();
  host->checkParent();
  EXPECT_EQ(journal_.take(), Lines{}) << "same parent";
  parent = 1;
  host->checkParent();
  EXPECT_EQ(journal_.take(), (Lines{"SCENEHOST 커서 모니터 정지 interactive=true", "stop",
                                     "SCENEHOST 종료 reason=parent-lost", "exit 0"}));
  EXPECT_FALSE(host->hasWatchdog());
  feedAndRun();
  EXPECT_EQ(journal_.take(), Lines{}) << "the end runs once";
}

}  // namespace
