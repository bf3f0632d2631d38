// The numeric kinds the parser enforces and the words quarn-cli tests itself.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "value_kinds.hpp"

namespace value_kinds_test {
namespace {

using namespace quarn_cli;

template <class T>
struct KindCase {
  std::string text;
  std::optional<T> value;  // nothing: refused with `reason`
  std::string reason;
};

template <class T, class Parse>
void expect_kind(const std::vector<KindCase<T>>& cases, Parse parse) {
  for (const auto& c : cases) {
    auto got = parse(c.text);
    if (c.value) {
      ASSERT_TRUE(got) << "'" << c.text << "': " << got.error();
      EXPECT_EQ(*got, *c.value) << c.text;
    } else {
      ASSERT_FALSE(got) << "'" << c.text << "' was accepted";
      EXPECT_EQ(got.error(), c.reason) << c.text;
    }
  }
}

const std::string kDigit = "invalid digit found in string";
const std::string kEmpty = "cannot parse integer from empty string";

TEST(ValueKinds, SignedAndUnsignedThirtyTwoBitReadSixtyFourBitsThenTestTheRange) {
  expect_kind<std::int32_t>({{"2147483647", 2147483647, ""},
                             {"-2147483648", INT32_MIN, ""},
                             {"+7", 7, ""},
                             {"2147483648", {}, "2147483648 is not in -2147483648..=2147483647"},
                             {"-2147483649", {}, "-2147483649 is not in -2147483648..=2147483647"},
                             {"9223372036854775808", {}, "number too large to fit in target type"},
                             {"-9223372036854775809", {}, "number too small to fit in target type"},
                             {"", {}, kEmpty},
                             {"-", {}, kDigit},
                             {"1_000", {}, kDigit},
                             {" 1", {}, kDigit},
                             {"0x10", {}, kDigit}},
                            parse_i32_kind);
  expect_kind<std::uint32_t>({{"4294967295", 4294967295u, ""},
                              {"-0", 0u, ""},
                              {"4294967296", {}, "4294967296 is not in 0..=4294967295"},
                              {"-1", {}, "-1 is not in 0..=4294967295"},
                              {"9223372036854775808", {}, "number too large to fit in target type"}},
                             parse_u32_kind);
}

TEST(ValueKinds, SixtyFourBitKindsTakeAPlusAndDigitsOnly) {
  const std::vector<KindCase<std::uint64_t>> cases = {
      {"18446744073709551615", UINT64_MAX, ""},
      {"+4", 4u, ""},
      {"007", 7u, ""},
      {"18446744073709551616", {}, "number too large to fit in target type"},
      {"-1", {}, kDigit},
      {"+", {}, kDigit},
      {"", {}, kEmpty},
      {"1,000", {}, kDigit},
      {"1 ", {}, kDigit}};
  expect_kind(cases, parse_u64_kind);
  expect_kind(std::vector<KindCase<std::size_t>>(cases.begin(), cases.end()), parse_usize_kind);
}

TEST(ValueKinds, FloatsTakeDecimalAndExponentFormsAndTheWordsInAnyCase) {
  const double inf = INFINITY;
  expect_kind<double>({{"1e-2", 0.01, ""},
                       {".5", 0.5, ""},
                       {"5.", 5.0, ""},
                       {"-inf", -inf, ""},
                       {"+Infinity", inf, ""},
                       {"INF", inf, ""},
                       {"1E+3", 1000.0, ""},
                       {"-0.25", -0.25, ""},
                       {"1e999", inf, ""},
                       {" 1", {}, "invalid float literal"},
                       {"1,5", {}, "invalid float literal"},
                       {"0x1p3", {}, "invalid float literal"},
                       {".", {}, "invalid float literal"},
                       {"e5", {}, "invalid float literal"},
                       {"1e", {}, "invalid float literal"},
                       {"infinit", {}, "invalid float literal"},
                       {"", {}, "invalid float literal"}},
                      parse_float_kind);
  for (const char* nan : {"nan", "NaN", "-NAN"}) {
    auto got = parse_float_kind(nan);
    ASSERT_TRUE(got) << nan;
    EXPECT_TRUE(std::isnan(*got)) << nan;
  }
}

TEST(ValueKinds, LayoutModesAreTrimmedAndFoldedBeforeTheyAreMatched) {
  using quarn_protocol::LayoutMode;
  expect_kind<LayoutMode>(
      {{"BSP", LayoutMode::bsp, ""},
       {"Master_Stack", LayoutMode::master_stack, ""},
       {"\u3000 floating\t", LayoutMode::floating, ""},
       {"Tiling", {}, "Invalid layout mode 'tiling'; must be traditional, bsp, stack, master_stack, scrolling, or floating"},
       {"master-stack", {}, "Invalid layout mode 'master-stack'; must be traditional, bsp, stack, master_stack, scrolling, or floating"}},
      parse_layout_mode);
}

TEST(ValueKinds, BooleanWordsIgnoreCaseAndQuoteTheTextAsTyped) {
  expect_kind<bool>({{"ON", true, ""},
                     {"On", true, ""},
                     {"TRUE", true, ""},
                     {"Off", false, ""},
                     {"false", false, ""},
                     {"yes", {}, "Invalid boolean value: yes. Use true/false"},
                     {"1", {}, "Invalid boolean value: 1. Use true/false"},
                     {" on", {}, "Invalid boolean value:  on. Use true/false"}},
                    parse_bool_word);
}

TEST(ValueKinds, EasingCurvesAreMatchedExactly) {
  using quarn_protocol::AnimationEasing;
  expect_kind<AnimationEasing>({{"ease_in_out", AnimationEasing::ease_in_out, ""},
                                {"linear", AnimationEasing::linear, ""},
                                {"ease_in_out_circ", AnimationEasing::ease_in_out_circ, ""},
                                {"Linear", {}, "Invalid animation easing: Linear"},
                                {"ease-in-out", {}, "Invalid animation easing: ease-in-out"}},
                               parse_animation_easing);
}

}  // namespace
}  // namespace value_kinds_test
