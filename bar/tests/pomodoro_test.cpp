// The pomodoro's phases and times on given wall-clock moments.
#include <gtest/gtest.h>

#include "modules/pomodoro.hpp"

namespace velmora::bar {
namespace pomodoro_test {

using P = PomodoroStateMachine::Phase;
constexpr double T = 2'000'000;

TEST(PomodoroTest, FirstAndLateTicks) {
  PomodoroStateMachine m;
  ASSERT_TRUE(m.start(T));
  EXPECT_EQ(m.remainingMs(T), 1'500'000);
  EXPECT_EQ(m.tick(T + 1499), std::nullopt);
  EXPECT_EQ(m.tick(T + 1500), P::shortBreak);
  EXPECT_EQ(m.remainingMs(T + 1500), 300'000);
  EXPECT_EQ(m.completedFocusCount, 1);

  // Late: the break began when the focus ended, not at the tick.
  PomodoroStateMachine late;
  late.start(T);
  EXPECT_EQ(late.tick(T + 1590), P::shortBreak);
  EXPECT_EQ(late.remainingMs(T + 1590), 210'000);

  // Very late: one tick enters one phase, the anchor catches up inside it.
  PomodoroStateMachine asleep;
  asleep.start(T);
  EXPECT_EQ(asleep.tick(T + 1500 + 3 * 300 + 10), P::shortBreak);
  EXPECT_EQ(asleep.remainingMs(T + 1500 + 3 * 300 + 10), 290'000);
  EXPECT_EQ(asleep.completedFocusCount, 1);
}

TEST(PomodoroTest, PauseAndResumeKeepTheTimeLeft) {
  PomodoroStateMachine m;
  m.start(T);
  m.tick(T + 1500);
  ASSERT_TRUE(m.pause(T + 1600));
  EXPECT_EQ(m.remainingMs(T + 1600), 200'000);
  EXPECT_EQ(m.remainingMs(T + 1700), 200'000);
  EXPECT_EQ(m.tick(T + 5000), std::nullopt);
  EXPECT_FALSE(m.pause(T + 1700));
  ASSERT_TRUE(m.resume(T + 1700));
  EXPECT_FALSE(m.resume(T + 1700));
  EXPECT_EQ(m.remainingMs(T + 1700), 200'000);
  EXPECT_EQ(m.tick(T + 1899), std::nullopt);
  EXPECT_EQ(m.tick(T + 1900), P::focus);

  PomodoroStateMachine idle;
  EXPECT_FALSE(idle.pause(T));
  EXPECT_FALSE(idle.resume(T));
  EXPECT_FALSE(idle.stop());
  EXPECT_EQ(idle.remainingMs(T), 0);
  EXPECT_EQ(idle.tick(T + 99999), std::nullopt);
}

TEST(PomodoroTest, TheFourthFocusIsFollowedByALongBreakThatEndsIdle) {
  PomodoroStateMachine m;
  m.start(T);
  std::vector<P> entered;
  // Each focus ticked 1,501 s after it began, each break 301 s after it began.
  for (int i = 0; i < 8 && m.phase != P::longBreak; ++i) {
    if (auto p = m.tick(*m.anchor + 1501)) entered.push_back(*p);
    if (auto p = m.tick(*m.anchor + 301)) entered.push_back(*p);
  }
  EXPECT_EQ(entered, (std::vector<P>{P::shortBreak, P::focus, P::shortBreak, P::focus, P::shortBreak, P::focus,
                                     P::longBreak}));
  // The long break (900 s) ends on a later tick and leaves the machine idle.
  EXPECT_EQ(m.phase, P::longBreak);
  const double began = *m.anchor;
  EXPECT_EQ(m.tick(began + 899.999), std::nullopt);
  EXPECT_EQ(m.tick(began + 900), P::idle);
  EXPECT_EQ(m.phase, P::idle);
  EXPECT_EQ(m.completedFocusCount, 4);
  EXPECT_EQ(m.anchor, std::nullopt);
  EXPECT_EQ(m.tick(began + 5000), std::nullopt);
}

TEST(PomodoroTest, ToggleStartsAndStopsAndNamesReadBack) {
  PomodoroStateMachine m;
  EXPECT_TRUE(m.toggle(T));
  EXPECT_EQ(m.phase, P::focus);
  m.tick(T + 1500);
  EXPECT_TRUE(m.toggle(T + 1501));
  EXPECT_EQ(m.phase, P::idle);
  EXPECT_EQ(m.completedFocusCount, 0);
  EXPECT_EQ(m.anchor, std::nullopt);
  for (P p : {P::idle, P::focus, P::shortBreak, P::longBreak})
    EXPECT_EQ(PomodoroStateMachine::phaseFromRawValue(PomodoroStateMachine::rawValue(p)), p);
  EXPECT_EQ(PomodoroStateMachine::phaseFromRawValue("paused"), std::nullopt);
  EXPECT_EQ(PomodoroStateMachine::stateNames(),
            (std::vector<std::string>{"idle", "focus", "shortBreak", "longBreak", "paused"}));
}

}  // namespace pomodoro_test
}  // namespace velmora::bar
