#include "quarn_protocol/arguments.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support.hpp"

using namespace quarn_protocol;
using quarn_protocol::testing::expect_round_trips;
using quarn_protocol::testing::from_json;
using quarn_protocol::testing::from_toml_text;

namespace {

template <class T>
void expect_refused(const char* json, const std::string& error) {
  auto r = from_json<T>(json);
  ASSERT_FALSE(r) << json;
  EXPECT_EQ(r.error(), error) << json;
}

}  // namespace

TEST(Enumerations, NamesAndSingleKeyMaps) {
  EXPECT_EQ(from_json<Direction>(R"("left")"), Direction::left);
  EXPECT_EQ(from_json<Direction>(R"({"left": null})"), Direction::left);
  EXPECT_EQ(from_json<ResizeOrientation>(R"("smart")"), ResizeOrientation::smart);
  EXPECT_EQ(from_json<LayoutMode>(R"("floating")"), LayoutMode::floating);
  EXPECT_EQ(from_json<AnimationEasing>(R"("ease_in_out_circ")"), AnimationEasing::ease_in_out_circ);
  EXPECT_EQ(from_toml_text<Direction>(R"("up")"), Direction::up);

  expect_refused<Direction>(R"("Left")",
                            "unknown variant `Left`, expected one of `left`, `right`, `up`, `down`");
  expect_refused<Direction>(R"({"left": 1})", "invalid type: integer `1`, expected unit");
  expect_refused<Direction>(R"({"left": null, "up": null})",
                            "invalid value: map, expected map with a single key");
  expect_refused<Direction>(R"({})", "invalid value: map, expected map with a single key");
  expect_refused<Direction>("2", "invalid type: integer `2`, expected string or map");
  expect_refused<Direction>("[]", "invalid type: sequence, expected string or map");
  expect_refused<ResizeOrientation>(
      R"("diagonal")",
      "unknown variant `diagonal`, expected one of `horizontal`, `vertical`, `smart`");
  expect_refused<Orientation>(R"("smart")",
                              "unknown variant `smart`, expected `horizontal` or `vertical`");
  expect_refused<FloatingWindowSizePreset>(R"("SMART")", "unknown variant `SMART`, expected `smart`");
  expect_refused<LayoutMode>(R"("Floating")",
                             "unknown variant `Floating`, expected one of `traditional`, `bsp`, "
                             "`stack`, `master_stack`, `scrolling`, `floating`");
  // TOML has no null, so only the name form reads.
  auto toml_map = from_toml_text<Direction>("{ left = 1 }");
  ASSERT_FALSE(toml_map);
  EXPECT_EQ(toml_map.error(), "invalid type: integer `1`, expected unit");
}

TEST(Enumerations, WrittenAsNames) {
  EXPECT_EQ(to_json_text(LayoutMode::master_stack), R"("master_stack")");
  EXPECT_EQ(to_ron(LayoutKind::horizontal_stack), "horizontal_stack");
  EXPECT_EQ(to_toml(Direction::down), R"("down")");
  EXPECT_EQ(debug_string(LayoutKind::vertical_stack), "VerticalStack");
  EXPECT_EQ(debug_string(LayoutMode::master_stack), "MasterStack");
  for (std::size_t i = 0; i < EnumNames<AnimationEasing>::names.size(); ++i)
    expect_round_trips(static_cast<AnimationEasing>(i));
  for (std::size_t i = 0; i < EnumNames<LayoutMode>::names.size(); ++i)
    expect_round_trips(static_cast<LayoutMode>(i));
  for (std::size_t i = 0; i < EnumNames<LayoutKind>::names.size(); ++i)
    expect_round_trips(static_cast<LayoutKind>(i));
}

TEST(Enumerations, AnimationEasingListsAllNames) {
  auto r = from_json<AnimationEasing>(R"("ease_in_out_back")");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "unknown variant `ease_in_out_back`, expected one of `ease_in_out`, `linear`, "
            "`ease_in_sine`, `ease_out_sine`, `ease_in_out_sine`, `ease_in_quad`, `ease_out_quad`, "
            "`ease_in_out_quad`, `ease_in_cubic`, `ease_out_cubic`, `ease_in_out_cubic`, "
            "`ease_in_quart`, `ease_out_quart`, `ease_in_out_quart`, `ease_in_quint`, "
            "`ease_out_quint`, `ease_in_out_quint`, `ease_in_expo`, `ease_out_expo`, "
            "`ease_in_out_expo`, `ease_in_circ`, `ease_out_circ`, `ease_in_out_circ`");
}

TEST(LayoutModeInConfigFile, StringsAndOneEntryTables) {
  struct Case {
    const char* toml;
    std::variant<LayoutMode, std::string> expected;
  } cases[] = {
      {R"("bsp")", LayoutMode::bsp},
      {"{ bsp = {} }", LayoutMode::bsp},
      {"{ bsp = [] }", LayoutMode::bsp},
      {"{ floating = {} }", LayoutMode::floating},
      {"{}", std::string("wanted exactly 1 element, found 0 elements")},
      {"{ bsp = {}, stack = {} }", std::string("wanted exactly 1 element, more than 1 element")},
      {"{ bsp = { x = 1 } }", std::string("expected empty table")},
      {"{ bsp = [1] }", std::string("expected empty array")},
      {"{ bsp = 1 }", std::string("expected table, found integer")},
      {R"({ bsp = "x" })", std::string("expected table, found string")},
      {"3", std::string("invalid type: unit variant, expected string only")},
      {"true", std::string("invalid type: unit variant, expected string only")},
      {"[]", std::string("invalid type: unit variant, expected string only")},
      {R"("Bsp")", std::string("unknown variant `Bsp`, expected one of `traditional`, `bsp`, "
                               "`stack`, `master_stack`, `scrolling`, `floating`")},
      {"{ Bsp = {} }", std::string("unknown variant `Bsp`, expected one of `traditional`, `bsp`, "
                                   "`stack`, `master_stack`, `scrolling`, `floating`")},
  };
  for (const auto& c : cases) {
    auto r = enum_from_config_file<LayoutMode>(quarn_protocol::testing::toml_value(c.toml));
    if (const auto* mode = std::get_if<LayoutMode>(&c.expected)) {
      EXPECT_EQ(r, *mode) << c.toml;
    } else {
      ASSERT_FALSE(r) << c.toml;
      EXPECT_EQ(r.error(), std::get<std::string>(c.expected)) << c.toml;
    }
  }
}

