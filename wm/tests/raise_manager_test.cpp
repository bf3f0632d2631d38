// Raise sequences as sequences of handle_message calls against stub
// application inboxes and a stub input inbox, on a fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actor/raise_manager/raise_manager.hpp"
#include "model_test_support.hpp"
#include "reactor_world.hpp"
#include "velmora/clock.hpp"

namespace raise_manager_test {
namespace {

using namespace std::chrono_literals;
using model_test::win;
using quarn_wm::actor::app::AppThreadHandle;
using quarn_wm::actor::raise_manager::RaiseCompleted;
using quarn_wm::actor::raise_manager::RaiseManager;
using quarn_wm::actor::raise_manager::RaiseRequest;
using quarn_wm::actor::raise_manager::RaiseTimeout;
using quarn_wm::actor::reactor::Quiet;
using quarn_wm::model::WindowId;
using velmora::log::Level;
using velmora::platform::Point;
using Raise = quarn_wm::actor::app::Request::Raise;
using Windows = std::vector<WindowId>;

// An application thread that only collects its raise requests.
struct StubApp {
  AppThreadHandle handle;
  velmora::Receiver<quarn_wm::actor::app::Request> inbox;

  std::vector<Raise> raises() {
    std::vector<Raise> out;
    while (auto env = inbox.try_recv())
      if (auto* r = std::get_if<Raise>(&env->message.value)) out.push_back(*r);
    return out;
  }
};

class RaiseManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = model_test::LogCapture::install("trace");
    auto [tx, rx] = velmora::channel<quarn_wm::actor::input::Request>();
    input_rx.emplace(std::move(rx));
    manager.emplace(std::move(tx), clock);
  }
  void TearDown() override { log->uninstall(log); }

  StubApp& app(std::int32_t pid) {
    auto it = apps.find(pid);
    if (it == apps.end()) {
      auto [handle, rx] = AppThreadHandle::channel();
      it = apps.emplace(pid, StubApp{std::move(handle), std::move(rx)}).first;
    }
    return it->second;
  }

  // A request with handles for the given pids.
  RaiseRequest request(std::vector<Windows> groups, std::optional<WindowId> focus = std::nullopt,
                       std::optional<Point> warp = std::nullopt, std::vector<std::int32_t> pids = {},
                       bool quiet = false) {
    RaiseRequest r;
    r.raise_windows = std::move(groups);
    if (focus) r.focus_window = {{*focus, warp}};
    for (std::int32_t pid : pids) r.app_handles.emplace(pid, app(pid).handle);
    r.quiet = quiet;
    return r;
  }

  std::vector<Point> warps() {
    std::vector<Point> out;
    while (auto env = input_rx->try_recv())
      if (auto* w = std::get_if<quarn_wm::actor::input::Request::WarpMouse>(&env->message.value))
        out.push_back(w->point);
    return out;
  }

  void complete(const Windows& windows, std::uint64_t sequence) {
    for (const WindowId& w : windows) manager->handle_message(RaiseCompleted{w, sequence});
  }

  // Times out the active sequence as the reactor's raise timer does.
  void time_out() {
    const auto* a = manager->active();
    ASSERT_TRUE(a);
    clock.advance(250ms);
    manager->set_timeout_sent();
    manager->handle_message(RaiseTimeout{a->sequence_id});
  }

  std::size_t count(Level level, const std::string& message) const {
    std::size_t n = 0;
    for (const auto& r : log->records) n += r.level == level && r.message == message;
    return n;
  }

  velmora::FakeClock clock;
  std::shared_ptr<model_test::LogCapture> log;
  std::map<std::int32_t, StubApp> apps;
  std::optional<velmora::Receiver<quarn_wm::actor::input::Request>> input_rx;
  std::optional<RaiseManager> manager;
};

TEST_F(RaiseManagerTest, ARequestThatStartsNothingStillTakesANumberAndTheNextStartsInTheSameCall) {
  manager->handle_message(request({{win(1, 1)}}, std::nullopt, std::nullopt, {1}));
  ASSERT_EQ(app(1).raises().size(), 1u);
  manager->handle_message(request({{}, {}}));                                   // number 2, starts nothing
  manager->handle_message(request({{win(2, 1)}}, std::nullopt, std::nullopt, {2}));  // number 3, queued
  EXPECT_EQ(manager->queued(), 2u);
  EXPECT_TRUE(app(2).raises().empty());

  complete({win(1, 1)}, 1);
  const std::vector<Raise> third = app(2).raises();
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].sequence_id, 3u);
  EXPECT_EQ(third[0].windows, Windows{win(2, 1)});
  ASSERT_TRUE(manager->active());
  EXPECT_EQ(manager->active()->sequence_id, 3u);
  EXPECT_EQ(manager->next_sequence_id(), 4u);
  EXPECT_EQ(manager->queued(), 0u);
  EXPECT_EQ(count(Level::Debug, "Processing layout response with 2 raise_windows"), 1u);
}

