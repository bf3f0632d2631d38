#include "input_domain/input_events.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace input_domain_test {
using namespace velmora::share::input;

namespace {

TEST(InputDomain, KeysAndModifiers) {
  const auto keys = allSemanticKeys();
  ASSERT_EQ(keys.size(), 75u);
  EXPECT_EQ(keys.front(), SemanticKey::a);
  EXPECT_EQ(keys[26], SemanticKey::digit0);
  EXPECT_EQ(keys.back(), SemanticKey::f12);

  InputModifiers all(0x0F);
  for (uint8_t m : {InputModifiers::shift, InputModifiers::alt, InputModifiers::control, InputModifiers::meta})
    EXPECT_TRUE(all.contains(m));
  InputModifiers odd(0x10);
  EXPECT_EQ(odd.rawValue, 0x10);
  EXPECT_FALSE(odd.contains(InputModifiers::shift) || odd.contains(InputModifiers::meta));
  EXPECT_FALSE(odd.isEmpty());
  InputModifiers sm{InputModifiers::shift, InputModifiers::meta};
  EXPECT_EQ(sm.rawValue, 9);
  EXPECT_EQ(sm.unionWith(InputModifiers(2)).rawValue, 11);
  EXPECT_EQ(sm.intersection(all).rawValue, 9);
  EXPECT_EQ(sm.symmetricDifference(InputModifiers(1)).rawValue, 8);
  EXPECT_TRUE(sm.isSubset(all) && all.isSuperset(sm) && !all.isSubset(sm));
  sm.remove(InputModifiers::shift);
  sm.insert(InputModifiers::control);
  EXPECT_EQ(sm.rawValue, 12);
  EXPECT_EQ(static_cast<int>(KeyTransition::down), 0);
  EXPECT_EQ(static_cast<int>(KeyTransition::up), 1);
}

TEST(InputDomain, EventEquality) {
  using P = SemanticPointerEvent;
  EXPECT_NE((P{P::Button{1, true}}), (P{P::Button{1, false}}));
  EXPECT_EQ((P{P::Scroll{0.0f, 1.0f}}), (P{P::Scroll{-0.0f, 1.0f}}));
  EXPECT_NE((P{P::Move{0, 0}}), (P{P::Place{0, 0}}));
  EXPECT_NE((P{P::Place{NAN, 0}}), (P{P::Place{NAN, 0}}));
  SemanticKeyEvent a{SemanticKey::h, InputModifiers(1), KeyTransition::down, 0};
  SemanticKeyEvent b = a;
  b.repeatCount = 1;
  EXPECT_NE(a, b);
  b.repeatCount = 0;
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace input_domain_test
