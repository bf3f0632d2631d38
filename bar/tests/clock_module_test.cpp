// The clock item with the time zone fixed: its texts for every combination
// of the clock options, the timer aligned 50 ms after the minute (or
// second), and configure rebuilding only on a clock option.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "modules/clock_module.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace clock_module_test {
namespace {

using ClockModuleTest = testing::ViewTest;
constexpr const char* kZone = "Asia/Seoul";

// Seconds since 1970 of a wall time in Seoul (UTC+9, no daylight saving).
Nanos seoul(int year, int month, int day, int hour, int minute, double second) {
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
  tm.tm_hour = hour - 9, tm.tm_min = minute;
  const double s = double(timegm(&tm)) + second;
  return std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(s));
}

Nanos secs(double s) { return std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(s)); }

class ClockFixture : public ClockModuleTest {
 protected:
  void at(Nanos wall) { fake.set_wall(wall); }
  void advance(double s) {
    fake.advance(secs(s));
    loop.run_once(Nanos(0));
  }
  std::shared_ptr<ClockModule> make() { return std::make_shared<ClockModule>(&loop, kZone); }

  FakeClock fake;
  RunLoop loop{fake};
};

TEST(ClockDisplay, HoursAndMinutesWrapIntoRange) {
  struct Case {
    int hour, minute;
    const char* want;
  } cases[] = {{-1, -1, "23:59"}, {24, 60, "00:00"}, {7, 5, "07:05"}, {-25, -61, "23:59"}, {49, 125, "01:05"}};
  for (const Case& c : cases) EXPECT_EQ(ClockDisplay::text(c.hour, c.minute), c.want) << c.hour << " " << c.minute;
}

TEST_F(ClockFixture, ANewModuleShowsTheFullDateAndTime) {
  at(seoul(2026, 3, 5, 14, 3, 9));
  auto clock = make();
  EXPECT_EQ(clock->item()->fullText(), "3월 5일(목) 14:03");
  EXPECT_FALSE(clock->pod()->isHidden());
  EXPECT_FALSE(clock->hasTimer());
  EXPECT_EQ(ClockDisplay::fullText(std::chrono::system_clock::time_point(
                                       std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                           seoul(2026, 3, 5, 14, 3, 9))),
                                   kZone),
            "3월 5일(목) 14:03");
}

TEST_F(ClockFixture, FullAndCompactTextsForEveryOption) {
  struct Case {
    bool date, h24, seconds;
    const char* full;
    const char* compact;
  } cases[] = {
      {true, true, false, "3월 5일(목) 14:03", "14:03"},
      {true, true, true, "3월 5일(목) 14:03:09", "14:03:09"},
      {true, false, false, "3월 5일(목) 오후 2:03", "오후 2:03"},
      {true, false, true, "3월 5일(목) 오후 2:03:09", "오후 2:03:09"},
      {false, true, false, "14:03", "14:03"},
      {false, true, true, "14:03:09", "14:03:09"},
      {false, false, false, "오후 2:03", "오후 2:03"},
      {false, false, true, "오후 2:03:09", "오후 2:03:09"},
  };
  at(seoul(2026, 3, 5, 14, 3, 9));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    auto clock = make();
    BarSettings s;
    s.clockShowDate = c.date, s.clockUse24Hour = c.h24, s.clockShowSeconds = c.seconds;
    // From a differing state, so configure rebuilds for every row.
    BarSettings other = s;
    other.clockUse24Hour = !c.h24;
    clock->configure(other);
    clock->configure(s);
    EXPECT_EQ(clock->item()->fullText(), c.full);
    EXPECT_EQ(clock->item()->compactText(), c.compact);
    EXPECT_EQ(clock->item()->toolTip(), c.full);
    EXPECT_EQ(clock->item()->accessibilityLabel(), c.full);
  }
  // A morning hour reads 오전.
  at(seoul(2026, 3, 5, 9, 7, 0));
  auto clock = make();
  BarSettings s;
  s.clockShowDate = false, s.clockUse24Hour = false;
  clock->configure(s);
  EXPECT_EQ(clock->item()->fullText(), "오전 9:07");
}

