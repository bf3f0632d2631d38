#include "velmora/ron.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velmora/serde.hpp"

namespace json = velmora::json;
namespace ron = velmora::ron;
namespace serde = velmora::serde;

namespace demo_ron {

enum class Mode { traditional, bsp, master_stack };
constexpr auto describe(serde::of<Mode>) {
  using namespace velmora::serde;
  return enumeration<Mode>("LayoutMode", name(Mode::traditional, "traditional"), name(Mode::bsp, "bsp"),
                           name(Mode::master_stack, "master_stack"));
}

struct Win {
  int32_t pid = 0;
  uint32_t idx = 0;
  bool operator==(const Win&) const = default;
};
constexpr auto describe(serde::of<Win>) {
  using namespace velmora::serde;
  return record<Win>("WindowId", field("pid", &Win::pid).required(), field("idx", &Win::idx).required())
      .unknown_fields(Unknown::kIgnore);
}

struct Size {
  double w = 0, h = 0;
  bool operator==(const Size&) const = default;
};
constexpr auto describe(serde::of<Size>) {
  using namespace velmora::serde;
  return record<Size>("Size", field("w", &Size::w), field("h", &Size::h));
}

struct Command {
  std::variant<serde::Unit, Size, Size, Mode> value;
};
constexpr auto describe(serde::of<Command>) {
  using namespace velmora::serde;
  return alternatives<Command>("Command", &Command::value, Tagging::kExternal, alt("close"), alt("resize"),
                               alt("resize_to").fields_inline(), alt("set_mode"));
}

struct Modifiers {
  uint32_t bits = 0;
};
constexpr auto describe(serde::of<Modifiers>) { return serde::newtype<Modifiers>("Modifiers", &Modifiers::bits); }

struct Layout {
  std::string name;
  std::vector<Win> windows;
  std::map<std::string, double> ratios;
  std::optional<Win> focused;
  Mode mode = Mode::bsp;
  std::pair<int32_t, int32_t> pos{0, 0};
  float scale = 1;
};
constexpr auto describe(serde::of<Layout>) {
  using namespace velmora::serde;
  return record<Layout>("Layout", field("name", &Layout::name).required(), field("windows", &Layout::windows),
                        field("ratios", &Layout::ratios), field("focused", &Layout::focused),
                        field("mode", &Layout::mode), field("pos", &Layout::pos), field("scale", &Layout::scale));
}

}  // namespace demo_ron

