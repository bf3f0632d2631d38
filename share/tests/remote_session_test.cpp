// The adb transport and the helper session over real pipes: fake adb starts
// the fake helper, which answers as its script says.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include "bridge/adb_transport.hpp"
#include "bridge/remote_session.hpp"
#include "helper_device.hpp"
#include "protocol/messages.hpp"
#include "velmora/clock.hpp"
#include "velmora/json.hpp"

namespace remote_session_test {
using namespace velmora::share;
using namespace velmora::share::testing;
using velmora::share::protocol::MessageType;
using velmora::share::protocol::QzmFrame;
namespace json = velmora::json;
using Kind = RequestObservation::Kind;
using Case = RequestObservation::Outcome::Case;

namespace {

// Collects what a session reports, from any thread. A job of the session's
// reader queue may hold the session past the end of a test and report then
// (the end of the helper comes twice: its output and its exit), so the
// handlers share what they fill rather than point into the test's frame.
struct Recorder {
  struct Seen {
    std::mutex m;
    std::vector<QzmFrame> events;
    std::vector<RequestObservation> observations;
    std::vector<LateResponseRecord> late;
    std::atomic<int> disconnects{0};
  };
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  std::mutex& m = seen->m;
  std::vector<QzmFrame>& events = seen->events;
  std::vector<RequestObservation>& observations = seen->observations;
  std::vector<LateResponseRecord>& late = seen->late;
  std::atomic<int>& disconnects = seen->disconnects;

  void attach(RemoteSession& s) {
    s.setOnEvent([seen = seen](const QzmFrame& f) {
      std::lock_guard g(seen->m);
      seen->events.push_back(f);
    });
    s.setOnObservation([seen = seen](const RequestObservation& o) {
      std::lock_guard g(seen->m);
      seen->observations.push_back(o);
    });
    s.setOnLateResponse([seen = seen](const LateResponseRecord& r) {
      std::lock_guard g(seen->m);
      seen->late.push_back(r);
    });
    s.setOnDisconnect([seen = seen] { ++seen->disconnects; });
  }
  size_t count(MessageType type) {
    std::lock_guard g(m);
    size_t n = 0;
    for (const auto& f : events) n += f.type == type;
    return n;
  }
  std::vector<RequestObservation> observed() {
    std::lock_guard g(m);
    return observations;
  }
};

std::string errorText(const SessionError& e) { return e.description(); }

// A session may be let go last on one of its own threads, after the test has
// ended; the clock its queues read must still be there then.
// They are kept for the process, reachable, and never destroyed.
velmora::FakeClock& lastingClock() {
  static std::mutex mutex;
  static auto* clocks = new std::deque<velmora::FakeClock>();
  std::lock_guard lock(mutex);
  return clocks->emplace_back();
}

}  // namespace

TEST(AdbTransport, RefusesUnsafeResourcesBeforeStartingAnything) {
  HelperDevice device;
  const std::string plainFile = (device.dir() / "not-executable").string();
  std::ofstream(plainFile) << "x";
  ::chmod(plainFile.c_str(), 0644);
  const std::string hex64(64, 'a');
  struct Row {
    std::string serial, apk;
    std::optional<std::string> adb;
    bool adbMissing;
  } rows[] = {
      {"", kApk, kFakeAdb, false},
      {std::string(257, 'a'), kApk, kFakeAdb, false},
      {"-s", kApk, kFakeAdb, false},
      {"R5C 1", kApk, kFakeAdb, false},
      {"R5C\n1", kApk, kFakeAdb, false},
      {"R5C", "/data/local/tmp/velmora-share-" + std::string(64, 'A') + ".apk", kFakeAdb, false},
      {"R5C", "/data/local/tmp/velmora-share-" + std::string(63, 'a') + ".apk", kFakeAdb, false},
      {"R5C", "/data/local/tmp/velmora-share-" + std::string(65, 'a') + ".apk", kFakeAdb, false},
      {"R5C", "/data/local/velmora-share-" + hex64 + ".apk", kFakeAdb, false},
      {"R5C", "/data/local/tmp/tallyport-helper.apk", kFakeAdb, false},
      {"R5C", kApk, "adb", false},
      {"R5C", kApk, std::nullopt, false},
      {"R5C", kApk, plainFile, true},
      {"R5C", kApk, (device.dir() / "absent").string(), true},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.serial + " " + c.apk + " " + c.adb.value_or("(none)"));
    auto launched = AdbTransport(c.adb).launch({c.serial, c.apk, "", nullptr, nullptr});
    ASSERT_FALSE(launched);
    if (c.adbMissing)
      EXPECT_TRUE(std::holds_alternative<AdbTransportError::AdbMissing>(launched.error().value));
    else
      EXPECT_EQ(launched.error(), (AdbTransportError{AdbTransportError::ProcessSpawnFailed{"invalid selected resource"}}));
  }
  EXPECT_EQ(device.adbLog(), "");  // adb never ran
}

