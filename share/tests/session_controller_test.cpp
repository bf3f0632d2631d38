// The session controller on its main loop, with sessions from its factory.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "delivery/session_controller.hpp"
#include "fakes/fake_session.hpp"
#include "helper_device.hpp"
#include "velmora/task.hpp"

namespace session_controller_test {
using namespace velmora::share;
using namespace velmora::share::testing;
using velmora::Task;
using velmora::share::protocol::MessageType;
using velmora::share::protocol::QzmFrame;
using State = SessionState::Case;

namespace {

Task<void> until(std::function<bool()> condition) {
  for (int i = 0; i < 1000 && !condition(); ++i) co_await velmora::sleep_for(std::chrono::milliseconds(5));
}

// A controller whose factory hands out fake sessions and keeps them.
struct Rig {
  std::shared_ptr<SessionReference> reference = std::make_shared<SessionReference>();
  std::vector<std::shared_ptr<FakeSession>> made;
  std::vector<RemoteSession::Configuration> configurations;
  std::vector<SessionState> states;
  std::vector<std::string> unavailable;
  std::vector<QzmFrame> events;
  std::shared_ptr<SessionController> controller;

  Rig() {
    controller = SessionController::create(AdbTransport(kFakeAdb), reference, [this](const RemoteSession::Configuration& c) {
      configurations.push_back(c);
      made.push_back(std::make_shared<FakeSession>(c.serial));
      return made.back();
    });
    controller->onStateChange = [this](const SessionState& s) { states.push_back(s); };
    controller->onUnavailable = [this](const std::string& r) { unavailable.push_back(r); };
    controller->onEvent = [this](const QzmFrame& f) { events.push_back(f); };
  }
  // Starts a connect beside the test's task; its outcome lands in `out`.
  void start(std::string serial, std::optional<SessionController::Connected>& out) {
    velmora::Executor::current().spawn([](std::shared_ptr<SessionController> c, std::string s,
                                          std::optional<SessionController::Connected>* o) -> Task<void> {
      *o = co_await c->connect(std::move(s));
    }(controller, std::move(serial), &out));
  }
};

void runOnMainLoop(std::function<Task<void>()> body) { velmora::Executor::run(body()); }

}  // namespace

TEST(SessionController, RealSessionsFailTheTransportsPackageCheck) {
  runOnMainLoop([]() -> Task<void> {
    auto reference = std::make_shared<SessionReference>();
    auto controller = SessionController::create(AdbTransport(kFakeAdb), reference, [](const RemoteSession::Configuration& c) {
      return std::static_pointer_cast<SessionConnection>(RemoteSession::create(c));
    });
    auto connected = co_await controller->connect("emulator-5554");
    EXPECT_FALSE(connected);
    if (!connected) {
      EXPECT_EQ(connected.error().description(), "Unable to start helper: invalid selected resource");
    }
    EXPECT_EQ(controller->state(), SessionState::failed("Unable to start helper: invalid selected resource"));
    EXPECT_EQ(reference->current(), nullptr);
  });
}

TEST(SessionController, ANewerConnectSupersedesOneStillConnecting) {
  runOnMainLoop([]() -> Task<void> {
    Rig rig;
    std::optional<SessionController::Connected> first, second;
    rig.start("R5C", first);
    co_await until([&] { return rig.made.size() == 1; });
    EXPECT_TRUE(rig.made[0]->waitForConnectCall());
    // A frame from a session that is still connecting is not forwarded.
    rig.made[0]->onEvent()(QzmFrame{MessageType::logEvent, 0, {}});
    rig.start("R5C", second);
    co_await until([&] { return rig.made.size() == 2; });
    EXPECT_EQ(rig.made[0]->shutdowns(), 1);  // taken out by the newer attempt

    rig.made[0]->finishConnect({});
    co_await until([&] { return first.has_value(); });
    EXPECT_FALSE(*first);
    if (*first) co_return;
    EXPECT_EQ(*first->error().connection(), ConnectionError::streamClosed());
    EXPECT_EQ(rig.made[0]->shutdowns(), 2);  // it had connected, so it is shut down again

    rig.made[1]->finishConnect({});
    co_await until([&] { return second.has_value(); });
    EXPECT_TRUE(*second);
    if (!(*second)) co_return;
    EXPECT_EQ(**second, rig.made[1]);
    EXPECT_EQ(rig.reference->current(), rig.made[1]);
    EXPECT_EQ(rig.states, (std::vector<SessionState>{SessionState::of(State::connecting), SessionState::of(State::connecting),
                                                     SessionState::of(State::ready)}));
    EXPECT_TRUE(rig.controller->isConnected());

    // Events of the current session are forwarded on the main loop; the old one's never.
    rig.made[1]->onEvent()(QzmFrame{MessageType::displayChanged, 0, {1}});
    rig.made[0]->onEvent()(QzmFrame{MessageType::displayChanged, 0, {2}});
    co_await until([&] { return !rig.events.empty(); });
    co_await velmora::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.events, (std::vector<QzmFrame>{{MessageType::displayChanged, 0, {1}}}));

    const auto& c = rig.configurations.back();
    EXPECT_EQ(c.apkPath, "/data/local/tmp/tallyport-helper.apk");
    EXPECT_EQ(c.helperClass, "/ com.tallyport.helper.Main");
    EXPECT_EQ(c.requestTimeout, 5);
    EXPECT_EQ(c.handshakeTimeout, 10);
    EXPECT_EQ(c.adbPath(), kFakeAdb);
  });
}