namespace ron_test {
namespace {

using demo_ron::Layout;
using demo_ron::Mode;
using demo_ron::Win;

TEST(RonWrite, ScalarForms) {
  const std::pair<double, const char*> floats[] = {
      {100, "100.0"}, {0.5, "0.5"}, {-0.0, "-0.0"}, {1e21, "1000000000000000000000.0"}, {1e-7, "0.0000001"},
      {HUGE_VAL, "inf"}, {-HUGE_VAL, "-inf"}, {std::nan(""), "NaN"}, {-std::nan(""), "-NaN"},
  };
  for (const auto& [d, text] : floats) {
    ron::Writer w;
    w.float64(d);
    EXPECT_EQ(w.text(), text);
  }
  ron::Writer w;
  w.float32(0.1f);
  w.integer(-5);
  w.integer(uint64_t{18446744073709551615u});
  EXPECT_EQ(w.text(), "0.1-518446744073709551615");
}

TEST(RonWrite, StringEscapes) {
  const std::pair<std::string, const char*> cases[] = {
      {"a\"b\\c\t\xCC\x81", R"("a\"b\\c\t\u{301}")"},
      {"it's", R"("it\'s")"},
      {std::string("\0\n\r\x7f", 4), R"("\0\n\r\u{7f}")"},
      {"é 한 \xE2\x80\x8B\xC2\xA0", R"("é 한 \u{200b}\u{a0}")"},
  };
  for (const auto& [s, text] : cases) {
    ron::Writer w;
    w.string(s);
    EXPECT_EQ(w.text(), text);
  }
}

TEST(RonWrite, NamesAndAlternatives) {
  EXPECT_TRUE(ron::plain_name("master_stack"));
  EXPECT_FALSE(ron::plain_name("Some"));
  EXPECT_FALSE(ron::plain_name("a-b"));
  EXPECT_FALSE(ron::plain_name("1a"));
  ron::Writer w;
  w.name("alt-tab");
  EXPECT_EQ(w.text(), "r#alt-tab");
  EXPECT_EQ(ron::alternatives({"a"}), "expected `a` instead");
  EXPECT_EQ(ron::alternatives({"a", "b"}), "expected either `a` or `b` instead");
  EXPECT_EQ(ron::alternatives({"a", "b", "c"}), "expected one of `a`, `b`, or `c` instead");
  EXPECT_EQ(ron::wrong_length_text("a tuple of size 2", 0), "Expected a tuple of size 2 but found zero elements instead");
  EXPECT_EQ(ron::wrong_length_text("a tuple of size 2", 1), "Expected a tuple of size 2 but found one element instead");
  EXPECT_EQ(ron::wrong_length_text("a tuple of size 2", 3), "Expected a tuple of size 2 but found 3 elements instead");
  EXPECT_EQ(ron::type_error_text("a string", "a map"), "Expected a string but found a map instead");
  EXPECT_EQ(ron::missing_field_text("version", ""), "Unexpected missing field named `version`");
  EXPECT_EQ(ron::duplicate_field_text("version", ""), "Unexpected duplicate field named `version`");
}

TEST(RonWrite, NestingBudget) {
  ron::Writer w;
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(w.open_list());
  EXPECT_FALSE(w.open_list());
  EXPECT_TRUE(w.failed());
}

TEST(RonSerde, RecordsWriteCompactlyAndReadBack) {
  Layout l;
  l.name = "main";
  l.windows = {{812, 40571}, {-1, 2}};
  l.ratios = {{"a b", 0.5}};
  l.focused = Win{812, 40571};
  l.mode = Mode::master_stack;
  l.pos = {3, -4};
  l.scale = 2;
  const std::string text = *serde::to_ron_text(l);
  EXPECT_EQ(text,
            R"((name:"main",windows:[(pid:812,idx:40571),(pid:-1,idx:2)],ratios:{"a b":0.5},)"
            R"(focused:Some((pid:812,idx:40571)),mode:master_stack,pos:(3,-4),scale:2.0))");
  auto back = serde::from_ron_text<Layout>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->windows, l.windows);
  EXPECT_EQ(back->focused, l.focused);
  EXPECT_EQ(back->mode, Mode::master_stack);
  EXPECT_EQ(back->pos, l.pos);
  EXPECT_EQ(serde::to_ron_text(*back).value(), text);
}

TEST(RonSerde, ReaderTakesWhatTheWriterNeverWrites) {
  const char* text = R"(#![enable(implicit_some)]
    // a comment
    Layout /* block /* nested */ */ (
      scale: 1_0.5e0f32 ,
      focused: WindowId(idx: 0x10, pid: +7, extra: [1, {"k": (a: 'c')}]),
      name: r#"raw "name""#,
      r#mode: bsp,
      pos: (1, 2,),
    ) // trailing comment
  )";
  auto l = serde::from_ron_text<Layout>(text);
  ASSERT_FALSE(l);  // underscores are refused in floats
  EXPECT_EQ(l.error().message, "Unexpected underscore in float");