TEST_F(RaiseManagerTest, AFocusWindowAloneIsSentAtOnceWithTheWarpAndCompletesWithItsCompletion) {
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    manager->handle_message(request({}, win(1, 7), Point{30, 40}, {1}, quiet));
    const std::vector<Raise> sent = app(1).raises();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].windows, Windows{win(1, 7)});
    EXPECT_EQ(sent[0].quiet, quiet ? Quiet::Yes : Quiet::No);
    EXPECT_EQ(warps(), std::vector<Point>{(Point{30, 40})});
    ASSERT_TRUE(manager->active());
    EXPECT_EQ(manager->active()->pending.size(), 1u);

    clock.advance(12ms);
    complete({win(1, 7)}, sent[0].sequence_id);
    EXPECT_FALSE(manager->active());
  }
  EXPECT_EQ(count(Level::Trace, "Raise sequence completed after 12ms"), 2u);
  EXPECT_EQ(count(Level::Trace, "Focus window request sent and added to pending raises"), 2u);
}

// The focus group waits for the other groups, by completion or by time-out,
// and goes out with the focus window traded to the last place.
TEST_F(RaiseManagerTest, TheFocusGroupFollowsTheOtherGroupsWithTheFocusWindowLast) {
  for (bool by_timeout : {false, true}) {
    SCOPED_TRACE(by_timeout);
    manager->handle_message(
        request({{win(1, 1), win(1, 2), win(1, 3)}, {win(2, 5), win(2, 6)}}, win(1, 1), Point{5, 6}, {1, 2}, false));
    const std::vector<Raise> other = app(2).raises();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].windows, (Windows{win(2, 5), win(2, 6)}));
    EXPECT_EQ(other[0].quiet, Quiet::Yes);
    EXPECT_TRUE(app(1).raises().empty());
    EXPECT_TRUE(warps().empty());
    const std::uint64_t seq = other[0].sequence_id;

    complete({win(2, 5)}, seq);
    EXPECT_TRUE(app(1).raises().empty());
    if (by_timeout)
      time_out();
    else
      complete({win(2, 6)}, seq);

    const std::vector<Raise> focus = app(1).raises();
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0].windows, (Windows{win(1, 3), win(1, 2), win(1, 1)}));
    EXPECT_EQ(focus[0].quiet, Quiet::No);
    EXPECT_EQ(focus[0].sequence_id, seq);
    EXPECT_EQ(warps(), std::vector<Point>{(Point{5, 6})});
    // A time-out gives up the first phase's raises and the focus group runs on a fresh token.
    EXPECT_EQ(other[0].cancel.is_cancelled(), by_timeout);
    EXPECT_EQ(focus[0].cancel.same_token(other[0].cancel), !by_timeout);
    EXPECT_FALSE(focus[0].cancel.is_cancelled());
    ASSERT_TRUE(manager->active());
    EXPECT_FALSE(manager->active()->timeout_sent);
    EXPECT_EQ(manager->active()->started_at, clock.monotonic());

    complete(focus[0].windows, seq);
    EXPECT_FALSE(manager->active());
  }
  ASSERT_EQ(count(Level::Warn, "Sequence 2 timed out, clearing pending raises: {WindowId { pid: 2, idx: 6 }}"), 1u);
}

TEST_F(RaiseManagerTest, OnlyTheFirstGroupWithTheFocusWindowIsHeldBack) {
  manager->handle_message(request({{win(1, 1), win(1, 2)}, {win(1, 1), win(1, 3)}}, win(1, 1), std::nullopt, {1}));
  std::vector<Raise> sent = app(1).raises();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].windows, (Windows{win(1, 3), win(1, 1)}));
  EXPECT_EQ(sent[0].quiet, Quiet::Yes);

  complete(sent[0].windows, sent[0].sequence_id);
  sent = app(1).raises();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].windows, (Windows{win(1, 2), win(1, 1)}));
  EXPECT_TRUE(warps().empty());  // no warp point given
}