TEST(AdbTransport, LaunchesWithTheElevenArgumentsAndEndsOnClose) {
  for (const std::string serial : {"emulator-5554", "R5CT1234ABC", "192.168.0.7:5555"}) {
    SCOPED_TRACE(serial);
    HelperDevice device;
    std::atomic<int> ended{0};
    auto channel = AdbTransport(kFakeAdb).launch({serial, kApk, "ignored", nullptr, [&] { ++ended; }});
    ASSERT_TRUE(channel) << std::get<0>(channel.error().value).reason;
    EXPECT_TRUE((*channel)->isRunning());
    ASSERT_TRUE(eventually([&] { return !device.adbLog().empty(); }));
    auto line = json::parse(device.adbLog());
    ASSERT_TRUE(line);
    json::Array expected;
    for (const char* a : {"-s", serial.c_str(), "shell", "-T", "app_process", "-cp", kApk.c_str(), "/",
                          "com.tallyport.helper.Main", "--keyboard-backend=uhid", "--pointer-backend=input-manager"})
      expected.push_back(std::string(a));
    EXPECT_EQ(json::write(*line->find("argv")), json::write(json::Value(expected)));
    (*channel)->close();
    EXPECT_TRUE(eventually([&] { return ended.load() == 1; }));
    EXPECT_FALSE((*channel)->isRunning());
    (*channel)->close();  // an ended channel stays as it is
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ended.load(), 1);
  }
}

TEST(AdbTransport, TrimsEachStandardErrorChunk) {
  struct Row {
    std::string written, received;
  } rows[] = {{"  word\n", "word"}, {"\n", ""}, {" two lines\nsecond\r\n", "two lines\nsecond"}};
  for (const auto& c : rows) {
    HelperDevice device(json::Object{{"stderr", c.written}});
    std::mutex m;
    std::vector<std::string> chunks;
    auto channel = AdbTransport(kFakeAdb).launch({"R5C", kApk, "", [&](const std::string& t) {
                                                    std::lock_guard g(m);
                                                    chunks.push_back(t);
                                                  },
                                                  nullptr});
    ASSERT_TRUE(channel);
    ASSERT_TRUE(eventually([&] {
      std::lock_guard g(m);
      return !chunks.empty();
    }));
    std::lock_guard g(m);
    EXPECT_EQ(chunks, std::vector<std::string>{c.received});
    (*channel)->close();
  }
}

