#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "layout_engine/constraints.hpp"

namespace layout_constraints_test {
using namespace quarn_wm::layout;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

AxisRequest flex(double weight = 1, double minimum = 0, std::optional<double> maximum = std::nullopt) {
  return {std::nullopt, maximum, minimum, weight, true};
}
AxisRequest fixed(double preferred, double minimum = 0, std::optional<double> maximum = std::nullopt) {
  return {preferred, maximum, minimum, 1, false};
}
AxisRequest rigid(double minimum) { return {std::nullopt, std::nullopt, minimum, 1, false}; }
}  // namespace

TEST(SolveAxis, DividesLengthsByRequests) {
  struct Case {
    const char* what;
    std::vector<AxisRequest> requests;
    double available;
    std::vector<double> sizes;
  } cases[] = {
      {"weights 1 and 3", {flex(1), flex(3)}, 400, {100, 300}},
      {"weights summing to zero share evenly", {flex(0), flex(0)}, 400, {200, 200}},
      {"a minimum pins in the first pass", {flex(1, 250), flex(1), flex(1)}, 600, {250, 175, 175}},
      {"a maximum pins", {flex(1, 0, 100), flex(1)}, 400, {100, 300}},
      {"preferred sizes over the length shrink in proportion", {fixed(300), fixed(500), flex()}, 400, {150, 250, 0}},
      {"preferred raised to its minimum", {fixed(50, 80), flex()}, 400, {80, 320}},
      {"preferred lowered to its maximum", {fixed(500, 0, 120), flex()}, 400, {120, 280}},
      {"the maximum wins over the minimum", {fixed(150, 200, 100), flex()}, 400, {100, 300}},
      {"rigid requests take their minimum and leave the rest free", {rigid(100), rigid(50)}, 400, {100, 50}},
      {"minimums over the free length scale down", {rigid(300), rigid(100), fixed(200)}, 400, {150, 50, 200}},
      {"all flexible pinned at maximums leaves length free", {flex(1, 0, 50), flex(1, 0, 70)}, 400, {50, 70}},
      {"a non-finite length counts as 0", {flex(), fixed(10)}, kInf, {0, 0}},
      {"NaN length", {flex(), flex()}, kNan, {0, 0}},
      {"negative and NaN inputs are 0", {flex(kNan, -5), flex(1, kNan)}, 100, {0, 100}},
      {"nothing to divide", {}, 100, {}},
      {"rounding correction goes to the last sized request", {flex(1), flex(1), flex(1), rigid(0)}, 100,
       {100.0 / 3, 100.0 / 3, 100 - 2 * (100.0 / 3), 0}},
  };
  for (const Case& c : cases) {
    std::vector<double> got = solve_axis(c.requests, c.available);
    ASSERT_EQ(got.size(), c.sizes.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.sizes[i]) << c.what << " #" << i;
  }
}

TEST(SolveAxis, SizesAreFiniteNonNegativeAndNeverExceedTheLength) {
  unsigned seed = 7;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 500; ++round) {
    std::vector<AxisRequest> rs;
    const int n = 1 + next() % 6;
    for (int i = 0; i < n; ++i) {
      AxisRequest r;
      r.minimum = double(next() % 300);
      r.weight = double(next() % 4);
      r.flexible = next() % 4 != 0;
      if (next() % 3 == 0) r.maximum = double(next() % 400);
      if (next() % 4 == 0) r.preferred = double(next() % 500);
      rs.push_back(r);
    }
    const double a = double(next() % 1200);
    double total = 0;
    for (double s : solve_axis(rs, a)) {
      EXPECT_TRUE(std::isfinite(s) && s >= 0);
      total += s;
    }
    EXPECT_LE(total, a + 1e-9);
  }
}

TEST(WindowLayoutConstraints, SanitizedFormIsFiniteAndOrdered) {
  WindowLayoutConstraints c{{kNan, -3}, {200, 100}, {150, kInf}, false};
  WindowLayoutConstraints s = c.sanitized();
  EXPECT_EQ(s.current_size, (SizeWH{0, 0}));
  EXPECT_EQ(s.min_size, (SizeWH{200, 100}));
  EXPECT_EQ(s.max_size, (SizeWH{200, 0}));  // raised to the minimum; infinite: no maximum
  EXPECT_FALSE(s.is_resizable);
}
}  // namespace layout_constraints_test