TEST_F(RaiseManagerTest, StaleCompletionsAndTimeoutsChangeNothing) {
  manager->handle_message(request({{win(1, 1)}}, std::nullopt, std::nullopt, {1}));
  complete({win(1, 1)}, 1);
  manager->handle_message(request({{win(1, 1), win(1, 2)}}, win(2, 9), std::nullopt, {1, 2}));
  const Raise second = app(1).raises().back();
  ASSERT_EQ(second.sequence_id, 2u);
  clock.advance(300ms);

  manager->handle_message(RaiseCompleted{win(1, 1), 1});
  manager->handle_message(RaiseTimeout{1});
  manager->handle_message(RaiseCompleted{win(1, 99), 2});  // not pending: nothing to remove
  ASSERT_TRUE(manager->active());
  EXPECT_EQ(manager->active()->pending, (std::set<WindowId>{win(1, 1), win(1, 2)}));
  EXPECT_FALSE(second.cancel.is_cancelled());
  EXPECT_TRUE(app(2).raises().empty());
  EXPECT_EQ(count(Level::Trace, "Raise sequence 1 timed out"), 1u);
  for (const auto& r : log->records) EXPECT_NE(r.level, Level::Warn) << r.message;
}

TEST_F(RaiseManagerTest, ASecondResponseWaitsForTheFirstAndIsNumberedOneHigher) {
  manager->handle_message(request({{win(1, 1)}}, win(1, 4), std::nullopt, {1}));
  manager->handle_message(request({{win(2, 1)}}, std::nullopt, std::nullopt, {2}));
  const std::vector<Raise> first = app(1).raises();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(app(2).raises().empty());

  complete(first[0].windows, first[0].sequence_id);
  const std::vector<Raise> focus = app(1).raises();
  ASSERT_EQ(focus.size(), 1u);
  EXPECT_EQ(focus[0].windows, Windows{win(1, 4)});
  EXPECT_TRUE(app(2).raises().empty());

  time_out();  // the focus group never reports back
  EXPECT_TRUE(focus[0].cancel.is_cancelled());
  const std::vector<Raise> second = app(2).raises();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].sequence_id, first[0].sequence_id + 1);
}

TEST_F(RaiseManagerTest, MissingHandlesAndGoneThreads) {
  // A group without a handle is left out with a warning; so the request
  // below has nothing pending and only its focus step, whose application
  // has no handle either: the sequence completes silently, without a warp.
  manager->handle_message(request({{win(3, 1)}}, win(4, 1), Point{1, 1}, {}));
  EXPECT_EQ(count(Level::Warn, "App not found for pid 3"), 1u);
  EXPECT_EQ(count(Level::Warn, "App not found for pid 4"), 0u);
  EXPECT_FALSE(manager->active());
  EXPECT_TRUE(warps().empty());

  // A thread that has gone drops its request; its windows stay pending until the time-out.
  RaiseRequest gone = request({{win(5, 1)}});
  {
    auto [handle, inbox] = AppThreadHandle::channel();
    gone.app_handles.emplace(5, handle);
  }  // the thread's inbox is closed
  manager->handle_message(std::move(gone));
  ASSERT_TRUE(manager->active());
  EXPECT_EQ(manager->active()->pending, std::set<WindowId>{win(5, 1)});
  time_out();
  EXPECT_FALSE(manager->active());
}

class RaiseManagerWithReactor : public reactor_test::ReactorWorld {};

TEST_F(RaiseManagerWithReactor, MissingTargetsEndTheSequenceWithoutATimeout) {
  reactor_test::FakeApp& mail = launch(501);
  mail.requests();
  RaiseManager manager(std::nullopt, clock);
  RaiseRequest r;
  r.raise_windows = {{win(501, 3), win(501, 1)}};
  r.app_handles.emplace(501, mail.handle);
  manager.handle_message(std::move(r));
  ASSERT_TRUE(manager.active());

  auto out = reactor().dispatch_event(
      quarn_wm::actor::reactor::Event::RaiseTargetsMissing{{win(501, 3), win(501, 1)}, manager.active()->sequence_id});
  ASSERT_TRUE(out);
  for (auto& e : out->raise_manager_events) manager.handle_message(std::move(e));
  EXPECT_FALSE(manager.active());
}

}  // namespace
}  // namespace raise_manager_test
