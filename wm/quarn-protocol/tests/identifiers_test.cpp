#include "quarn_protocol/identifiers.hpp"

#include <gtest/gtest.h>

#include <unordered_map>

#include "quarn_protocol/response.hpp"
#include "quarn_protocol/ron_window_map.hpp"
#include "test_support.hpp"

using namespace quarn_protocol;
using quarn_protocol::testing::expect_round_trips;
using quarn_protocol::testing::from_json;
using quarn_protocol::testing::from_toml_text;

namespace {

constexpr const char* kWindowIdExpected =
    "a window id object, tuple, or debug string like `WindowId { pid: 123, idx: 456 }`";

struct Accepted {
  const char* text;
  WindowId id;
};
struct Refused {
  const char* text;
  std::string error;
};

}  // namespace

TEST(WindowId, AcceptsObjectsPairsAndDebugTexts) {
  const Accepted cases[] = {
      {R"({"pid": 812, "idx": 40571})", {812, 40571}},
      {R"({"idx": 1, "pid": 1, "other": true})", {1, 1}},
      {R"({"pid": 1, "idx": 5, "idx": 6})", {1, 6}},  // the last of a repeated key counts
      {R"({"pid": -2147483648, "idx": 4294967295})", {-2147483648, 4294967295u}},
      {R"([501, 7])", {501, 7}},
      {R"("WindowId { pid: 123, idx: 456 }")", {123, 456}},
      {R"("WindowId { pid: -5, idx: +3 }")", {-5, 3}},
      {R"("WindowId { pid: +5, idx: 3 }")", {5, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(from_json<WindowId>(c.text), c.id) << c.text;
}

TEST(WindowId, RefusesWithExactTexts) {
  const Refused cases[] = {
      {R"({"pid": 10, "idx": 0})", "window id index must be non-zero"},
      {R"([10, 0])", "window id index must be non-zero"},
      {R"("WindowId { pid: 10, idx: 0 }")", "window id index must be non-zero"},
      {R"({})", "missing field `pid`"},
      {R"({"pid": 1})", "missing field `idx`"},
      {R"({"idx": 1})", "missing field `pid`"},
      {R"([])", std::string("invalid length 0, expected ") + kWindowIdExpected},
      {R"([7])", std::string("invalid length 1, expected ") + kWindowIdExpected},
      {R"([1, 2, 3])", "invalid length 3, expected 2 elements in sequence"},
      {R"(true)", std::string("invalid type: boolean `true`, expected ") + kWindowIdExpected},
      {R"(5)", std::string("invalid type: integer `5`, expected ") + kWindowIdExpected},
      {R"(null)", std::string("invalid type: unit value, expected ") + kWindowIdExpected},
      {R"({"pid": 2147483648, "idx": 1})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"pid": 1, "idx": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"pid": 1, "idx": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"pid": 1.5, "idx": 1})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"pid": "1", "idx": 1})", "invalid type: string \"1\", expected i32"},
      {R"(["1", 2])", "invalid type: string \"1\", expected i32"},
      {R"("WindowId {pid: 1, idx: 2}")", "invalid WindowId debug string"},
      {R"("WindowId { pid: 1; idx: 2 }")", "invalid WindowId debug string"},
      {R"("WindowId { pid: 1, idx: 2 } ")", "invalid WindowId debug string"},
      {R"("window")", "invalid WindowId debug string"},
      {R"("WindowId { pid: x, idx: 2 }")", "invalid WindowId pid"},
      {R"("WindowId { pid: , idx: 2 }")", "invalid WindowId pid"},
      {R"("WindowId { pid: -, idx: 2 }")", "invalid WindowId pid"},
      {R"("WindowId { pid:  1, idx: 2 }")", "invalid WindowId pid"},
      {R"("WindowId { pid: 2147483648, idx: 2 }")", "invalid WindowId pid"},
      {R"("WindowId { pid: 1, idx: -2 }")", "invalid WindowId idx"},
      {R"("WindowId { pid: 1, idx: 4294967296 }")", "invalid WindowId idx"},
      {R"("WindowId { pid: 1, idx: 2, idx: 3 }")", "invalid WindowId idx"},
  };
  for (const auto& c : cases) {
    auto r = from_json<WindowId>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(WindowId, TomlTablesArraysAndDebugTexts) {
  EXPECT_EQ(from_toml_text<WindowId>("{ pid = 501, idx = 1 }"), (WindowId{501, 1}));
  EXPECT_EQ(from_toml_text<WindowId>("[501, 2]"), (WindowId{501, 2}));
  EXPECT_EQ(from_toml_text<WindowId>("'WindowId { pid: 501, idx: 3 }'"), (WindowId{501, 3}));
  auto zero = from_toml_text<WindowId>("{ pid = 501, idx = 0 }");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "window id index must be non-zero");
  auto long_array = from_toml_text<WindowId>("[1, 2, 3]");
  ASSERT_FALSE(long_array);
  EXPECT_EQ(long_array.error(), "invalid length 3, expected 2 elements in sequence");
}

TEST(WindowId, WrittenForms) {
  const WindowId id{812, 40571};
  EXPECT_EQ(debug_text(id), "WindowId { pid: 812, idx: 40571 }");
  EXPECT_EQ(debug_string(id), "WindowId { pid: 812, idx: 40571 }");
  EXPECT_EQ(to_json_text(id), R"({"pid":812,"idx":40571})");
  EXPECT_EQ(velmora::json::write(to_json_value(id, true).value()), R"({"idx":40571,"pid":812})");
  EXPECT_EQ(to_ron(id), "(pid:812,idx:40571)");
  EXPECT_EQ(to_toml(id), "{ pid = 812, idx = 40571 }");
  // The debug text given as a string reads back as the same identifier.
  EXPECT_EQ(from_value<WindowId>(velmora::json::Value(debug_text(id))), id);
  expect_round_trips(id);
  expect_round_trips(WindowId{-1, 4294967295u});
}

TEST(WindowId, EqualityAndHashUseBothFields) {
  std::hash<WindowId> h;
  EXPECT_EQ((WindowId{1, 2}), (WindowId{1, 2}));
  EXPECT_NE((WindowId{1, 2}), (WindowId{2, 1}));
  EXPECT_EQ(h(WindowId{1, 2}), h(WindowId{1, 2}));
  EXPECT_NE(h(WindowId{1, 2}), h(WindowId{2, 1}));
}

TEST(ServerAndSpaceIds, PlainNumbers) {
  EXPECT_EQ(from_json<WindowServerId>("42"), WindowServerId{42});
  EXPECT_EQ(from_json<WindowServerId>("4294967296").error(),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(from_json<WindowServerId>("5.0").error(), "invalid type: floating point `5.0`, expected u32");
  EXPECT_EQ(from_json<SpaceId>("18446744073709551615"), SpaceId{18446744073709551615ull});
  EXPECT_EQ(from_json<SpaceId>("-1").error(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(to_json_text(WindowServerId{42}), "42");
  EXPECT_EQ(to_ron(WindowServerId{42}), "(42)");
  EXPECT_EQ(to_toml(SpaceId{7}), "7");
  EXPECT_EQ(debug_string(SpaceId{7}), "SpaceId(7)");
  expect_round_trips(WindowServerId{42});
  expect_round_trips(SpaceId{3});
}

TEST(WorkspaceSelector, IndexOrNameAndNothingElse) {
  EXPECT_EQ(from_json<WorkspaceSelector>("3"), WorkspaceSelector::index(3));
  EXPECT_EQ(from_json<WorkspaceSelector>(R"("3")"), WorkspaceSelector::name("3"));
  EXPECT_EQ(from_json<WorkspaceSelector>(R"("Main")"), WorkspaceSelector::name("Main"));
  EXPECT_EQ(from_toml_text<WorkspaceSelector>("2"), WorkspaceSelector::index(2));
  for (const char* bad : {"-1", "1.5", "true", "null", "[1]", R"({"a": 1})"}) {
    auto r = from_json<WorkspaceSelector>(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "data did not match any variant of untagged enum WorkspaceSelector") << bad;
  }
  EXPECT_EQ(to_json_text(WorkspaceSelector::index(2)), "2");
  EXPECT_EQ(to_json_text(WorkspaceSelector::name("Main")), R"("Main")");
  EXPECT_EQ(to_ron(WorkspaceSelector::name("Main")), R"("Main")");
  EXPECT_EQ(debug_string(WorkspaceSelector::name("Main")), R"(Name("Main"))");
  expect_round_trips(WorkspaceSelector::index(0));
  expect_round_trips(WorkspaceSelector::name("3"));
}

TEST(DisplaySelector, DirectionIndexOrIdentifier) {
  struct Case {
    const char* text;
    DisplaySelector expected;
  } cases[] = {
      {R"("left")", DisplaySelector::direction(Direction::left)},
      {R"("down")", DisplaySelector::direction(Direction::down)},
      {R"({"left": null})", DisplaySelector::direction(Direction::left)},
      {"0", DisplaySelector::index(0)},
      {"2", DisplaySelector::index(2)},
      {"7", DisplaySelector::index(7)},
      {R"("Left")", DisplaySelector::identifier("Left")},
      {R"("UP")", DisplaySelector::identifier("UP")},
      {R"("37D8832A-2D66-02CA-B9F7-8F30A301B230")",
       DisplaySelector::identifier("37D8832A-2D66-02CA-B9F7-8F30A301B230")},
  };
  for (const auto& c : cases) EXPECT_EQ(from_json<DisplaySelector>(c.text), c.expected) << c.text;
  for (const char* bad : {R"({"left": 1})", "true", "-1", "2.5", "null", R"({"uuid": null})"}) {
    auto r = from_json<DisplaySelector>(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "data did not match any variant of untagged enum DisplaySelector") << bad;
  }
  EXPECT_EQ(from_toml_text<DisplaySelector>(R"("right")"), DisplaySelector::direction(Direction::right));
  EXPECT_EQ(to_json_text(DisplaySelector::direction(Direction::up)), R"("up")");
  EXPECT_EQ(to_ron(DisplaySelector::direction(Direction::up)), "up");
  EXPECT_EQ(to_ron(DisplaySelector::index(1)), "1");
  EXPECT_EQ(to_ron(DisplaySelector::identifier("ABC")), R"("ABC")");
  EXPECT_EQ(debug_string(DisplaySelector::direction(Direction::up)), "Direction(Up)");
  expect_round_trips(DisplaySelector::direction(Direction::left));
  expect_round_trips(DisplaySelector::index(2));
  expect_round_trips(DisplaySelector::identifier("37D8832A-2D66-02CA-B9F7-8F30A301B230"));
}

TEST(WindowId, FromTextErrorsArePlacedAsTheTextReaderPlacesThem) {
  const Refused cases[] = {
      {R"({"pid": 10, "idx": 0})", "window id index must be non-zero at line 1 column 21"},
      {R"({"pid": 1})", "missing field `idx` at line 1 column 10"},
      {R"({"pid": "x", "idx": 1})", "invalid type: string \"x\", expected i32 at line 1 column 11"},
      // From text a third element is left unread rather than counted.
      {"[1, 2, 3]", "trailing characters at line 1 column 8"},
      {"[1,\n 2,\n 3]", "trailing characters at line 3 column 2"},
      {"true", std::string("invalid type: boolean `true`, expected ") + kWindowIdExpected +
                   " at line 1 column 4"},
      {R"("WindowId { pid: x, idx: 2 }")", "invalid WindowId pid at line 1 column 29"},
      {R"({"pid": 1,)", "EOF while parsing a value at line 1 column 10"},
  };
  for (const auto& c : cases) {
    auto r = from_json_text<WindowId>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(WindowId, RonStructsTuplesAndDebugTexts) {
  const Accepted accepted[] = {
      {"(pid:501,idx:1)", {501, 1}},
      {"WindowId(pid: 501, idx: 2)", {501, 2}},
      {"(idx:3,pid:-7,extra:[1,2])", {-7, 3}},
      {"(pid:1,idx:5,idx:6)", {1, 6}},
      {"(501, 4)", {501, 4}},
      {"(501, 4,)", {501, 4}},
      {"[501, 5]", {501, 5}},
      {R"("WindowId { pid: 9, idx: 8 }")", {9, 8}},
      {R"(r#"WindowId { pid: -1, idx: 1 }"#)", {-1, 1}},
      {R"({"pid": 123, "idx": 456})", {123, 456}},
      {R"({"idx": 456, "pid": 1, "title": "x", "pid": 123,})", {123, 456}},
      // A name before the parenthesis is skipped, whatever it says.
      {"Window(1, 2)", {1, 2}},
      {"Frame(idx: 2, pid: 1)", {1, 2}},
  };
  for (const auto& c : accepted) EXPECT_EQ(from_ron_text<WindowId>(c.text), c.id) << c.text;

  const Refused refused[] = {
      {"(pid:10,idx:0)", "idx must be non-zero"},
      // Every failure of the debug text is one text in RON.
      {R"("WindowId { pid: 10, idx: 0 }")", "invalid WindowId debug string"},
      {R"("WindowId { pid: x, idx: 2 }")", "invalid WindowId debug string"},
      {R"("WindowId { pid: 1, idx: -2 }")", "invalid WindowId debug string"},
      {R"("window")", "invalid WindowId debug string"},
      {R"("WindowId {pid: 123, idx: 456}")", "invalid WindowId debug string"},
      {R"("WindowId { pid: 123, idx: 456 } ")", "invalid WindowId debug string"},
      {"'x'", "invalid WindowId debug string"},
      {"(idx: 456)", "Unexpected missing field named `pid` in `WindowId`"},
      {"(pid: 123)", "Unexpected missing field named `idx` in `WindowId`"},
      {"(title: 1)", "Unexpected missing field named `pid` in `WindowId`"},
      {R"({"pid": 1})", "Unexpected missing field named `idx` in `WindowId`"},
      {"(123, 0)", "idx must be non-zero"},
      {"[123, 0]", "idx must be non-zero"},
      {R"({"pid": 1, "idx": 0})", "idx must be non-zero"},
  };
  for (const auto& c : refused) {
    auto r = from_ron_text<WindowId>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
  for (const char* other : {"true", "5", "None", "Some((1, 2))", "b\"x\"", "window", "1.5"}) {
    auto r = from_ron_text<WindowId>(other);
    ASSERT_FALSE(r) << other;
    EXPECT_NE(r.error().message.find(
                  "a WindowId struct (with fields `pid` and `idx`), a tuple/seq (pid, idx), or a debug "
                  "string like `WindowId { pid: 123, idx: 456 }`"),
              std::string::npos)
        << r.error().message;
  }
  for (const char* bad : {"(pid:1)", "(1)", "()", "(1, 2, 3)", "[1, 0]", "(pid:2147483648,idx:1)", "{1: 2}",
                          "[123]", "[123, 456, 789]", "{pid: 1, idx: 2}"})
    EXPECT_FALSE(from_ron_text<WindowId>(bad)) << bad;

  // What the record file writes reads back.
  const WindowId id{812, 40571};
  EXPECT_EQ(from_ron_text<WindowId>(to_ron(id).value()), id);
}

TEST(RonReading, NumbersAndEnumerationNames) {
  EXPECT_EQ(from_ron_text<WindowServerId>("(42)"), WindowServerId{42});
  EXPECT_EQ(from_ron_text<WindowServerId>("WindowServerId(42)"), WindowServerId{42});
  EXPECT_EQ(from_ron_text<SpaceId>("7"), SpaceId{7});
  EXPECT_EQ(from_ron_text<LayoutKind>("horizontal_stack"), LayoutKind::horizontal_stack);
  EXPECT_EQ(from_ron_text<LayoutMode>(to_ron(LayoutMode::master_stack).value()), LayoutMode::master_stack);
  auto unknown = from_ron_text<LayoutKind>("diagonal");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("diagonal"), std::string::npos);
}

TEST(RonReading, MapsKeyedByWindowIds) {
  auto read = [](std::string_view text, std::unordered_map<WindowId, double>& out) {
    velmora::ron::Reader r(text);
    const bool ok = read_ron_window_map(r, out, [](velmora::ron::Reader& rr, double& v) { return rr.read_float(v); });
    return ok ? std::string() : r.error().message;
  };
  std::unordered_map<WindowId, double> frames;
  EXPECT_EQ(read(R"({(pid:1,idx:2): 1.5, "WindowId { pid: 3, idx: 4 }": 2.0, [1, 2]: 2.5,})", frames), "");
  EXPECT_EQ(frames, (std::unordered_map<WindowId, double>{{{1, 2}, 2.5}, {{3, 4}, 2.0}}));
  // The first error ends the read and keeps what was there.
  EXPECT_EQ(read("{(1, 0): 1.0}", frames), "idx must be non-zero");
  EXPECT_EQ(read("{(1, 5): true}", frames), "Expected float");
  EXPECT_EQ(read("[(1, 5): 1.0]", frames), "Expected opening `{`");
  EXPECT_EQ(read("{(1, 5): 1.0 (1, 6): 2.0}", frames), "Expected comma");
  EXPECT_EQ(frames.size(), 2u);

  // The layout file's frames: rectangles by origin and size.
  std::unordered_map<WindowId, Rect> rects;
  velmora::ron::Reader r("{(pid:1,idx:2):(origin:(x:1.0,y:2.0),size:(width:3.0,height:4.5)),"
                         "(pid:1,idx:2):(origin:(x:0.0,y:0.0),size:(width:1.0,height:1.0))}");
  ASSERT_TRUE(read_ron_window_map(r, rects, velmora::serde::Codec<Rect>::read_ron)) << r.error().text();
  EXPECT_EQ(rects, (std::unordered_map<WindowId, Rect>{{{1, 2}, Rect{{0, 0}, {1, 1}}}}));
}