TEST(RemoteSession, HandshakeChecksVersionReplyTypeAndCapabilities) {
  struct Row {
    json::Value script;
    std::string error;  // empty: connects
  } rows[] = {
      {json::Object{{"ackVersion", 2}}, "Helper handshake failed: expected v1, got v2"},
      {json::Object{{"helloReply", "pong"}}, "Helper handshake failed: expected HELLO_ACK, got pong"},
      {json::Object{{"ackShort", true}}, "Incompatible helper: missing capability: semanticPointerResult"},
      {json::Object{{"capabilities", 6}}, "Incompatible helper: missing capability: semanticPointerResult"},
      {json::Object{{"capabilities", 7}}, ""},
      {json::Object{{"capabilities", 1}}, ""},
  };
  for (auto& c : rows) {
    SCOPED_TRACE(json::write(c.script));
    HelperDevice device(c.script);
    Recorder rec;
    auto session = RemoteSession::create(device.configuration());
    rec.attach(*session);
    auto connected = session->connect();
    if (c.error.empty()) {
      ASSERT_TRUE(connected) << errorText(connected.error());
      EXPECT_TRUE(session->isConnected());
      uint64_t caps = 7;
      if (auto* v = c.script.find("capabilities")) v->get_u64(&caps);
      EXPECT_EQ(session->helperCapabilities().rawValue, caps);
      ASSERT_TRUE(session->connect());  // already running: no second hello
      EXPECT_TRUE(device.waitForHelper("hello 1 0100"));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(device.helperLog().find("hello 2"), std::string::npos);
      ASSERT_FALSE(rec.observed().empty());
      EXPECT_EQ(rec.observed()[0].kind, Kind::hello);
      EXPECT_EQ(rec.observed()[0].outcome.which, Case::success);
    } else {
      ASSERT_FALSE(connected);
      EXPECT_EQ(errorText(connected.error()), c.error);
      EXPECT_FALSE(session->isConnected());
      EXPECT_EQ(session->helperCapabilities().rawValue, 0u);
    }
  }
}

TEST(RemoteSession, ReportsStartFailuresAsSessionErrors) {
  HelperDevice device;
  auto bad = device.configuration("bad serial");
  auto session = RemoteSession::create(bad);
  auto connected = session->connect();
  ASSERT_FALSE(connected);
  EXPECT_EQ(errorText(connected.error()), "Unable to start helper: invalid selected resource");
  auto noAdb = device.configuration();
  noAdb.transport = AdbTransport((device.dir() / "absent").string());
  auto missing = RemoteSession::create(noAdb)->connect();
  ASSERT_FALSE(missing);
  EXPECT_EQ(errorText(missing.error()), "ADB executable is unavailable");
}

