// Request observations, the tombstones of timed-out requests and latency sums.
#include <gtest/gtest.h>

#include "bridge/telemetry.hpp"

namespace telemetry_test {
using namespace velmora::share;
using velmora::share::protocol::MessageType;
using Kind = RequestObservation::Kind;
using Outcome = RequestObservation::Outcome;

TEST(TimeoutTombstones, KeepTheNewestUpToCapacity) {
  for (int capacity : {64, 0, -5}) {
    SCOPED_TRACE(capacity);
    const int kept = std::max(capacity, 1);
    TimeoutTombstones stones(capacity, 30);
    for (uint32_t id = 1; id <= static_cast<uint32_t>(kept) + 1; ++id) stones.record(id, Kind::ping, 5, 0);
    EXPECT_EQ(stones.consume(1, 0), std::nullopt);
    EXPECT_EQ(stones.consume(static_cast<uint32_t>(kept) + 1, 0), (LateResponseRecord{Kind::ping, 0}));
  }
}

TEST(TimeoutTombstones, ConsumeHonoursTheTimeToLiveAtItsEdge) {
  struct Row {
    int64_t at;
    std::optional<LateResponseRecord> expected;
  } rows[] = {
      {2'000'000, LateResponseRecord{Kind::listDisplays, 2.0}},
      {30'000'000, LateResponseRecord{Kind::listDisplays, 30.0}},
      {30'000'001, std::nullopt},
      {-5, LateResponseRecord{Kind::listDisplays, 0.0}},  // a clock behind the stone never gives a negative delay
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.at);
    TimeoutTombstones stones(64, 30);
    stones.record(3, Kind::listDisplays, 5, 0);
    EXPECT_EQ(stones.consume(3, r.at), r.expected);
    EXPECT_EQ(stones.consume(3, r.at), std::nullopt);  // consumed once
    EXPECT_TRUE(stones.isEmpty());
  }
}

TEST(TimeoutTombstones, RecordKeepsTheFirstTimeAndPrunesTheStale) {
  TimeoutTombstones stones(64, 30);
  stones.record(1, Kind::ping, 5, 0);
  stones.record(1, Kind::hello, 5, 10'000'000);  // not renewed
  EXPECT_EQ(stones.consume(1, 12'000'000), (LateResponseRecord{Kind::ping, 12.0}));

  stones.record(2, Kind::ping, 5, 0);
  stones.record(3, Kind::ping, 5, 31'000'000);  // prunes id 2
  stones.record(2, Kind::selectDisplay, 5, 31'000'000);  // so id 2 is entered afresh
  EXPECT_EQ(stones.consume(2, 32'000'000), (LateResponseRecord{Kind::selectDisplay, 1.0}));
}

TEST(LatencyAccumulator, RoundsToWholeMicroseconds) {
  struct Row {
    double seconds;
    int64_t micros;
  } rows[] = {{0.0000004, 0}, {0.0000005, 1}, {-1, 0}, {0.25, 250'000}, {-0.0000005, 0}};
  for (const auto& r : rows) {
    LatencyAccumulator a;
    a.add(r.seconds);
    EXPECT_EQ(a.samplesMicros(), std::vector<int64_t>{r.micros}) << r.seconds;
  }
}

TEST(LatencyAccumulator, PercentilesMaximumAndCountsAbove) {
  LatencyAccumulator a;
  for (double s : {0.004, 0.001, 0.003, 0.002}) a.add(s);
  EXPECT_EQ(a.count(), 4u);
  struct Row {
    double percentage;
    size_t minimum;
    std::optional<double> expected;
  } rows[] = {{50, 0, 0.002}, {95, 0, 0.004}, {0, 0, 0.001}, {100, 4, 0.004}, {150, 0, 0.004}, {50, 5, std::nullopt}};
  for (const auto& r : rows) EXPECT_EQ(a.percentile(r.percentage, r.minimum), r.expected) << r.percentage;
  EXPECT_EQ(a.maximum(), 0.004);
  EXPECT_EQ(a.countsAbove({0.002, 0.0035, 0.002}, 4), (std::map<double, size_t>{{0.002, 2}, {0.0035, 1}}));
  EXPECT_EQ(a.countsAbove({0.002}, 5), std::nullopt);

  LatencyAccumulator empty;
  EXPECT_EQ(empty.countsAbove({0.1, 1}, 0), (std::map<double, size_t>{{0.1, 0}, {1, 0}}));
  EXPECT_EQ(empty.percentile(50, 0), std::nullopt);
  EXPECT_EQ(empty.maximum(), std::nullopt);
}

TEST(RequestObservation, KindsTextsAndLatency) {
  struct Row {
    MessageType type;
    Kind kind;
    const char* text;
  } rows[] = {
      {MessageType::hello, Kind::hello, "HELLO"},
      {MessageType::listDisplays, Kind::listDisplays, "LIST_DISPLAYS"},
      {MessageType::selectDisplay, Kind::selectDisplay, "SELECT_DISPLAY"},
      {MessageType::ping, Kind::ping, "PING"},
      {MessageType::pointerMoveRel, Kind::pointerMoveRel, "POINTER_MOVE_REL"},
      {MessageType::pointerButton, Kind::pointerButton, "POINTER_BUTTON"},
      {MessageType::pointerScroll, Kind::pointerScroll, "POINTER_SCROLL"},
      {MessageType::pointerPlace, Kind::pointerPlace, "POINTER_PLACE"},
      {MessageType::shutdown, Kind::shutdown, "SHUTDOWN"},
      {MessageType::keyEvent, Kind::other, "OTHER"},
      {MessageType::pong, Kind::other, "OTHER"},
      {MessageType::createHidDevice, Kind::other, "OTHER"},
      {MessageType::fatalError, Kind::other, "OTHER"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(RequestObservation::kindOf(r.type), r.kind) << r.text;
    EXPECT_EQ(RequestObservation::text(r.kind), r.text);
    EXPECT_EQ(RequestObservation::kindFromText(r.text), r.kind);
  }
  EXPECT_EQ(RequestObservation::kindFromText("hello"), std::nullopt);
  EXPECT_EQ((RequestObservation{Kind::ping, Outcome::timedOut(Kind::ping, 5)}).latency(), std::nullopt);
  EXPECT_EQ((RequestObservation{Kind::ping, Outcome::success(0.25)}).latency(), 0.25);
  EXPECT_NE(Outcome::timedOut(Kind::ping, 5), Outcome::timedOut(Kind::ping, 4));
  EXPECT_NE(Outcome::otherFailure(Kind::ping, "a"), Outcome::otherFailure(Kind::ping, "b"));
}
}  // namespace telemetry_test
