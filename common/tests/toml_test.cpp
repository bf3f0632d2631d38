#include "velmora/toml.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "velmora/serde.hpp"
#include "velmora/toml_document.hpp"

namespace json = velmora::json;
namespace serde = velmora::serde;

namespace demo_toml {

enum class Mode { traditional, bsp };
constexpr auto describe(serde::of<Mode>) {
  using namespace velmora::serde;
  return enumeration<Mode>("LayoutMode", name(Mode::traditional, "traditional"), name(Mode::bsp, "bsp"));
}

struct Color {
  double r = 0, g = 0, b = 0, a = 1;
};
constexpr auto describe(serde::of<Color>) {
  using namespace velmora::serde;
  return record<Color>("Color", field("r", &Color::r), field("g", &Color::g), field("b", &Color::b),
                       field("a", &Color::a));
}

struct StackLine {
  bool enabled = false;
  double thickness = 20;
  std::optional<Color> color;
};
constexpr auto describe(serde::of<StackLine>) {
  using namespace velmora::serde;
  return record<StackLine>("StackLineSettings", field("enabled", &StackLine::enabled),
                           field("thickness", &StackLine::thickness), field("color", &StackLine::color));
}

struct Ui {
  StackLine stack_line;
};
constexpr auto describe(serde::of<Ui>) {
  using namespace velmora::serde;
  return record<Ui>("UiSettings", field("stack_line", &Ui::stack_line));
}

struct Rule {
  std::string app_id;
  std::optional<uint64_t> workspace;
};
constexpr auto describe(serde::of<Rule>) {
  using namespace velmora::serde;
  return record<Rule>("AppRule", field("app_id", &Rule::app_id), field("workspace", &Rule::workspace));
}

struct Settings {
  bool animate = false;
  Mode mode = Mode::traditional;
  double ratio = 0.5;
  std::vector<std::string> run_on_start;
  Ui ui;
  std::map<std::string, double> per_display;
  std::vector<Rule> rules;
};
constexpr auto describe(serde::of<Settings>) {
  using namespace velmora::serde;
  return record<Settings>("Settings", field("animate", &Settings::animate), field("mode", &Settings::mode),
                          field("ratio", &Settings::ratio), field("run_on_start", &Settings::run_on_start),
                          field("ui", &Settings::ui), field("per_display", &Settings::per_display),
                          field("rules", &Settings::rules));
}

struct Root {
  Settings settings;
};
constexpr auto describe(serde::of<Root>) {
  using namespace velmora::serde;
  return record<Root>("ConfigFile", field("settings", &Root::settings));
}

}  // namespace demo_toml