  auto ok = serde::from_ron_text<Layout>(R"(#![enable(implicit_some)]
    Layout(focused: WindowId(idx: 0x10, pid: +7, extra: [1, {"k": (a: 'c')}]), name: r#"raw "name""#,
           r#mode: bsp, pos: (1, 2,), scale: .5,) // done)");
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->name, "raw \"name\"");
  EXPECT_EQ(ok->focused, (Win{7, 16}));
  EXPECT_EQ(ok->scale, 0.5f);
}

struct RonErrorCase {
  const char* text;
  const char* error;
};

TEST(RonSerde, EveryReaderErrorText) {
  const RonErrorCase cases[] = {
      {"(name:\"x\"", "1:10: Unexpected end of RON"},
      {"(name:\"x\",ratios:[])", "1:18: Expected opening `{`"},
      {"(name:\"x\",windows:{})", "1:19: Expected opening `[`"},
      {"(name:\"x\",pos:[1,2])", "1:15: Expected opening `(`"},
      {"[]", "1:1: Expected opening `(` for struct `Layout`"},
      {"Other(name:\"x\")", "1:1-1:6: Expected struct `Layout` but found `Other`"},
      {"(name \"x\")", "1:7: Expected colon"},
      {"(name:\"x\" mode:bsp)", "1:11: Expected comma"},
      {"(name:\"x\",focused:(pid:1,idx:2))", "1:19: Expected option"},
      {"(name:3)", "1:7: Expected string"},
      {"(name:\"x)", "1:7-1:10: Expected end of string"},
      {"(name:\"\\q\")", "1:7-1:10: Unknown escape character"},
      {"(name:\"\\u41\")", "1:7-1:10: Missing { in Unicode escape"},
      {"(name:\"\\u{1234567}\")", "1:7-1:17: No } at the end of Unicode escape"},
      {"(name:\"\\u{zz}\")", "1:7-1:12: Non-hex digit found"},
      {"(name:\"\\u{}\")", "1:7-1:11: Expected 1-6 digits, got 0 digits in Unicode escape"},
      {"(name:\"\\u{d800}\")", "1:7-1:16: Not a valid Unicode-escaped character"},
      {"(\"name\":\"x\")", "1:2: Expected identifier"},
      {"(name:\"x\",mode:3)", "1:16: Expected identifier"},
      {"(name:\"x\",pos:(x,1))", "1:16: Expected integer"},
      {"(name:\"x\",pos:(1a,1))", "1:16-1:18: Invalid digit 'a' for base 10 integers"},
      {"(name:\"x\",scale:x)", "1:17: Expected float"},
      {"(name:\"x\",pos:(2147483648,1))", "1:16-1:26: Integer is out of bounds"},
      {"(name:\"x\",pos:(_1,1))", "1:16-1:18: Unexpected leading underscore in a number"},
      {"(name:\"x\",pos:(0b102,1))", "1:16-1:21: Invalid digit '2' for base 2 integers"},
      {"(name:\"x\",scale:1_000.5)", "1:17-1:24: Unexpected underscore in float"},
      {"(mode:bsp)", "1:10-1:11: Unexpected missing field named `name` in `Layout`"},
      {"(name:\"x\",name:\"y\")", "1:11-1:16: Unexpected duplicate field named `name` in `Layout`"},
      {"(name:\"x\",zoom:1)",
       "1:11-1:15: Unexpected field named `zoom` in `Layout`, expected one of `name`, `windows`, `ratios`, `focused`, "
       "`mode`, `pos`, or `scale` instead"},
      {"(name:\"x\",mode:floating)",
       "1:16-1:24: Unexpected variant named `floating` in enum `LayoutMode`, expected one of `traditional`, `bsp`, "
       "or `master_stack` instead"},
      {"(name:\"x\",pos:(1))", "1:15-1:18: Expected a tuple of size 2 but found one element instead"},
      {"(name:\"x\",pos:(1,2,3))", "1:20: Expected closing `)`"},
      {"(name:\"x\",focused:Some((pid:1,idx:2)])", "1:37: Expected closing `)`"},
      {"(name:\"x\",windows:[(pid:1)])", "1:26-1:27: Unexpected missing field named `idx` in `WindowId`"},
      {"(name:\"x\",ratios:{\"a\":1.0 \"b\":2.0})", "1:27: Expected comma"},
      {"(name:\"x\") /* open", "1:12-1:19: Unclosed block comment"},
      {"(name:\"m(\xC0 rG\")", "1:7-1:14: Invalid UTF-8 in string"},
      {"(name:\"ok\\n\xED\xA0\x80\")", "1:7-1:13: Invalid UTF-8 in string"},
      {"(name:r#\"\xFF\"#)", "1:7-1:13: Invalid UTF-8 in string"},
      {"(name:\"x\")}x", "1:11: Non-whitespace trailing characters"},
      {"#[enable(implicit_some)] ()", "1:1: Expected an `#![enable(...)]` attribute"},
      {"#![enable(implicit_some] ()", "1:24: Expected closing `)]` after the enable attribute"},
      {"#![enable(implicit_sum)] ()", "1:11-1:23: No RON extension named `implicit_sum`"},
      {"#![enable(explicit_struct_names)] (name:\"x\")",
       "1:35: Expected the explicit struct name `Layout`, but none was found"},
  };
  for (const auto& c : cases) {
    auto r = serde::from_ron_text<Layout>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
}

TEST(RonRead, UntypedValuesAndUnexpectedCharacters) {
  ron::Reader r(R"(Rec(a: [1, -2, 3.5, true, 'x', b"by", None, Some(()), {"k": (1, 2)}], b: Name, c: ()) )");
  ron::Value v;
  ASSERT_TRUE(r.read_value(v)) << r.error().text();
  ASSERT_TRUE(r.finish());
  const ron::List* a = v.find("a")->get<ron::List>();
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 9u);
  EXPECT_EQ((*a)[0], ron::Value(uint64_t{1}));
  EXPECT_EQ((*a)[1], ron::Value(int64_t{-2}));
  EXPECT_EQ((*a)[2], ron::Value(3.5));
  EXPECT_EQ((*a)[4], ron::Value(ron::Char{'x'}));
  EXPECT_EQ((*a)[5], ron::Value(ron::Bytes{"by"}));
  EXPECT_EQ(v.find("b")->kind(), ron::Value::Kind::Unit);
  EXPECT_EQ(ron::describe(*v.find("a")), "a sequence");

  ron::Reader bad("[1, ?]");
  ASSERT_FALSE(bad.read_value(v));
  EXPECT_EQ(bad.error().text(), "1:5-1:6: Unexpected char '?'");

  std::string deep(200, '[');
  ron::Reader d(deep);
  ASSERT_FALSE(d.read_value(v));
  EXPECT_EQ(d.error().message, ron::kDepthText);

  // Positions count characters, not bytes.
  ron::Reader u("\"한글\" x");
  std::string s;
  ASSERT_TRUE(u.read_string(s));
  ASSERT_FALSE(u.finish());
  EXPECT_EQ(u.error().text(), "1:6: Non-whitespace trailing characters");
}

TEST(RonSerde, AlternativesAndDebugTexts) {
  using demo_ron::Command;
  using demo_ron::Size;
  const std::pair<Command, const char*> cases[] = {
      {Command{serde::Unit{}}, "close"},
      {Command{std::variant<serde::Unit, Size, Size, Mode>(std::in_place_index<1>, Size{640, 480})},
       "resize((w:640.0,h:480.0))"},
      {Command{std::variant<serde::Unit, Size, Size, Mode>(std::in_place_index<2>, Size{1, 2})},
       "resize_to(w:1.0,h:2.0)"},
      {Command{Mode::bsp}, "set_mode(bsp)"},
  };
  for (const auto& [cmd, text] : cases) {
    EXPECT_EQ(*serde::to_ron_text(cmd), text);
    auto back = serde::from_ron_text<Command>(text);
    ASSERT_TRUE(back) << text << ": " << back.error().text();
    EXPECT_EQ(back->value.index(), cmd.value.index());
  }
  auto unwrapped = serde::from_ron_text<Command>("#![enable(unwrap_variant_newtypes)] resize(w:3,h:4)");
  ASSERT_TRUE(unwrapped) << unwrapped.error().text();
  EXPECT_EQ(std::get<1>(unwrapped->value), (Size{3, 4}));

  EXPECT_EQ(serde::to_debug_text(Win{812, 40571}), "WindowId { pid: 812, idx: 40571 }");
  EXPECT_EQ(serde::to_debug_text(cases[1].first), "Resize(Size { w: 640.0, h: 480.0 })");
  EXPECT_EQ(serde::to_debug_text(cases[2].first), "ResizeTo { w: 1.0, h: 2.0 }");
  EXPECT_EQ(serde::to_debug_text(cases[0].first), "Close");
  Layout l;
  l.name = "a\"b\n'";
  l.focused = Win{1, 2};
  l.ratios = {{"k", 1e-5}};
  EXPECT_EQ(serde::to_debug_text(l),
            "Layout { name: \"a\\\"b\\n'\", windows: [], ratios: {\"k\": 1e-5}, focused: Some(WindowId { pid: 1, "
            "idx: 2 }), mode: Bsp, pos: (0, 0), scale: 1.0 }");
}

TEST(RonSerde, OneFieldWrappers) {
  using demo_ron::Modifiers;
  EXPECT_EQ(*serde::to_ron_text(Modifiers{5}), "(5)");
  EXPECT_EQ(*serde::to_json_text(Modifiers{5}), "5");
  EXPECT_EQ(serde::to_debug_text(Modifiers{5}), "Modifiers(5)");
  for (const char* text : {"(5)", "Modifiers(5,)", "#![enable(unwrap_newtypes)] 5"}) {
    auto m = serde::from_ron_text<Modifiers>(text);
    ASSERT_TRUE(m) << text << ": " << m.error().text();
    EXPECT_EQ(m->bits, 5u);
  }
  EXPECT_EQ(serde::from_ron_text<Modifiers>("5").error().text(), "1:1: Expected opening `(` for struct `Modifiers`");
  EXPECT_EQ(serde::from_ron_text<Modifiers>("(5,6)").error().text(), "1:4: Expected closing `)`");
  EXPECT_EQ(serde::from_json_value<Modifiers>(json::Value(-1)).error().text(), "invalid value: integer `-1`, expected u32");
}

}  // namespace

namespace {

TEST(RonRead, FixedLengthReadersNeedTheirCloser) {
  for (auto [text, open_map, error] : {std::tuple{"[1 ,2]", false, "1:5: Expected closing `]`"},
                                       std::tuple{"{\"a\":1,\"b\":2}", true, "1:8: Expected closing `}`"}}) {
    ron::Reader r(text);
    ron::Reader::Seq s;
    ASSERT_TRUE(open_map ? r.open_map(s) : r.open_list(s));
    bool more;
    ASSERT_TRUE(r.has_element(s, &more) && more);
    if (open_map) {
      std::string k;
      uint32_t v;
      ASSERT_TRUE(r.read_string(k) && r.expect_colon() && r.read_integer(v));
    } else {
      uint32_t v;
      ASSERT_TRUE(r.read_integer(v));
    }
    ASSERT_TRUE(r.after_element(s));
    EXPECT_FALSE(r.close(s));
    EXPECT_EQ(r.error().text(), error);
  }
  ron::Reader r("[");
  ron::Reader::Seq s;
  ASSERT_TRUE(r.open_list(s));
  bool more;
  EXPECT_FALSE(r.has_element(s, &more));
  EXPECT_EQ(r.error().text(), "1:2: Unexpected end of RON");
}

}  // namespace
}  // namespace ron_test
