// The native control over a private simulated desktop: how enabling maps
// the handoff's answer to the service's errors, which handoff states tell the
// runtime that input is local again, and which helper answers make a
// diagnostic record.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/share_control.hpp"
#include "fakes/control_desk.hpp"
#include "fakes/fake_session.hpp"
#include "helper_device.hpp"
#include "platform/input/event_system.hpp"

namespace share_control_test {
using namespace velmora;
using namespace velmora::share;
using namespace velmora::share::testing;
using namespace std::chrono_literals;
namespace M = velmora::share::protocol::Messages;
using protocol::MessageType;
using protocol::QzmFrame;

namespace {

struct ControlRig : ControlDesk {
  std::shared_ptr<NativeShareControl> control;
  int entries = 0, locals = 0, unavailable = 0;

  ControlRig() : ControlDesk(protocol::HelperCapabilities::currentPointerPath) {
    control = NativeShareControl::create(reference, {}, {&es, &clock, permissions, false});
    control->onEntry = [this] { ++entries; };
    control->onLocal = [this] { ++locals; };
    control->onUnavailable = [this] { ++unavailable; };
  }
  ~ControlRig() {
    control->stop();
    settle();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(es.waitUntilIdle(5s));
      std::this_thread::sleep_for(10ms);
      while (RunLoop::current().run_once(Nanos(0))) {
      }
    }
  }
};

ShareCommand start(std::optional<std::string> edge, std::optional<uint32_t> display) {
  ShareCommand c;
  c.id = 7;
  c.operation = "start";
  c.edge = std::move(edge);
  c.displayId = display;
  return c;
}

TEST(NativeShareControl, EnableAnswers) {
  struct Case {
    const char* name;
    ShareCommand command;
    bool trusted, listening, tapsAllowed;
    std::optional<ShareError> error;
  };
  const Case cases[] = {
      {"ready", start("left", 1), true, true, true, std::nullopt},
      {"no display", start("left", std::nullopt), true, true, true, ShareError::invalidCommand},
      {"edge middle", start("middle", 1), true, true, true, ShareError::invalidCommand},
      {"no edge", start(std::nullopt, 1), true, true, true, ShareError::invalidCommand},
      {"no accessibility", start("left", 1), false, true, true, ShareError::accessibilityRequired},
      {"capture refused, monitoring granted", start("left", 1), true, true, false, ShareError::captureUnavailable},
      {"capture refused, monitoring missing", start("left", 1), true, false, false,
       ShareError::inputMonitoringRequired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlRig rig;
    rig.permissions->trusted = c.trusted;
    rig.permissions->listening = c.listening;
    if (!c.tapsAllowed) rig.es.setPermissions(false, false);
    EXPECT_EQ(rig.control->enable(c.command), c.error);
    EXPECT_EQ(rig.control->handoff().isEdgeSwitchEnabled(), !c.error);
    if (!c.error) {
      EXPECT_EQ(rig.control->enable(c.command), std::nullopt);  // already enabled
    }
  }
}

TEST(NativeShareControl, EntryAndReturnNotices) {
  ControlRig rig;
  ASSERT_EQ(rig.control->enable(start("left", 1)), std::nullopt);
  rig.settle();
  const int localsAtStart = rig.locals;  // the activation reports local
  rig.es.hardwareMoveTo({300, 450});
  rig.settle();
  rig.es.hardwareMoveTo({0, 450});
  rig.settle();
  EXPECT_EQ(rig.entries, 1);
  EXPECT_EQ(rig.locals, localsAtStart);  // arming and remote are not local
  EXPECT_FALSE(rig.control->held());
  ASSERT_TRUE(rig.control->grant());
  rig.control->returnNow();
  rig.settle();
  EXPECT_GT(rig.locals, localsAtStart);
  EXPECT_EQ(rig.unavailable, 0);
}

TEST(NativeShareControl, OnlyFailedPlacementsAreReported) {
  using S = protocol::PointerDeliveryStatus;
  using input::SemanticPointerEvent;
  auto answer = [](S status) {
    return [status](const QzmFrame& q) -> SessionResult<QzmFrame> {
      return QzmFrame{MessageType::pointerResult, q.requestId, M::pointerResult(status, 0, 0)};
    };
  };
  struct Case {
    const char* name;
    SemanticPointerEvent event;
    FakeSession::Reply reply;
    int emitted;
  };
  const Case cases[] = {
      {"failed placement", {SemanticPointerEvent::Place{0.5f, 0.5f}}, answer(S::failed), 1},
      {"placement delivered", {SemanticPointerEvent::Place{0.5f, 0.5f}}, answer(S::delivered), 0},
      {"placement timed out", {SemanticPointerEvent::Place{0.5f, 0.5f}},
       [](const QzmFrame&) -> SessionResult<QzmFrame> {
         return std::unexpected(ConnectionError::with(ConnectionError::Kind::timeout, "t"));
       },
       0},
      {"failed scroll", {SemanticPointerEvent::Scroll{1, 1}}, answer(S::failed), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = std::make_shared<FakeSession>();
    session->setConnected(true);
    session->setReply(c.reply);
    auto reference = std::make_shared<SessionReference>();
    reference->set(session, {protocol::HelperCapabilities::currentPointerPath});
    auto sender = InputSender::create(reference, 64, 0.75);
    std::atomic<int> emitted{0};
    observePlaceFailure(*sender, [&] { ++emitted; });
    sender->enqueuePointer(c.event);
    sender->waitForDrain();
    EXPECT_EQ(emitted, c.emitted);
  }
}

}  // namespace
}  // namespace share_control_test
