#include "velmora/serde.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "velmora/atomic_file.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace json = velmora::json;
namespace serde = velmora::serde;

namespace demo {

enum class Direction { left, right, up, down };
constexpr auto describe(serde::of<Direction>) {
  using namespace velmora::serde;
  return enumeration<Direction>("Direction", name(Direction::left, "left"), name(Direction::right, "right"),
                                name(Direction::up, "up"), name(Direction::down, "down"));
}

struct Dimensions {
  double w = 0, h = 0;
  bool operator==(const Dimensions&) const = default;
};
constexpr auto describe(serde::of<Dimensions>) {
  using namespace velmora::serde;
  return record<Dimensions>("Dimensions", field("w", &Dimensions::w).required(),
                            field("h", &Dimensions::h).required())
      .unknown_fields(Unknown::kIgnore)
      .by_position(false);
}

struct FloatingWindowSize {
  std::variant<Dimensions, serde::Unit> value;
};
constexpr auto describe(serde::of<FloatingWindowSize>) {
  using namespace velmora::serde;
  return alternatives<FloatingWindowSize>("FloatingWindowSize", &FloatingWindowSize::value, Tagging::kUntagged,
                                          alt("dimensions"), alt("smart"));
}

struct Options {
  bool center = false;
  std::optional<FloatingWindowSize> size;
};
constexpr auto describe(serde::of<Options>) {
  using namespace velmora::serde;
  return record<Options>("ToggleWindowFloatingOptions", field("center", &Options::center),
                         field("size", &Options::size))
      .long_array_expecting("2 elements in sequence");
}

struct Base {
  std::string window_insertion_point = "after";
};
constexpr auto describe(serde::of<Base>) {
  using namespace velmora::serde;
  return record<Base>("BaseLayoutSettings", field("window_insertion_point", &Base::window_insertion_point));
}

struct Stack {
  Base base;
  double ratio = 0.5;
};
constexpr auto describe(serde::of<Stack>) {
  using namespace velmora::serde;
  return record<Stack>("StackSettings", field("base", &Stack::base).flatten(), field("ratio", &Stack::ratio));
}

struct Settings {
  bool animate = true;
  double duration = 0.25;
  uint64_t fps = 60;
  uint8_t alpha = 255;
  Direction dir = Direction::left;
  std::vector<std::string> run_on_start;
  std::optional<int32_t> limit;
  bool prevent_wrapping = false;
  std::map<std::string, double> per_display;
  std::string name;
};
constexpr auto describe(serde::of<Settings>) {
  using namespace velmora::serde;
  return record<Settings>(
      "Settings", field("animate", &Settings::animate), field("duration", &Settings::duration),
      field("fps", &Settings::fps), field("alpha", &Settings::alpha), field("dir", &Settings::dir),
      field("run_on_start", &Settings::run_on_start), field("limit", &Settings::limit),
      field("prevent_wrapping", &Settings::prevent_wrapping).alias("prevent_wrapping_around"),
      field("per_display", &Settings::per_display), field("name", &Settings::name).required());
}

}  // namespace demo

