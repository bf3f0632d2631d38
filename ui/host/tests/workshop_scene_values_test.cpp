// The readers of loose scene.json values, the asset file-name maker and the
// conversion of project.json's user properties.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "velmora/json.hpp"
#include "workshop/workshop_scene_runtime.hpp"

namespace velmora_ui {
namespace workshop_scene_values_test {
namespace {

namespace json = velmora::json;

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// "" stands for a missing value.
std::optional<json::Value> maybe(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return parse(text);
}

const json::Value* ptr(const std::optional<json::Value>& v) { return v ? &*v : nullptr; }

TEST(SceneValues, ExtractVecReadsTextsArraysAndWrappedValues) {
  const Vec3 fallback{960, 540, 0};
  struct Case {
    const char* value;
    Vec3 want;
  } cases[] = {
      {R"("10 20")", {10, 20, 0}},
      {R"("10")", fallback},
      {R"("1 x 2 3")", {1, 2, 3}},
      {R"("1 2 3 4")", {1, 2, 3}},
      {R"({"value":"5 6 7"})", {5, 6, 7}},
      {R"({"value":{"value":[7,8,9]}})", {7, 8, 9}},
      {R"({"user":"p"})", fallback},
      {R"([1,"2"])", {1, 540, 0}},
      {R"([-1.5, 2e2, 3, 4])", {-1.5, 200, 3}},
      {"4", fallback},
      {"true", fallback},
      {"null", fallback},
      {"", fallback},
      // Tabs and a no-break space separate numbers too.
      {"\"1\\t2\u00a03\"", {1, 2, 3}},
      {R"(".5 5. 1e1")", {0.5, 5, 10}},
      {R"("1e 2 . 3")", {2, 3, 0}},
  };
  for (const Case& c : cases) {
    auto v = maybe(c.value);
    EXPECT_EQ(extract_vec(ptr(v), fallback), c.want) << c.value;
  }
}

TEST(SceneValues, NumbersInTextTakeInfinityAndNaN) {
  auto n = numbers_in_text("inf -Infinity NaN +2 0x10 1e400");
  ASSERT_EQ(n.size(), 5u);
  EXPECT_EQ(n[0], INFINITY);
  EXPECT_EQ(n[1], -INFINITY);
  EXPECT_TRUE(std::isnan(n[2]));
  EXPECT_EQ(n[3], 2);
  EXPECT_EQ(n[4], INFINITY);
}

TEST(SceneValues, ExtractBindReadsUserTextsAndNamedUsers) {
  struct Case {
    const char* value;
    std::optional<PropBind> want;
  } cases[] = {
      {R"({"user":"speed","value":1})", PropBind{"speed", std::nullopt}},
      {R"({"user":{"name":"mode","condition":2}})", PropBind{"mode", "2"}},
      {R"({"user":{"name":"mode","condition":true}})", PropBind{"mode", "true"}},
      {R"({"user":{"name":"mode","condition":"a b"}})", PropBind{"mode", "a b"}},
      {R"({"user":{"name":"mode","condition":[1,{"x":null}]}})", PropBind{"mode", R"([1,{"x":null}])"}},
      {R"({"user":{"name":"mode"}})", PropBind{"mode", std::nullopt}},
      {R"({"user":""})", std::nullopt},
      {R"({"user":{"name":""}})", std::nullopt},
      {R"({"user":{"condition":1}})", std::nullopt},
      {R"({"user":3})", std::nullopt},
      {R"({"value":1})", std::nullopt},
      {"5", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto v = maybe(c.value);
    EXPECT_EQ(extract_bind(ptr(v)), c.want) << c.value;
  }
}

TEST(SceneValues, ExtractNumberDefaultsToOne) {
  struct Case {
    const char* value;
    double number;
    bool bound;
  } cases[] = {
      {"", 1, false},
      {"false", 0, false},
      {"true", 1, false},
      {"-2.5", -2.5, false},
      {R"({"value":0.25,"user":"alpha"})", 0.25, true},
      {R"({"value":"0.5"})", 1, false},
      {R"({"value":false})", 0, false},
      {R"({"user":"alpha"})", 1, true},
      {R"("0.5")", 1, false},
      {"[2]", 1, false},
      {"null", 1, false},
  };
  for (const Case& c : cases) {
    auto v = maybe(c.value);
    auto [number, bind] = extract_f64_or_bind(ptr(v));
    EXPECT_EQ(number, c.number) << c.value;
    EXPECT_EQ(bind.has_value(), c.bound) << c.value;
  }
  auto v = parse(R"({"value":3,"user":"alpha"})");
  EXPECT_EQ(extract_f64_or_bind(&v).second->user, "alpha");
}

TEST(SceneValues, ExtractColorScalesFractionsAndRoundsHalvesAway) {
  struct Case {
    const char* value;
    std::optional<Rgb> want;
  } cases[] = {
      {R"("1 0.5 0")", Rgb{255, 128, 0}},
      {R"("255 128 0")", Rgb{255, 128, 0}},
      {R"("1 0.5 2")", Rgb{1, 1, 2}},
      {R"("1.001 1 1")", Rgb{255, 255, 255}},
      {R"("0.2 0.4")", std::nullopt},
      {"[1, 0, 0]", std::nullopt},
      {R"({"value":"0 0 1","user":"c"})", Rgb{0, 0, 255}},
      {R"({"value":{"value":"0 0 1"}})", std::nullopt},
      {R"({"user":"c"})", std::nullopt},
      {R"("300 -4 12.5")", Rgb{255, 0, 13}},
      {R"("NaN 0.5 1")", Rgb{0, 1, 1}},
      {R"("inf 0 0")", Rgb{255, 0, 0}},
      {R"("0.1 0.2 0.3 9")", Rgb{26, 51, 77}},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto v = maybe(c.value);
    EXPECT_EQ(extract_color_rgb(ptr(v)), c.want) << c.value;
  }
}

TEST(SceneValues, AssetFileNamesAreLowerCaseAsciiAndUnique) {
  std::set<std::string> used;
  EXPECT_EQ(sanitize_asset_filename("materials/Sky Box.tex", "png", used), "materials_sky_box_tex.png");
  EXPECT_EQ(sanitize_asset_filename("materials/Sky Box.tex", "png", used), "materials_sky_box_tex_2.png");
  EXPECT_EQ(sanitize_asset_filename("MATERIALS/sky box.TEX", "png", used), "materials_sky_box_tex_3.png");
  // The same stem with another extension is another name.
  EXPECT_EQ(sanitize_asset_filename("materials/Sky Box.tex", "mp4", used), "materials_sky_box_tex.mp4");
  EXPECT_EQ(sanitize_asset_filename("./-- ..", "png", used), "tex.png");
  EXPECT_EQ(sanitize_asset_filename("", "png", used), "tex_2.png");
  // One underscore per character, whatever its encoded length.
  EXPECT_EQ(sanitize_asset_filename("a\xED\x95\x9C" "b", "ogg", used), "a_b.ogg");
  EXPECT_EQ(sanitize_asset_filename("_x__y_", "mp3", used), "x__y.mp3");
  EXPECT_EQ(used.size(), 8u);
}

TEST(SceneValues, LongArchivePathsGiveNamesTheFileSystemTakes) {
  std::set<std::string> used;
  const std::string path = "materials/" + std::string(290, 'a');
  const std::string first = sanitize_asset_filename(path, "webp", used);
  const std::string second = sanitize_asset_filename(path, "webp", used);
  const std::string stem = "materials_" + std::string(190, 'a');
  EXPECT_EQ(first, stem + ".webp");
  EXPECT_EQ(second, stem + "_2.webp");
  EXPECT_LE(second.size(), 255u);
}

TEST(SceneValues, ProjectPropertiesKeepTwelveKeysInOrder) {
  auto project = parse(R"({"general":{"supportsaudioprocessing":true,"properties":{
    "zeta":{"min":0,"extra":1,"value":5,"type":"slider"},
    "all":{"index":1,"options":[],"condition":"c","order":3,"editable":true,"precision":2,"step":0.5,
           "max":9,"min":1,"value":"v","text":"T","type":"combo","ui":"x"},
    "alpha":{"type":"bool","value":null},
    "skipped":7,
    "pic":{"type":"file","value":".\\images\\a.png"},
    "up":{"type":"file","value":"../a.png"},
    "abs":{"type":"file","value":"/etc/passwd"},
    "other":{"type":"text","value":"./x"},
    "num":{"type":"file","value":3}}}})");
  ProjectProperties p = convert_project_properties(project);
  EXPECT_TRUE(p.audio_processing);
  EXPECT_EQ(json::write(p.properties),
            R"({"zeta":{"type":"slider","value":5,"min":0},)"
            R"("all":{"type":"combo","text":"T","value":"v","min":1,"max":9,"step":0.5,"precision":2,"editable":true,)"
            R"("order":3,"condition":"c","options":[],"index":1},)"
            R"("alpha":{"type":"bool","value":null},)"
            R"("pic":{"type":"file","value":"images/a.png"},)"
            R"("up":{"type":"file","value":"../a.png"},)"
            R"("abs":{"type":"file","value":"/etc/passwd"},)"
            R"("other":{"type":"text","value":"./x"},)"
            R"("num":{"type":"file","value":3}})");
}

TEST(SceneValues, ProjectPropertiesSourceAndAudioFlag) {
  struct Case {
    const char* project;
    const char* properties;
    bool audio;
  } cases[] = {
      {R"({"general":{"supportsaudioprocessing":"yes"},"properties":{"a":{"type":"bool"}}})", R"({"a":{"type":"bool"}})",
       false},
      {R"({"general":{"properties":[]},"properties":{"a":{}}})", R"({"a":{}})", false},
      {R"({"general":{"properties":{"g":{}}},"properties":{"a":{}}})", R"({"g":{}})", false},
      {R"({"general":7,"properties":{"a":{"text":"x"}}})", R"({"a":{"text":"x"}})", false},
      {R"({"general":{"supportsaudioprocessing":false}})", "{}", false},
      {R"({"general":{"supportsaudioprocessing":true},"properties":"x"})", "{}", true},
      {"[]", "{}", false},
  };
  for (const Case& c : cases) {
    ProjectProperties p = convert_project_properties(parse(c.project));
    EXPECT_EQ(json::write(p.properties), c.properties) << c.project;
    EXPECT_EQ(p.audio_processing, c.audio) << c.project;
  }
}

}  // namespace
}  // namespace workshop_scene_values_test
}  // namespace velmora_ui