namespace toml_test {
namespace {

using demo_toml::Mode;
using demo_toml::Root;

TEST(TomlRead, TreeKeepsKindsAndSortsKeys) {
  auto v = velmora::toml::parse("b = 1\na = -2\nc = 1.5\nd = 1979-05-27T07:32:00Z\n[t]\nx = [true, \"s\"]\n");
  ASSERT_TRUE(v) << v.error().text();
  const auto& o = v->as_object();
  EXPECT_EQ(o.members()[0].key, "a");
  EXPECT_EQ(o.find("a")->type(), json::Type::Int);
  EXPECT_EQ(o.find("b")->type(), json::Type::UInt);
  EXPECT_EQ(o.find("c")->type(), json::Type::Float);
  EXPECT_TRUE(o.find("d")->is_string());
  EXPECT_EQ(o.find("t")->find("x")->as_array().size(), 2u);

  auto bad = velmora::toml::parse("a = 1\na = 2\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().line, 2u);
  EXPECT_NE(bad.error().text().find("at line 2 column "), std::string::npos) << bad.error().text();
}

TEST(TomlRead, ARepeatedKeyIsNamedAsWritten) {
  const std::string prefix = "Error while parsing key-value pair: cannot redefine existing string ";
  const std::pair<const char*, const char*> cases[] = {
      {"\"Alt + H\" = \"a\"\n  \"Alt + H\" = \"b\"\n", "'Alt + H'"},
      {"'Alt + H' = \"a\"\n'Alt + H' = \"b\"\n", "'Alt + H'"},
      {"[t]\n\"a\\\"b\" = \"x\"\n\"a\\\"b\" = \"y\"\n", "'a\"b'"},
      {"[t]\nab = \"x\"\nab = \"y\"\n", "'ab'"},
  };
  for (const auto& [text, key] : cases) {
    auto e = velmora::toml::parse(text);
    ASSERT_FALSE(e) << text;
    EXPECT_EQ(e.error().message, prefix + key) << text;
  }
  // A dotted key is not cut to its first part.
  auto dotted = velmora::toml::parse("\"a\".b = 1\n\"a\".b = 2\n");
  ASSERT_FALSE(dotted);
  EXPECT_EQ(dotted.error().message.find("'a'"), std::string::npos) << dotted.error().message;
}

TEST(TomlRead, RecordsWithKeyPaths) {
  auto r = serde::from_toml_text<Root>(
      "[settings]\nmode = { bsp = {} }\nratio = 3\n[settings.ui.stack_line]\nenabled = true\n"
      "[settings.ui.stack_line.color]\nr = 1\n");
  ASSERT_TRUE(r) << r.error().text_with_key_path();
  EXPECT_EQ(r->settings.mode, Mode::bsp);
  EXPECT_EQ(r->settings.ratio, 3.0);
  EXPECT_TRUE(r->settings.ui.stack_line.enabled);
  EXPECT_EQ(r->settings.ui.stack_line.color->r, 1.0);

  const std::pair<const char*, const char*> cases[] = {
      // Keys are visited in byte order: `animate` is reported before `zz_key`.
      {"[settings]\nzz_key = 1\nanimate = 1\n", "invalid type: integer `1`, expected a boolean\nin `settings.animate`\n"},
      {"[settings]\nmode = {}\n", "wanted exactly 1 element, found 0 elements\nin `settings.mode`\n"},
      {"[settings]\nmode = { bsp = 1 }\n", "expected table, found integer\nin `settings.mode`\n"},
      {"[settings]\nmode = \"bsq\"\n", "unknown variant `bsq`, expected `traditional` or `bsp`\nin `settings.mode`\n"},
      {"[settings.ui.stack_line]\nthickness = \"x\"\n",
       "invalid type: string \"x\", expected f64\nin `settings.ui.stack_line.thickness`\n"},
      {"[settings.ui]\nstack_line = []\nfoo = 1\n",
       "unknown field `foo`, expected `stack_line`\nin `settings.ui`\n"},
  };
  for (const auto& [text, error] : cases) {
    auto e = serde::from_toml_text<Root>(text);
    ASSERT_FALSE(e) << text;
    EXPECT_EQ(e.error().text_with_key_path(), error) << text;
  }
}

TEST(TomlWrite, SavedFileLayout) {
  Root r;
  r.settings.animate = true;
  r.settings.ratio = 3;
  r.settings.run_on_start = {"a", "b"};
  r.settings.ui.stack_line.color = demo_toml::Color{1, 0.5, 0, 1};
  r.settings.per_display = {{"37D8832A-2D66-02CA-B9F7-8F30A301B230", 0.25}, {"a b", 1}, {"x.y", 2}};
  r.settings.rules = {{"com.apple.Safari", 2}, {"org.x", std::nullopt}};
  EXPECT_EQ(*serde::to_toml_text(r),
            "[settings]\n"
            "animate = true\n"
            "mode = \"traditional\"\n"
            "ratio = 3.0\n"
            "run_on_start = [\"a\", \"b\"]\n"
            "\n"
            "[settings.ui.stack_line]\n"
            "enabled = false\n"
            "thickness = 20.0\n"
            "\n"
            "[settings.ui.stack_line.color]\n"
            "r = 1.0\n"
            "g = 0.5\n"
            "b = 0.0\n"
            "a = 1.0\n"
            "\n"
            "[settings.per_display]\n"
            "37D8832A-2D66-02CA-B9F7-8F30A301B230 = 0.25\n"
            "\"a b\" = 1.0\n"
            "\"x.y\" = 2.0\n"
            "\n"
            "[[settings.rules]]\n"
            "app_id = \"com.apple.Safari\"\n"
            "workspace = 2\n"
            "\n"
            "[[settings.rules]]\n"
            "app_id = \"org.x\"\n");
  // What was written reads back.
  auto back = serde::from_toml_text<Root>(*serde::to_toml_text(r));
  ASSERT_TRUE(back) << back.error().text_with_key_path();
  EXPECT_EQ(back->settings.rules.size(), 2u);
  EXPECT_EQ(back->settings.per_display.at("x.y"), 2.0);

  EXPECT_EQ(velmora::toml::key_text("a\"b"), "'a\"b'");
  EXPECT_EQ(velmora::toml::key_text("it's \"x\""), "\"it's \\\"x\\\"\"");
  EXPECT_EQ(velmora::toml::key_text(""), "\"\"");
  // A table with neither key lines nor child tables is a header alone.
  EXPECT_EQ(*velmora::toml::write(json::Object{{"a", json::Object{}}}), "[a]\n");
}

TEST(TomlWrite, DocumentFloatForms) {
  const json::Value floats(json::Array{1e21, 1e-7, -std::nan(""), 2.0});
  const json::Value root(json::Object{{"f", floats}});
  velmora::toml::DocumentStyle style;
  EXPECT_EQ(*velmora::toml::write_document(root, style), "f = [\n    1e21,\n    1e-7,\n    -nan,\n    2.0,\n]\n");
  style.plain_floats = true;
  EXPECT_EQ(*velmora::toml::write_document(root, style),
            "f = [\n    1000000000000000000000.0,\n    0.0000001,\n    nan,\n    2.0,\n]\n");
  std::string inline_text;
  velmora::toml::append_inline_value(inline_text, json::Object{{"a", floats}, {"b", "x\ty"}}, style);
  EXPECT_EQ(inline_text, "{ a = [1000000000000000000000.0, 0.0000001, nan, 2.0], b = \"x\\ty\" }");
}

}  // namespace
}  // namespace toml_test