namespace {

using demo::Direction;
using demo::Options;
using demo::Settings;

json::Value parse(const char* text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

std::string value_error_of_settings(const char* text, serde::DecodeOptions o = {.sorted_keys = true}) {
  auto r = serde::from_json_value<Settings>(parse(text), o);
  return r ? "ok" : r.error().text();
}

TEST(SerdeRecord, ReadsWithKeyDefaultsAndWritesDeclarationOrder) {
  auto s = serde::from_json_value<Settings>(parse(R"({"name":"n","fps":30,"duration":3,"limit":null})"));
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_TRUE(s->animate);
  EXPECT_EQ(s->fps, 30u);
  EXPECT_EQ(s->duration, 3.0);
  EXPECT_FALSE(s->limit);
  EXPECT_EQ(*serde::to_json_text(*s),
            R"({"animate":true,"duration":3.0,"fps":30,"alpha":255,"dir":"left","run_on_start":[],)"
            R"("limit":null,"prevent_wrapping":false,"per_display":{},"name":"n"})");
  // The JSON value shows members by name.
  auto v = serde::to_json_value(*s, {.sorted_keys = true});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_object().members().front().key, "alpha");
  EXPECT_EQ(v->as_object().members().back().key, "run_on_start");
}

TEST(SerdeRecord, ErrorTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"zz_key":1,"animate":1,"name":"n"})", "invalid type: integer `1`, expected a boolean"},
      {R"({"name":"n","zz":1})",
       "unknown field `zz`, expected one of `animate`, `duration`, `fps`, `alpha`, `dir`, `run_on_start`, "
       "`limit`, `prevent_wrapping`, `prevent_wrapping_around`, `per_display`, `name`"},
      {R"({"animate":true})", "missing field `name`"},
      {R"({"name":"n","fps":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"name":"n","fps":1.5})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"name":"n","alpha":256})", "invalid value: integer `256`, expected u8"},
      {R"({"name":"n","duration":"x"})", "invalid type: string \"x\", expected f64"},
      {R"({"name":"n","duration":null})", "invalid type: unit value, expected f64"},
      {R"({"name":"n","run_on_start":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"name":"n","prevent_wrapping":true,"prevent_wrapping_around":false})",
       "duplicate field `prevent_wrapping`"},
      {R"({"name":"n","dir":"Left"})", "unknown variant `Left`, expected one of `left`, `right`, `up`, `down`"},
      {R"({"name":"n","dir":{"up":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"name":"n","dir":{}})", "invalid value: map, expected map with a single key"},
      {R"({"name":"n","dir":2})", "invalid type: integer `2`, expected string or map"},
      {R"(true)", "invalid type: boolean `true`, expected struct Settings"},
      {R"(["n"])", "invalid type: string \"n\", expected a boolean"},
      {R"([true,1,2,3,"left",[],null,false,{},"n","extra"])", "invalid length 11, expected fewer elements in array"},
      {R"([true])", "invalid length 1, expected struct Settings with 10 elements"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(value_error_of_settings(text), error) << text;
  EXPECT_EQ(value_error_of_settings(R"({"name":"n","dir":{"up":null}})"), "ok");
  // The JSON null text is the caller's.
  EXPECT_EQ(value_error_of_settings(R"({"name":"n","duration":null})", {.sorted_keys = true, .null_text = "null"}),
            "invalid type: null, expected f64");
}

TEST(SerdeRecord, SortedOrderDecidesWhichErrorComesFirst) {
  const char* text = R"({"zz_key":1,"animate":1,"name":"n"})";
  EXPECT_EQ(value_error_of_settings(text, {.sorted_keys = true}), "invalid type: integer `1`, expected a boolean");
  EXPECT_TRUE(value_error_of_settings(text, {.sorted_keys = false}).starts_with("unknown field `zz_key`"));
}

TEST(SerdeRecord, JsonTextErrorsCarryPositions) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"animate":true})", "missing field `name` at line 1 column 16"},
      {R"({"name":"n","animate":3})", "invalid type: integer `3`, expected a boolean at line 1 column 23"},
      {R"({"name":"n","name":"m"})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":"n","x":1})", nullptr},
      {"{\"name\":\"n\",\n \"run_on_start\": {}}", "invalid type: map, expected a sequence at line 2 column 17"},
      {R"({"name":)", "EOF while parsing a value at line 1 column 8"},
  };
  for (const auto& [text, error] : cases) {
    auto r = serde::from_json_text<Settings>(text);
    ASSERT_FALSE(r) << text;
    if (error) {
      EXPECT_EQ(r.error().text(), error) << text;
    }
  }
  auto r = serde::from_json_text<Settings>(R"({"name":"n","x":1})");
  EXPECT_TRUE(r.error().text().ends_with("at line 1 column 15")) << r.error().text();
}

TEST(SerdeRecord, TomlFormMessagesAndKeyPath) {
  serde::Decoder d(serde::Form::kToml, {.sorted_keys = true});
  Settings s;
  // An enumeration as a one-entry table with an empty table or array reads.
  EXPECT_TRUE(serde::Codec<Settings>::decode(parse(R"({"name":"n","dir":{"up":{}}})"), s, d));
  EXPECT_EQ(s.dir, Direction::up);
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name":"n","dir":{}})", "wanted exactly 1 element, found 0 elements"},
      {R"({"name":"n","dir":{"up":{},"down":{}}})", "wanted exactly 1 element, more than 1 element"},
      {R"({"name":"n","dir":{"up":{"x":1}}})", "expected empty table"},
      {R"({"name":"n","dir":{"up":[1]}})", "expected empty array"},
      {R"({"name":"n","dir":{"up":1}})", "expected table, found integer"},
      {R"({"name":"n","dir":3})", "invalid type: unit variant, expected string only"},
  };
  for (const auto& [text, error] : cases) {
    serde::Decoder t(serde::Form::kToml, {.sorted_keys = true});
    Settings x;
    EXPECT_FALSE(serde::Codec<Settings>::decode(parse(text), x, t)) << text;
    EXPECT_EQ(t.error().message, error) << text;
    EXPECT_EQ(t.error().text_with_key_path(), std::string(error) + "\nin `dir`\n");
  }
  // Nested maps extend the key path from the root.
  serde::Decoder t(serde::Form::kToml, {.sorted_keys = true});
  EXPECT_FALSE(serde::Codec<Settings>::decode(parse(R"({"name":"n","per_display":{"A-B":"x"}})"), s, t));
  EXPECT_EQ(t.error().key_path, (std::vector<std::string>{"per_display", "A-B"}));
}