TEST(FloatingWindowSize, DimensionsThenPreset) {
  EXPECT_EQ(from_json<FloatingWindowSize>(R"({"w": 640, "h": 480, "extra": 1})"),
            FloatingWindowSize(FloatingWindowDimensions{640, 480}));
  EXPECT_EQ(from_json<FloatingWindowSize>("[800.5, 600]"),
            FloatingWindowSize(FloatingWindowDimensions{800.5, 600}));
  EXPECT_EQ(from_json<FloatingWindowSize>(R"("smart")"),
            FloatingWindowSize(FloatingWindowSizePreset::smart));
  EXPECT_EQ(from_json<FloatingWindowSize>(R"({"smart": null})"),
            FloatingWindowSize(FloatingWindowSizePreset::smart));
  for (const char* bad : {R"({"w": 640})", R"("SMART")", "[640]", "[1, 2, 3]", R"({"w": "1", "h": 2})",
                          "null", "5"}) {
    auto r = from_json<FloatingWindowSize>(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "data did not match any variant of untagged enum FloatingWindowSize") << bad;
  }
  const FloatingWindowSize dims = FloatingWindowDimensions{640, 480};
  EXPECT_EQ(to_json_text(dims), R"({"w":640.0,"h":480.0})");
  EXPECT_EQ(to_ron(dims), "(w:640.0,h:480.0)");
  EXPECT_EQ(to_toml(dims), "{ w = 640.0, h = 480.0 }");
  EXPECT_EQ(to_json_text(FloatingWindowSize(FloatingWindowSizePreset::smart)), R"("smart")");
  EXPECT_EQ(to_ron(FloatingWindowSize(FloatingWindowSizePreset::smart)), "smart");
  EXPECT_EQ(debug_string(dims), "Dimensions { w: 640.0, h: 480.0 }");
  expect_round_trips(dims);
  expect_round_trips(FloatingWindowSize(FloatingWindowSizePreset::smart));
}

TEST(ToggleWindowFloatingOptions, MapAndSequenceForms) {
  using O = ToggleWindowFloatingOptions;
  const FloatingWindowSize dims = FloatingWindowDimensions{800, 600};
  struct Case {
    const char* json;
    O expected;
  } accepted[] = {
      {"{}", O{}},
      {R"({"center": true})", O{true, std::nullopt}},
      {R"({"size": "smart"})", O{false, FloatingWindowSizePreset::smart}},
      {R"({"size": null})", O{}},
      {"[]", O{}},
      {"[true]", O{true, std::nullopt}},
      {R"([true, {"w": 800, "h": 600}])", O{true, dims}},
      {"[false, null]", O{}},
  };
  for (const auto& c : accepted) EXPECT_EQ(from_json<O>(c.json), c.expected) << c.json;

  expect_refused<O>(R"({"centre": true})", "unknown field `centre`, expected `center` or `size`");
  expect_refused<O>(R"({"center": true, "center": false})", "duplicate field `center`");
  expect_refused<O>(R"({"center": null})", "invalid type: unit value, expected a boolean");
  expect_refused<O>(R"([true, null, 1])", "invalid length 3, expected 2 elements in sequence");
  expect_refused<O>(R"("smart")",
                    "invalid type: string \"smart\", expected struct ToggleWindowFloatingOptions");
  expect_refused<O>(R"({"size": "big"})",
                    "data did not match any variant of untagged enum FloatingWindowSize");
  EXPECT_EQ(from_toml_text<O>("{ center = true, size = 'smart' }"),
            (O{true, FloatingWindowSizePreset::smart}));

  EXPECT_EQ(to_json_text(O{true, std::nullopt}), R"({"center":true,"size":null})");
  EXPECT_EQ(to_ron(O{true, std::nullopt}), "(center:true,size:None)");
  EXPECT_EQ(to_ron(O{false, dims}), "(center:false,size:Some((w:800.0,h:600.0)))");
  EXPECT_EQ(to_toml(O{true, std::nullopt}), "{ center = true }");
  EXPECT_EQ(to_toml(O{true, dims}), "{ center = true, size = { w = 800.0, h = 600.0 } }");
  expect_round_trips(O{});
  expect_round_trips(O{true, dims});
  expect_round_trips(O{false, FloatingWindowSizePreset::smart});
}

TEST(ToggleWindowFloatingOptions, ValueTreesSortKeysAndNullNonFiniteDimensions) {
  using O = ToggleWindowFloatingOptions;
  const O o{true, FloatingWindowDimensions{NAN, 480}};
  auto tree = to_json_value(o, true);
  ASSERT_TRUE(tree);
  EXPECT_EQ(velmora::json::write(*tree), R"({"center":true,"size":{"h":480.0,"w":null}})");
  EXPECT_EQ(to_json_text(O{}), R"({"center":false,"size":null})");
  EXPECT_EQ(to_toml(O{}), "{ center = false }");
}