TEST(RemoteSession, TimesOutOnTheInjectedClockAndRecognisesTheLateReply) {
  HelperDevice device(json::Object{{"holdUntilNext", json::Array{"listDisplays"}}});
  velmora::FakeClock& clock = lastingClock();
  Recorder rec;
  auto session = RemoteSession::create(device.configuration(), clock);
  rec.attach(*session);
  ASSERT_TRUE(session->connect());
  session->setNextRequestIdForTesting(7);
  auto pending = std::async(std::launch::async, [&] { return session->request(MessageType::listDisplays, {}); });
  ASSERT_TRUE(device.waitForHelper("listDisplays 7"));
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  clock.advance(std::chrono::seconds(5));
  auto timedOut = pending.get();
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(errorText(timedOut.error()), "Helper request timed out: no response to listDisplays (req 7)");
  EXPECT_EQ(rec.observed().back(), (RequestObservation{Kind::listDisplays, RequestObservation::Outcome::timedOut(Kind::listDisplays, 5)}));

  // The held reply comes 2 s after the time-out, just before the ping's.
  clock.advance(std::chrono::seconds(2));
  ASSERT_TRUE(session->request(MessageType::ping, {}, 1.0));
  ASSERT_TRUE(eventually([&] { return rec.count(MessageType::displayList) == 1; }));
  EXPECT_EQ(session->snapshotLateResponses(), (std::vector<LateResponseRecord>{{Kind::listDisplays, 2.0}}));
  {
    std::lock_guard g(rec.m);
    EXPECT_EQ(rec.late, (std::vector<LateResponseRecord>{{Kind::listDisplays, 2.0}}));
    EXPECT_EQ(rec.events.back().requestId, 7u);
  }

  // A reply more than 30 s after its time-out is only an event.
  auto stale = std::async(std::launch::async, [&] { return session->request(MessageType::listDisplays, {}, 1.0); });
  ASSERT_TRUE(device.waitForHelper("listDisplays 9"));
  clock.advance(std::chrono::seconds(1));
  EXPECT_FALSE(stale.get());
  clock.advance(std::chrono::milliseconds(30'001));
  ASSERT_TRUE(session->request(MessageType::ping, {}, 1.0));
  ASSERT_TRUE(eventually([&] { return rec.count(MessageType::displayList) == 2; }));
  EXPECT_EQ(session->snapshotLateResponses().size(), 1u);
}

TEST(RemoteSession, FatalErrorWithIdZeroFailsEveryPendingRequest) {
  HelperDevice device(json::Object{{"silent", json::Array{"listDisplays", "selectDisplay"}}, {"fatalOn", "ping"}});
  Recorder rec;
  auto session = RemoteSession::create(device.configuration());
  rec.attach(*session);
  ASSERT_TRUE(session->connect());
  auto first = std::async(std::launch::async, [&] { return session->request(MessageType::listDisplays, {}); });
  auto second = std::async(std::launch::async, [&] { return session->request(MessageType::selectDisplay, {0, 0, 0, 0}); });
  ASSERT_TRUE(device.waitForHelper("listDisplays"));
  ASSERT_TRUE(device.waitForHelper("selectDisplay"));
  auto ping = session->request(MessageType::ping, {});
  for (auto* result : {&ping}) {
    ASSERT_FALSE(*result);
    EXPECT_EQ(*result->error().connection(), ConnectionError::streamClosed());
  }
  for (auto* f : {&first, &second}) {
    auto r = f->get();
    ASSERT_FALSE(r);
    EXPECT_EQ(*r.error().connection(), ConnectionError::streamClosed());
  }
  EXPECT_FALSE(session->isConnected());
  EXPECT_TRUE(eventually([&] { return rec.count(MessageType::fatalError) == 1; }));
  EXPECT_TRUE(eventually([&] { return rec.disconnects.load() >= 1; }));
  // A request after the end finds no stream and says so in its observation.
  auto after = session->requestBlocking(MessageType::ping, {}, 1.0);
  ASSERT_FALSE(after);
  EXPECT_EQ(*after.error().connection(), ConnectionError::streamClosed());
  EXPECT_EQ(rec.observed().back(), (RequestObservation{Kind::ping, RequestObservation::Outcome::failure(Case::streamClosed, Kind::ping)}));
}

TEST(RemoteSession, ReplySplitOverChunksIsDeliveredOnce) {
  HelperDevice device(json::Object{{"splitWrites", 7}});
  Recorder rec;
  auto session = RemoteSession::create(device.configuration());
  rec.attach(*session);
  ASSERT_TRUE(session->connect());
  auto reply = session->request(MessageType::listDisplays, {});
  ASSERT_TRUE(reply) << errorText(reply.error());
  EXPECT_EQ(reply->type, MessageType::displayList);
  auto displays = protocol::Messages::decodeDisplayList(reply->payload);
  ASSERT_TRUE(displays);
  EXPECT_EQ(displays->size(), 1u);
  EXPECT_EQ(rec.count(MessageType::displayList), 0u);  // a matched reply is not an event
}

TEST(RemoteSession, LargeValidTrafficKeepsTheSessionAlive) {
  // Frames with the largest payload the parser takes (65,536 bytes), written
  // at once into a pipe large enough to hold them all.
  json::Array burst;
  for (int i = 0; i < 6; ++i) burst.push_back(json::Object{{"type", "logEvent"}, {"messageBytes", 65523}});
  HelperDevice device(json::Object{{"afterHello", burst}, {"pipeSize", 1 << 20}});
  Recorder rec;
  auto session = RemoteSession::create(device.configuration());
  rec.attach(*session);
  ASSERT_TRUE(session->connect());
  ASSERT_TRUE(eventually([&] { return rec.count(MessageType::logEvent) == 6; }));
  {
    std::lock_guard g(rec.m);
    EXPECT_EQ(rec.events.back().payload.size(), 65536u);
  }
  EXPECT_EQ(rec.count(MessageType::fatalError), 0u);
  EXPECT_TRUE(session->isConnected());
  EXPECT_TRUE(session->request(MessageType::ping, {}));
}

TEST(RemoteSession, StrayBytesAreSkippedAndAnOversizedFrameEndsTheSession) {
  // Noise before the first reply, then a header announcing a 1 MiB payload.
  HelperDevice device(json::Object{{"garbageFirst", "00ff5151"},
                                   {"silent", json::Array{"listDisplays"}},
                                   {"rawOn", json::Object{{"type", "ping"}, {"hex", "515a4d01000780000000000000001000"}}}});
  Recorder rec;
  auto session = RemoteSession::create(device.configuration());
  rec.attach(*session);
  auto connected = session->connect();
  ASSERT_TRUE(connected) << errorText(connected.error());
  auto pending = std::async(std::launch::async, [&] { return session->request(MessageType::listDisplays, {}); });
  ASSERT_TRUE(device.waitForHelper("listDisplays"));
  auto ping = session->request(MessageType::ping, {});
  ASSERT_FALSE(ping);
  EXPECT_EQ(*ping.error().connection(), ConnectionError::streamClosed());
  EXPECT_EQ(*pending.get().error().connection(), ConnectionError::streamClosed());
  EXPECT_TRUE(eventually([&] { return rec.count(MessageType::fatalError) == 1; }));
  EXPECT_TRUE(eventually([&] { return !session->isConnected(); }));
  auto after = session->request(MessageType::listDisplays, {}, 1.0);
  ASSERT_FALSE(after);
  EXPECT_EQ(*after.error().connection(), ConnectionError::streamClosed());
}

TEST(RemoteSession, RequestIdsWrapPastTheTopSkippingZero) {
  HelperDevice device;
  auto session = RemoteSession::create(device.configuration());
  ASSERT_TRUE(session->connect());
  ASSERT_TRUE(session->request(MessageType::ping, {}));
  session->setNextRequestIdForTesting(4294967295u);
  ASSERT_TRUE(session->request(MessageType::ping, {}));
  ASSERT_TRUE(session->request(MessageType::ping, {}));
  const std::string log = device.helperLog();
  EXPECT_NE(log.find("hello 1 "), std::string::npos);
  EXPECT_NE(log.find("ping 2 "), std::string::npos);
  EXPECT_NE(log.find("ping 4294967295 "), std::string::npos);
  EXPECT_NE(log.find("ping 1 "), std::string::npos);
  EXPECT_EQ(log.find("ping 0 "), std::string::npos);
}

TEST(RemoteSession, ShutdownWaitsOneSecondOfTheInjectedClock) {
  HelperDevice device;
  velmora::FakeClock& clock = lastingClock();
  auto idle = RemoteSession::create(device.configuration(), clock);
  idle->shutdownAndWait();  // nothing running: returns at once

  Recorder rec;
  auto session = RemoteSession::create(device.configuration(), clock);
  rec.attach(*session);
  ASSERT_TRUE(session->connect());
  auto done = std::async(std::launch::async, [&] { session->shutdownAndWait(); });
  ASSERT_TRUE(device.waitForHelper("shutdown 2"));
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  clock.advance(std::chrono::milliseconds(999));
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(session->isConnected());
  EXPECT_TRUE(eventually([&] { return rec.disconnects.load() >= 1; }));
}

TEST(RemoteSession, AnExitedHelperFailsTheRequestNotTheService) {
  HelperDevice device(json::Object{{"exitAfterFrames", 1}});
  Recorder rec;
  auto session = RemoteSession::create(device.configuration());
  rec.attach(*session);
  ASSERT_TRUE(session->connect());
  // The helper is gone or going: every write now fails as a session error.
  for (int i = 0; i < 20; ++i) {
    auto r = session->request(MessageType::ping, {}, 0.5);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().connection(), nullptr) << errorText(r.error());
    (void)session->send({MessageType::keyEvent, 1, {}});
  }
  EXPECT_TRUE(eventually([&] { return rec.disconnects.load() >= 1; }));
  EXPECT_FALSE(session->isConnected());
}
}  // namespace remote_session_test