TEST_F(ClockFixture, TheTimerFiresFiftyMillisecondsAfterEachMinute) {
  at(seoul(2026, 3, 5, 10, 15, 42.3));
  auto clock = make();
  clock->start();
  EXPECT_TRUE(clock->hasTimer());
  EXPECT_EQ(clock->timerInterval(), 60.0);
  EXPECT_EQ(clock->timerTolerance(), 1.0);
  EXPECT_EQ(clock->item()->compactText(), "10:15");
  advance(17.74);  // 10:16:00.040
  EXPECT_EQ(clock->item()->compactText(), "10:15");
  advance(0.02);  // 10:16:00.060
  EXPECT_EQ(clock->item()->compactText(), "10:16");
  advance(59.9);
  EXPECT_EQ(clock->item()->compactText(), "10:16");
  advance(0.2);
  EXPECT_EQ(clock->item()->compactText(), "10:17");
  clock->stop();
  EXPECT_FALSE(clock->hasTimer());
  advance(120);
  EXPECT_EQ(clock->item()->compactText(), "10:17");
}

TEST_F(ClockFixture, WithSecondsTheTimerFiresAfterEachSecond) {
  at(seoul(2026, 3, 5, 10, 15, 42.3));
  auto clock = make();
  BarSettings s;
  s.clockShowSeconds = true;
  clock->configure(s);
  clock->start();
  EXPECT_EQ(clock->timerInterval(), 1.0);
  EXPECT_EQ(clock->timerTolerance(), 0.1);
  EXPECT_EQ(clock->item()->compactText(), "10:15:42");
  advance(0.74);
  EXPECT_EQ(clock->item()->compactText(), "10:15:42");
  advance(0.02);
  EXPECT_EQ(clock->item()->compactText(), "10:15:43");
  advance(1.0);
  EXPECT_EQ(clock->item()->compactText(), "10:15:44");
}

TEST_F(ClockFixture, ConfigureRebuildsOnlyOnAClockOption) {
  at(seoul(2026, 3, 5, 10, 15, 42.3));
  auto clock = make();
  advance(120);  // never started: no tick, the creation text stays
  BarSettings s;
  s.topOffset = 12;
  s.showCpu = false;
  clock->configure(s);
  EXPECT_EQ(clock->item()->fullText(), "3월 5일(목) 10:15") << "no clock option changed";
  EXPECT_EQ(clock->preferences().topOffset, BarSettings{}.topOffset);

  // On a stopped module: rebuilt and ticked, no timer.
  s.clockUse24Hour = false;
  clock->configure(s);
  EXPECT_EQ(clock->item()->fullText(), "3월 5일(목) 오전 10:17");
  EXPECT_EQ(clock->preferences().topOffset, 12);
  EXPECT_FALSE(clock->hasTimer());

  // On a running module: the text changes at once and the timer goes on,
  // now aligned to seconds.
  clock->start();
  s.clockUse24Hour = true;
  s.clockShowSeconds = true;
  clock->configure(s);
  EXPECT_EQ(clock->item()->fullText(), "3월 5일(목) 10:17:42");
  EXPECT_TRUE(clock->hasTimer());
  EXPECT_EQ(clock->timerInterval(), 1.0);
  advance(0.76);
  EXPECT_EQ(clock->item()->compactText(), "10:17:43");
  EXPECT_EQ(clock->startCalls(), 1);
}

TEST_F(ClockFixture, TheStatusLineShowsHoursAndMinutes) {
  at(seoul(2026, 3, 5, 14, 3, 9));
  auto clock = make();
  const std::string want = std::string(kClockStatusHead) + "14:03" + kClockStatusTail;
  EXPECT_EQ(clock->statusLine(), want);
  BarSettings s;
  s.clockShowSeconds = true;
  clock->configure(s);
  EXPECT_EQ(clock->statusLine(), want);
}

}  // namespace
}  // namespace clock_module_test
}  // namespace velmora::bar