TEST(SerdeRecord, FloatRulesOfTheWriters) {
  auto s = serde::from_json_value<Settings>(parse(R"({"name":"n","duration":3})"));
  ASSERT_TRUE(s);
  s->duration = NAN;
  auto v = serde::to_json_value(*s);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->find("duration")->is_null());
  // ...which the reader then refuses for a field that is not optional.
  EXPECT_FALSE(serde::from_json_value<Settings>(*v));
}

TEST(SerdeRecord, ArrayFormTakesKeyDefaults) {
  auto o = serde::from_json_value<Options>(parse("[]"));
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->center);
  auto o2 = serde::from_json_value<Options>(parse(R"([true,{"w":800,"h":600}])"));
  ASSERT_TRUE(o2) << o2.error().text();
  EXPECT_TRUE(o2->center);
  EXPECT_EQ(std::get<demo::Dimensions>(o2->size->value), (demo::Dimensions{800, 600}));
  auto o3 = serde::from_json_value<Options>(parse("[true,null,1]"));
  ASSERT_FALSE(o3);
  EXPECT_EQ(o3.error().text(), "invalid length 3, expected 2 elements in sequence");
}

TEST(SerdeAlternatives, UntaggedTriesInOrder) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {R"({"size":"smart"})", "smart"},
      {R"({"size":{"w":640,"h":480,"extra":1}})", "dims"},
      {R"({"size":null})", "none"},
      {R"({"size":{"w":640}})", "data did not match any variant of untagged enum FloatingWindowSize"},
      {R"({"size":"SMART"})", "data did not match any variant of untagged enum FloatingWindowSize"},
      {R"({"center":null})", "invalid type: unit value, expected a boolean"},
      {R"({"centre":true})", "unknown field `centre`, expected `center` or `size`"},
  };
  for (const auto& c : cases) {
    auto o = serde::from_json_value<Options>(parse(c.text));
    std::string got;
    if (!o)
      got = o.error().text();
    else if (!o->size)
      got = "none";
    else
      got = o->size->value.index() == 0 ? "dims" : "smart";
    EXPECT_EQ(got, c.result) << c.text;
  }
  Options o;
  o.size = demo::FloatingWindowSize{demo::Dimensions{640, 480}};
  EXPECT_EQ(*serde::to_json_text(o), R"({"center":false,"size":{"w":640.0,"h":480.0}})");
  o.size = demo::FloatingWindowSize{serde::Unit{}};
  EXPECT_EQ(*serde::to_json_text(o, {.pretty = true}), "{\n  \"center\": false,\n  \"size\": \"smart\"\n}");
}