TEST(SessionController, DisconnectWhileConnectingWins) {
  runOnMainLoop([]() -> Task<void> {
    Rig rig;
    std::optional<SessionController::Connected> result;
    rig.start("R5C", result);
    co_await until([&] { return rig.made.size() == 1; });
    rig.controller->disconnect();
    EXPECT_EQ(rig.controller->state(), SessionState::of(State::disconnected));
    rig.made[0]->finishConnect({});
    co_await until([&] { return result.has_value(); });
    EXPECT_FALSE(*result);
    if (*result) co_return;
    EXPECT_EQ(*result->error().connection(), ConnectionError::streamClosed());
    EXPECT_EQ(rig.controller->state(), SessionState::of(State::disconnected));
    EXPECT_EQ(rig.made[0]->shutdowns(), 2);
    EXPECT_EQ(rig.reference->current(), nullptr);
  });
}

TEST(SessionController, FailureLossAndFailPublishNoSessionAndAdvanceTheGeneration) {
  runOnMainLoop([]() -> Task<void> {
    Rig rig;
    std::optional<SessionController::Connected> result;
    uint64_t generation = rig.reference->snapshot().generation;
    auto advanced = [&] {
      const uint64_t now = rig.reference->snapshot().generation;
      const bool moved = now > generation;
      generation = now;
      return moved;
    };

    // A failing connect: state failed with the error's text, the session shut down.
    rig.start("R5C", result);
    co_await until([&] { return rig.made.size() == 1; });
    rig.made[0]->finishConnect(std::unexpected(ConnectionError::with(ConnectionError::Kind::handshakeFailed, "expected v1, got v2")));
    co_await until([&] { return result.has_value(); });
    EXPECT_FALSE(*result);
    EXPECT_EQ(rig.controller->state(), SessionState::failed("Helper handshake failed: expected v1, got v2"));
    EXPECT_EQ(rig.made[0]->shutdowns(), 1);
    EXPECT_TRUE(advanced());

    // A ready session that ends: disconnected, then unavailable.
    result.reset();
    rig.start("R5C", result);
    co_await until([&] { return rig.made.size() == 2; });
    rig.made[1]->finishConnect({});
    co_await until([&] { return result.has_value(); });
    EXPECT_TRUE(advanced());
    EXPECT_EQ(rig.reference->current(), rig.made[1]);
    rig.states.clear();
    rig.made[1]->onDisconnect()();
    co_await until([&] { return !rig.unavailable.empty(); });
    EXPECT_EQ(rig.states, std::vector<SessionState>{SessionState::of(State::disconnected)});
    EXPECT_EQ(rig.unavailable, std::vector<std::string>{"helper session ended"});
    EXPECT_EQ(rig.reference->current(), nullptr);
    EXPECT_TRUE(advanced());
    rig.made[1]->onDisconnect()();  // a second notice of the same end changes nothing
    co_await velmora::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.unavailable.size(), 1u);

    rig.controller->fail("device gone");
    EXPECT_EQ(rig.controller->state(), SessionState::failed("device gone"));
    EXPECT_TRUE(advanced());
    rig.controller->disconnect();
    EXPECT_EQ(rig.controller->state(), SessionState::of(State::disconnected));
    EXPECT_TRUE(advanced());
  });
}

TEST(SessionController, ForwardsDeliveryObservationsToTheCurrentSink) {
  runOnMainLoop([]() -> Task<void> {
    Rig rig;
    std::vector<RequestObservation> seen;
    const RequestObservation o{RequestObservation::Kind::ping, RequestObservation::Outcome::success(0.1)};
    rig.controller->forwardDeliveryObservation(o);  // no sink yet
    rig.controller->setObservationSink([&](const RequestObservation& x) { seen.push_back(x); });
    rig.controller->forwardDeliveryObservation(o);
    rig.controller->setObservationSink(nullptr);
    rig.controller->forwardDeliveryObservation(o);
    EXPECT_EQ(seen, std::vector<RequestObservation>{o});
    co_return;
  });
}
}  // namespace session_controller_test
