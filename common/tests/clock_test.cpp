#include "velmora/clock.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

TEST(Clock, TicksToNanosUsesTheTimebase) {
  struct Case {
    uint64_t ticks;
    Timebase tb;
    int64_t ns;
  } cases[] = {
      {1000, {1, 1}, 1000},
      {3, {125, 3}, 125},
      {24'000'000, {125, 3}, 1'000'000'000},
      {1000, {0, 1}, 0},
      {1000, {1, 0}, 0},
      {~uint64_t(0) / 2, {2, 2}, int64_t(~uint64_t(0) / 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(ticks_to_nanos(c.ticks, c.tb).count(), c.ns) << c.ticks;
}

TEST(Clock, FakeClockMovesEveryTimeTogether) {
  FakeClock c;
  c.set_timebase({125, 3});
  auto mono = c.monotonic();
  auto wall_us = c.wall_micros();
  auto ticks = c.absolute_ticks();
  c.advance(1500ms);
  EXPECT_EQ(c.monotonic() - mono, 1500ms);
  EXPECT_EQ(c.wall_micros() - wall_us, 1'500'000u);
  EXPECT_EQ(ticks_to_nanos(c.absolute_ticks() - ticks, c.timebase()), 1500ms);
  c.set_wall(std::chrono::seconds(978307200 + 60));
  EXPECT_DOUBLE_EQ(c.absolute_seconds(), 60.0);
}

TEST(Clock, SystemClockReadsMonotonicTime) {
  Clock& c = system_clock();
  auto a = c.monotonic();
  auto b = c.monotonic();
  EXPECT_LE(a, b);
  EXPECT_TRUE(c.is_system_monotonic());
  EXPECT_EQ(c.timebase(), (Timebase{1, 1}));
  EXPECT_GT(c.absolute_seconds(), 700'000'000.0);  // after 2023
}