TEST(SerdeRecord, FlattenedRecordTakesLeftoverKeys) {
  auto s = serde::from_json_value<demo::Stack>(parse(R"({"ratio":0.7,"window_insertion_point":"before"})"));
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->base.window_insertion_point, "before");
  EXPECT_EQ(s->ratio, 0.7);
  auto bad = serde::from_json_value<demo::Stack>(parse(R"({"ratio":0.7,"nope":1})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "unknown field `nope`");
  EXPECT_EQ(*serde::to_json_text(*s), R"({"window_insertion_point":"before","ratio":0.7})");
}

TEST(SerdeFiles, WriteJsonIsPrettyWithoutFinalNewline) {
  velmora::testing::TempDir dir;
  Options o;
  o.center = true;
  ASSERT_TRUE(serde::write_json_file(dir / "sub/options.json", o));
  std::ifstream in(dir / "sub/options.json");
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "{\n  \"center\": true,\n  \"size\": null\n}");
  ASSERT_TRUE(velmora::atomic_file::write_json(dir / "v.json", json::Value(json::Object{{"é", json::Array{}}})));
  std::ifstream in2(dir / "v.json");
  std::stringstream bytes2;
  bytes2 << in2.rdbuf();
  EXPECT_EQ(bytes2.str(), "{\n  \"é\": []\n}");
  // A path that is not UTF-8 cannot be written as JSON; nothing is written.
  auto bad = serde::to_json_value(std::filesystem::path(std::string("a\xff")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

}  // namespace

namespace demo_tag {

struct Moved {
  uint64_t space = 0;
  std::optional<std::string> name;
};
constexpr auto describe(serde::of<Moved>) {
  using namespace velmora::serde;
  return record<Moved>("Moved", field("space", &Moved::space).required(), field("name", &Moved::name))
      .unknown_fields(Unknown::kIgnore);
}

struct Event {
  std::variant<serde::Unit, Moved> value;
};
constexpr auto describe(serde::of<Event>) {
  using namespace velmora::serde;
  return alternatives<Event>("QuarnEvent", &Event::value, Tagging::kInternal, alt("started"), alt("space_changed"))
      .tag_field("type");
}

}  // namespace demo_tag

namespace {

TEST(SerdeAlternatives, InternalTagWhereverItStands) {
  using demo_tag::Event;
  auto e = serde::from_json_text<Event>(R"({"space":4,"type":"space_changed","extra":1})");
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(std::get<1>(e->value).space, 4u);
  EXPECT_EQ(*serde::to_json_text(*e), R"({"type":"space_changed","space":4,"name":null})");
  EXPECT_EQ(*serde::to_json_text(Event{serde::Unit{}}), R"({"type":"started"})");
  EXPECT_EQ(*serde::to_ron_text(*e), R"({"type":"space_changed","space":4,"name":None})");
  const std::pair<const char*, const char*> cases[] = {
      {R"({"space":4})", "missing field `type` at line 1 column 11"},
      {R"({"type":"started","type":"started"})", "duplicate field `type` at line 1 column 24"},
      {R"({"type":"gone"})", "unknown variant `gone`, expected `started` or `space_changed` at line 1 column 14"},
      {R"({"type":"space_changed"})", "missing field `space` at line 1 column 24"},
      {R"([1])", "invalid type: sequence, expected internally tagged enum QuarnEvent at line 1 column 0"},
  };
  for (const auto& [text, error] : cases) {
    auto r = serde::from_json_text<Event>(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text(), error) << text;
  }
}

}  // namespace

namespace demo_defaults {

struct Gestures {
  bool enabled = false;
  bool skip_empty = true;  // key default
  uint32_t fingers = 3;
  bool operator==(const Gestures&) const = default;
};
constexpr auto describe(serde::of<Gestures>) {
  using namespace velmora::serde;
  return record<Gestures>("GestureSettings", field("enabled", &Gestures::enabled),
                          field("skip_empty", &Gestures::skip_empty),
                          field("fingers", &Gestures::fingers).skip_if_default());
}

struct Root {
  // The record default differs from the key defaults.
  Gestures gestures{.enabled = false, .skip_empty = false, .fingers = 3};
};
constexpr auto describe(serde::of<Root>) {
  using namespace velmora::serde;
  return record<Root>("Root", field("gestures", &Root::gestures));
}

}  // namespace demo_defaults

namespace {

TEST(SerdeRecord, RecordDefaultAndKeyDefaults) {
  using demo_defaults::Root;
  auto absent = serde::from_json_value<Root>(json::Value(json::Object{}));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->gestures.skip_empty);
  auto present = serde::from_json_value<Root>(parse(R"({"gestures":{}})"));
  ASSERT_TRUE(present);
  EXPECT_TRUE(present->gestures.skip_empty);
  // A field left out while it holds its key default.
  EXPECT_EQ(*serde::to_json_text(*present), R"({"gestures":{"enabled":false,"skip_empty":true}})");
  present->gestures.fingers = 4;
  EXPECT_EQ(*serde::to_ron_text(*present), "(gestures:(enabled:false,skip_empty:true,fingers:4))");
}

TEST(JsonReadPrefix, ReadsOneValueAndLeavesTheRest) {
  const std::string_view text = R"(  {"a":1} tail)";
  size_t at = 0;
  auto v = json::parse_prefix(text, &at);
  ASSERT_TRUE(v);
  EXPECT_EQ(text.substr(at), " tail");
  EXPECT_TRUE(json::parse(text.substr(0, 9), {.allow_trailing = true}));
  EXPECT_TRUE(json::parse(R"({"a":1} x)", {.allow_trailing = true}));
}

}  // namespace

// A vocabulary with a writer of the same name as the kit's, found by
// argument-dependent lookup from inside the kit's own helpers.
namespace lookalike {
struct Pair {
  int a = 1;
  int b = 2;
};
constexpr auto describe(serde::of<Pair>) {
  using namespace velmora::serde;
  return record<Pair>("Pair", field("a", &Pair::a), field("b", &Pair::b));
}
template <class T>
velmora::Result<json::Value> to_json_value(const T&, bool = false) {
  return velmora::fail("the vocabulary's own writer");
}
}  // namespace lookalike

TEST(SerdeEntryPoints, IgnoreSameNamedHelpersOfTheRecordsNamespace) {
  const lookalike::Pair p;
  EXPECT_EQ(*serde::to_json_text(p), R"({"a":1,"b":2})");
  EXPECT_EQ(*serde::to_toml_text(p), "a = 1\nb = 2\n");
  velmora::testing::TempDir dir;
  ASSERT_TRUE(serde::write_json_file(dir / "pair.json", p));
}
