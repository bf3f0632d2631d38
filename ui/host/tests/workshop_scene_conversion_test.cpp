// Whole scene items converted into web packages: the document the page
// draws, the manifest, the extracted assets, the preview and the failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_files.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "workshop/scene_conversion.hpp"
#include "workshop/scene_document.hpp"
#include "workshop/scene_page.hpp"
#include "workshop/workshop_pkg.hpp"
#include "workshop_scene_fixture.hpp"

namespace velmora_ui {
namespace workshop_scene_conversion_test {
namespace {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace workshop_test;
using velmora_ui::testing::names_in;
using velmora_ui::testing::read_file;
using velmora_ui::testing::write_file;

using Files = std::vector<std::pair<std::string, std::string>>;

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

struct SceneConversion : ::testing::Test {
  velmora::testing::TempDir tmp;
  fs::path item = tmp / "item";
  fs::path out = tmp / "out";

  void SetUp() override {
    fs::create_directories(item);
    fs::create_directories(out);
  }

  // Converts an item whose scene.pkg holds `files` (none: no archive).
  velmora::Status convert(const std::optional<Files>& files, std::string_view project = "{}",
                          const AssetLimits& limits = {}, bool with_item = true) {
    std::optional<std::vector<uint8_t>> pkg;
    if (files) pkg = archive_of(*files);
    return convert_workshop_scene_to_wallpkg(with_item ? std::optional(item) : std::nullopt, std::move(pkg), "ws-test",
                                             "Test", parse(project), out, limits);
  }

  std::string script() const { return read_file(out / kSceneScriptName); }

  json::Value document() const {
    const std::string text = script();
    const std::string_view prefix = kSceneScriptPrefix;
    EXPECT_TRUE(text.starts_with(prefix) && text.ends_with(";\n")) << text;
    if (text.size() < prefix.size() + 2) return {};
    return parse(std::string_view(text).substr(prefix.size(), text.size() - prefix.size() - 2));
  }

  json::Value objects() const { return *document().find("objects"); }
  json::Value manifest() const { return parse(read_file(out / "wall.json")); }
};

std::string scene_of(std::string_view objects, std::string_view general = "") {
  std::string s = "{";
  if (!general.empty()) s += "\"general\":" + std::string(general) + ",";
  return s + "\"objects\":" + std::string(objects) + "}";
}

TEST_F(SceneConversion, GoldenDocumentAndManifest) {
  const Files files = {
      {"scene.json",
       scene_of(R"([
         {"name":"bg","image":"models/bg.json","origin":"400 300 0","scale":"2 2 1",
          "color":{"value":"1 1 1","user":"tint"},"alpha":{"value":0.5,"user":{"name":"fade","condition":true}},
          "visible":{"value":true,"user":"showbg"},
          "effects":[{"file":"effects/waterwave/effect.json",
                      "passes":[{"constantshadervalues":{"speed":1.5,"ripplespeed":{"value":3,"user":"speed"},"scalefactor":0.25}}]},
                     {"name":"AudioPulse","visible":false},5]},
         {"particle":"particles/dust.json","color":"0 1 0"},
         {"name":"title","text":{"value":"Now {MEDIA:title}","user":"caption"},"horizontalalign":"left"},
         {"sound":["sounds/theme.MP3","sounds/raw","sounds/skip.aac","../escape.mp3",7],"playbackmode":"random",
          "volume":{"value":0.5,"user":"vol"},"visible":{"user":"music"},"image":"models/bg.json"}])",
                R"({"clearcolor":"0.5 0.5 0.5","orthogonalprojection":{"width":800,"height":600},
                    "cameraparallax":true,"cameraparallaxamount":0.25})")},
      {"models/bg.json", R"({"width":4,"height":2,"material":"materials/bg.json"})"},
      {"materials/bg.json", R"({"passes":[{"blending":"translucent","textures":[null,{"user":"pic"},"missing","bg"]}]})"},
      {"materials/bg.tex", text_of(rgba_tex(4, 2))},
      {"particles/dust.json", R"({"material":"materials/dust.json","maxcount":40,"starttime":2,
          "emitter":[{"name":"boxrandom","rate":5}],"initializer":[{"name":"lifetimerandom","min":1,"max":2}],
          "operator":[{"name":"movement"}]})"},
      {"materials/dust.json", R"({"passes":[{"textures":[3,"particle/dust"]}]})"},
      {"materials/particle/dust.tex", text_of(rgba_tex(2, 2))},
      {"effects/waterwave/effect.json", R"({"name":"waterwave"})"},
      {"sounds/theme.MP3", "ID3 theme"},
      {"sounds/raw", "raw sound"},
      {"sounds/skip.aac", "aac"},
  };
  write_file(item / "shot.JPG", "jpeg bytes");
  const char* project = R"({"title":"T","type":"scene","preview":"shot.JPG","general":{"properties":{
      "tint":{"type":"color","value":"1 0 0","order":1,"junk":1},
      "speed":{"type":"slider","value":2,"min":0,"max":5}}}})";
  ASSERT_TRUE(convert(files, project)) << "converted";

  EXPECT_EQ(script(),
            "window.__VELMORA_SCENE__ = "
            R"({"clearColor":[128,128,128],"ortho":{"width":800.0,"height":600.0},"parallaxAmount":0.25,)"
            R"("audioReactive":true,"mediaReactive":true,)"
            R"("properties":{"tint":{"type":"color","value":"1 0 0","order":1},"speed":{"type":"slider","value":2,"min":0,"max":5}},)"
            R"("objects":[)"
            R"({"kind":"image","name":"bg","visible":true,"visibleBind":{"user":"showbg"},"origin":[400.0,300.0,0.0],)"
            R"("size":[4.0,2.0,0.0],"scale":[2.0,2.0,1.0],"angles":[0.0,0.0,0.0],"parallaxDepth":[0.0,0.0,0.0],)"
            R"("alpha":0.5,"alphaBind":{"user":"fade","condition":"true"},"color":[255,255,255],"colorBind":{"user":"tint"},)"
            R"("blendMode":"translucent","texture":{"src":"assets/materials_bg_tex.png","isVideo":false,"width":4,"height":2},)"
            R"("textureBind":{"user":"pic"},"effects":[)"
            R"({"name":"waterwave","visible":true,"visibleBind":null,"speed":3.0,"speedBind":{"user":"speed"},)"
            R"("strength":0.25,"strengthBind":null},)"
            R"({"name":"AudioPulse","visible":false,"visibleBind":null,"speed":1.0,"speedBind":null,)"
            R"("strength":1.0,"strengthBind":null}]},)"
            R"({"kind":"particle","name":"particle","visible":true,"visibleBind":null,"origin":[400.0,300.0,0.0],)"
            R"("scale":[1.0,1.0,1.0],"angles":[0.0,0.0,0.0],"parallaxDepth":[0.0,0.0,0.0],"alpha":1.0,"alphaBind":null,)"
            R"("color":[0,255,0],"colorBind":null,"blendMode":"additive",)"
            R"("texture":{"src":"assets/materials_particle_dust_tex.png","isVideo":false,"width":2,"height":2},)"
            R"("particleConfig":{"maxCount":40,"startTime":2.0,"emitters":[{"name":"boxrandom","rate":5}],)"
            R"("initializers":[{"name":"lifetimerandom","min":1,"max":2}],"operators":[{"name":"movement"}],)"
            R"("defaultSize":18.0,"defaultColor":[0,255,0],"audioReactive":false}},)"
            R"({"kind":"text","name":"title","visible":true,"visibleBind":null,"origin":[400.0,300.0,0.0],)"
            R"("scale":[1.0,1.0,1.0],"angles":[0.0,0.0,0.0],"parallaxDepth":[0.0,0.0,0.0],"alpha":1.0,"alphaBind":null,)"
            R"("color":[255,255,255],"colorBind":null,"text":"Now {MEDIA:title}","textBind":{"user":"caption"},)"
            R"("pointsize":36.0,"horizontalalign":"left","blendMode":"normal"}],)"
            R"("sounds":[{"src":"assets/sounds_theme_mp3.mp3","volume":0.5,"loop":false,"visibleBind":{"user":"music"}},)"
            R"({"src":"assets/sounds_raw.mp3","volume":0.5,"loop":false,"visibleBind":{"user":"music"}}]})"
            ";\n");
  EXPECT_EQ(read_file(out / "wall.json"), R"({
  "spec": 0.3,
  "id": "ws-test",
  "title": "Test",
  "type": "web",
  "entry": "index.html",
  "cursorFeed": true,
  "audioResponsive": true,
  "sourceKind": "workshop-scene",
  "preview": "preview.jpg",
  "properties": {
    "tint": {
      "type": "color",
      "value": "1 0 0",
      "order": 1
    },
    "speed": {
      "type": "slider",
      "value": 2,
      "min": 0,
      "max": 5
    }
  }
})");
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"assets", "index.html", "preview.jpg", "velmora-scene.js", "wall.json"}));
  EXPECT_EQ(names_in(out / "assets"), (std::vector<std::string>{"materials_bg_tex.png", "materials_particle_dust_tex.png",
                                                                "sounds_raw.mp3", "sounds_theme_mp3.mp3"}));
  EXPECT_EQ(read_file(out / "assets/sounds_theme_mp3.mp3"), "ID3 theme");
  EXPECT_EQ(read_file(out / "preview.jpg"), "jpeg bytes");
  EXPECT_EQ(read_file(out / "index.html"), std::string(scene_page_html()));
}

TEST(ScenePage, CarriesTheRuntimeHeadAndStructure) {
  const std::string_view page = scene_page_html();
  for (const char* part : {"<html lang=\"en\"", "charset=\"utf-8\"", "content=\"width=device-width,initial-scale=1\"",
                           "<title>Velmora Scene Runtime</title>", "<canvas id=\"stage\"", "id=\"hidden-media\"",
                           "aria-hidden=\"true\"", "<script src=\"velmora-scene.js\"></script>", "use strict"})
    EXPECT_NE(page.find(part), std::string_view::npos) << part;
  EXPECT_LT(page.find("velmora-scene.js"), page.find("use strict"));
}

TEST_F(SceneConversion, FailuresReportTheirTexts) {
  EXPECT_EQ(convert(std::nullopt).error(), kSceneJsonMissing);
  EXPECT_EQ(convert(Files{{"scene.json", "{\"objects\":"}}).error(), kSceneJsonMissing);
  EXPECT_EQ(convert(Files{{"other.json", "{}"}}).error(), kSceneJsonMissing);
  auto bad = archive_of({{"scene.json", "{}"}});
  bad[4] = 'X';
  EXPECT_EQ(convert_workshop_scene_to_wallpkg(item, bad, "id", "t", json::Object{}, out).error(),
            "Wallpaper Engine PKG 파일이 아닙니다: XKGV0001");
  EXPECT_TRUE(names_in(out).empty());

  // An out folder that is a file: assets/ cannot be made.
  write_file(tmp / "plain", "x");
  auto no_assets = convert_workshop_scene_to_wallpkg(item, archive_of({{"scene.json", "{}"}}), "id", "t", json::Object{},
                                                     tmp / "plain");
  ASSERT_FALSE(no_assets);
  EXPECT_TRUE(no_assets.error().ends_with("(os error 20)")) << no_assets.error();

  // A folder where the script goes.
  fs::create_directories(out / kSceneScriptName);
  auto no_script = convert(Files{{"scene.json", "{}"}});
  ASSERT_FALSE(no_script);
  EXPECT_TRUE(no_script.error().ends_with("(os error 21)")) << no_script.error();
  EXPECT_FALSE(fs::exists(out / "wall.json"));
}

// The import opens scene.pkg and reads each entry when it is wanted: a file
// cut short meanwhile fails the conversion with a clear text, whether the
// scene itself or only a texture it names was still to be read, rather
// than converting a scene without it.
TEST_F(SceneConversion, AnArchiveFileCutShortDuringTheConversionFailsIt) {
  const std::string scene = scene_of(R"([{"image":"models/m.json"}])");
  const Files assets = {{"models/m.json", R"({"material":"materials/m.json"})"},
                        {"materials/m.json", R"({"passes":[{"textures":["sky"]}]})"},
                        {"materials/sky.tex", text_of(rgba_tex(3, 3))}};
  for (bool scene_in_archive : {true, false}) {
    SCOPED_TRACE(scene_in_archive ? "scene.json in the archive" : "scene.json a loose file");
    Files files = assets;
    if (scene_in_archive)
      files.emplace_back("scene.json", scene);
    else
      write_file(item / "scene.json", scene);
    const fs::path pkg = tmp / (scene_in_archive ? "a.pkg" : "b.pkg");
    write_file(pkg, text_of(archive_of(files)));
    auto archive = PkgArchive::open(::open(pkg.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(archive) << archive.error();
    ASSERT_EQ(::truncate(pkg.c_str(), 40), 0);
    auto converted = convert_workshop_scene_to_wallpkg(item, &*archive, "ws-test", "Test", json::Object{}, out, {});
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error(), pkg_text::kChangedWhileRead);
    EXPECT_FALSE(fs::exists(out / "wall.json"));
  }
}

TEST_F(SceneConversion, LooseFilesAloneMakeAPackage) {
  write_file(item / "scene.json", scene_of(R"([{"image":"models/m.json"}])"));
  write_file(item / "models/m.json", R"({"material":"materials/m.json"})");
  write_file(item / "materials/m.json", R"({"passes":[{"textures":["sky"]}]})");
  write_file(item / "materials/sky.tex", text_of(rgba_tex(3, 3)));
  ASSERT_TRUE(convert(std::nullopt));
  auto o = objects().as_array().at(0);
  EXPECT_EQ(json::write(*o.find("texture")), R"({"src":"assets/materials_sky_tex.png","isVideo":false,"width":3,"height":3})");
  // The only PNG becomes the preview; no properties: no key.
  EXPECT_EQ(json::write(manifest()),
            R"({"spec":0.3,"id":"ws-test","title":"Test","type":"web","entry":"index.html","cursorFeed":true,)"
            R"("audioResponsive":false,"sourceKind":"workshop-scene","preview":"preview.png"})");
  EXPECT_EQ(read_file(out / "preview.png"), read_file(out / "assets/materials_sky_tex.png"));
}

TEST_F(SceneConversion, ObjectKindsFollowTheDispatchRules) {
  const Files files = {
      {"scene.json", scene_of(R"([
         {"sound":["a.ogg"],"image":"models/m.json","particle":"p.json"},
         {"particle":"p.json","text":"ignored"},
         {"text":null,"image":"models/m.json"},
         {"particle":"missing.json"},
         {"sound":"a.ogg","image":"models/gone.json","size":[10,20]},
         {"image":"models/gone.json"},
         {"image":"models/m.json","size":"bad"},
         {"name":5},
         "not an object", 3])")},
      {"p.json", R"({"maxcount":0,"material":"missing.json"})"},
      {"models/m.json", R"({"width":7,"height":9})"},
      {"a.ogg", "ogg"},
  };
  ASSERT_TRUE(convert(files));
  const json::Array objs = objects().as_array();
  ASSERT_EQ(objs.size(), 5u);
  struct Want {
    const char* kind;
    const char* name;
    const char* detail_key;
    const char* detail;
  } want[] = {
      {"particle", "particle", "particleConfig",
       R"({"maxCount":0,"startTime":1.5,"emitters":[],"initializers":[],"operators":[],"defaultSize":18.0,)"
       R"("defaultColor":[255,255,255],"audioReactive":false})"},
      {"text", "text", "text", R"("")"},
      {"image", "layer", "size", "[10.0,20.0,0.0]"},
      {"image", "layer", "size", "[0.0,0.0,0.0]"},
      {"image", "layer", "size", "[0.0,0.0,0.0]"},
  };
  for (size_t i = 0; i < objs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(objs[i].find("kind")->as_string(), want[i].kind);
    EXPECT_EQ(objs[i].find("name")->as_string(), want[i].name);
    EXPECT_EQ(json::write(*objs[i].find(want[i].detail_key)), want[i].detail);
  }
  EXPECT_TRUE(objs[0].find("texture")->is_null());
  EXPECT_EQ(objs[0].find("blendMode")->as_string(), "additive");
  EXPECT_TRUE(objs[3].find("texture")->is_null());
  EXPECT_EQ(objs[3].find("blendMode")->as_string(), "normal");
  EXPECT_EQ(json::write(*document().find("sounds")),
            R"([{"src":"assets/a_ogg.ogg","volume":1.0,"loop":true,"visibleBind":null}])");
}

TEST_F(SceneConversion, SceneSettingsAndObjectDefaults) {
  struct Case {
    const char* general;
    const char* want;  // clearColor, ortho, parallaxAmount
  } cases[] = {
      {"", R"([0,0,0] {"width":1920.0,"height":1080.0} 0.08)"},
      {"7", R"([0,0,0] {"width":1920.0,"height":1080.0} 0.08)"},
      {R"({"cameraparallax":false,"cameraparallaxamount":0.5})", R"([0,0,0] {"width":1920.0,"height":1080.0} 0.0)"},
      {R"({"cameraparallax":"no","cameraparallaxamount":0.5})", R"([0,0,0] {"width":1920.0,"height":1080.0} 0.5)"},
      {R"({"cameraparallax":true})", R"([0,0,0] {"width":1920.0,"height":1080.0} 0.08)"},
      {R"({"orthogonalprojection":true,"clearcolor":"255 0 0"})", R"([255,0,0] {"width":1920.0,"height":1080.0} 0.08)"},
      {R"({"orthogonalprojection":{"width":1000},"clearcolor":"red"})", R"([0,0,0] {"width":1000.0,"height":1080.0} 0.08)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.general);
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_TRUE(convert(Files{{"scene.json", scene_of("[]", c.general)}}));
    json::Value d = document();
    EXPECT_EQ(json::write(*d.find("clearColor")) + " " + json::write(*d.find("ortho")) + " " +
                  json::write(*d.find("parallaxAmount")),
              c.want);
  }

  const Files files = {
      {"scene.json", scene_of(R"([
         {"text":"x","visible":{"value":false,"user":"show"},"origin":[1,2]},
         {"text":{"value":7},"visible":"no","pointsize":12,"horizontalalign":3},
         {"particle":"p1.json"},{"particle":"p2.json"},{"particle":"p3.json"},
         {"sound":["s.wav"]}])",
                              R"({"orthogonalprojection":{"width":100,"height":50}})")},
      {"p1.json", R"({"maxcount":99.5,"starttime":"2"})"},
      {"p2.json", R"({"maxcount":-1,"emitter":null,"operator":[{"name":"AudioBoost"}]})"},
      {"p3.json", R"({"maxcount":12})"},
      {"s.wav", "wav"},
  };
  fs::remove_all(out);
  fs::create_directories(out);
  ASSERT_TRUE(convert(files));
  json::Value d = document();
  const json::Array& objs = d.find("objects")->as_array();
  ASSERT_EQ(objs.size(), 5u);
  EXPECT_FALSE(objs[0].find("visible")->as_bool());
  EXPECT_EQ(json::write(*objs[0].find("visibleBind")), R"({"user":"show"})");
  EXPECT_EQ(json::write(*objs[0].find("origin")), "[1.0,2.0,0.0]");
  EXPECT_TRUE(objs[1].find("visible")->as_bool());
  EXPECT_EQ(objs[1].find("text")->as_string(), "");
  EXPECT_EQ(json::write(*objs[1].find("origin")), "[50.0,25.0,0.0]");
  EXPECT_EQ(json::write(*objs[1].find("pointsize")), "12.0");
  EXPECT_EQ(objs[1].find("horizontalalign")->as_string(), "center");
  auto config = [&](size_t i) { return *objs[i].find("particleConfig"); };
  EXPECT_EQ(json::write(*config(2).find("maxCount")), "150");
  EXPECT_EQ(json::write(*config(2).find("startTime")), "1.5");
  EXPECT_EQ(json::write(*config(3).find("maxCount")), "150");
  EXPECT_EQ(json::write(*config(3).find("emitters")), "null");
  EXPECT_TRUE(config(3).find("audioReactive")->as_bool());
  EXPECT_EQ(json::write(*config(4).find("maxCount")), "12");
  EXPECT_FALSE(config(4).find("audioReactive")->as_bool());
  EXPECT_TRUE(d.find("audioReactive")->as_bool());
  EXPECT_FALSE(d.find("mediaReactive")->as_bool());
  EXPECT_TRUE(d.find("sounds")->as_array().at(0).find("loop")->as_bool());
  EXPECT_TRUE(manifest().find("audioResponsive")->as_bool());
}

TEST_F(SceneConversion, EffectNamesAndTheirSpeedAndStrengthWalk) {
  const Files files = {
      {"scene.json", scene_of(R"([{"image":"m.json","effects":[
         {"name":"Shake","file":"fx.json","passes":[{"constantshadervalues":{"rates":2,"Amount":{"value":4,"user":"a"}}},
                                                    {"constantshadervalues":{"SPEED":{"user":"s"}}}, 3]},
         {"file":"fx.json","visible":{"value":false,"user":{"name":"v","condition":"on"}}},
         {"file":"gone.json","passes":{"constantshadervalues":{"speed":9}}},
         {"file":""},{}]}])")},
      {"fx.json", R"({"name":"waterripple"})"},
  };
  ASSERT_TRUE(convert(files));
  EXPECT_EQ(json::write(*objects().as_array().at(0).find("effects")),
            R"([{"name":"Shake","visible":true,"visibleBind":null,"speed":1.0,"speedBind":{"user":"s"},)"
            R"("strength":4.0,"strengthBind":{"user":"a"}},)"
            R"({"name":"waterripple","visible":false,"visibleBind":{"user":"v","condition":"on"},"speed":1.0,)"
            R"("speedBind":null,"strength":1.0,"strengthBind":null},)"
            R"({"name":"gone.json","visible":true,"visibleBind":null,"speed":1.0,"speedBind":null,"strength":1.0,)"
            R"("strengthBind":null},)"
            R"({"name":"","visible":true,"visibleBind":null,"speed":1.0,"speedBind":null,"strength":1.0,"strengthBind":null},)"
            R"({"name":"","visible":true,"visibleBind":null,"speed":1.0,"speedBind":null,"strength":1.0,"strengthBind":null}])");
  EXPECT_FALSE(document().find("audioReactive")->as_bool());
}

TEST_F(SceneConversion, SoundsAreNamedByTypeAndShareTheByteBudget) {
  const Files files = {
      {"scene.json", scene_of(R"([{"image":"m.json"},
         {"sound":["sounds/theme.MP3","sounds/noext","sounds/x.aac","sounds/big.ogg","sounds/fits.flac",
                   "sounds/.hidden","sounds/dot.","missing.mp3","sounds/theme.MP3"],"playbackmode":"loop"}])")},
      {"m.json", R"({"material":"mat.json"})"},
      {"mat.json", R"({"passes":[{"textures":["t"]}]})"},
      {"t.tex", text_of(rgba_tex(1, 1))},
      {"sounds/theme.MP3", "mp3"},
      {"sounds/noext", "raw"},
      {"sounds/x.aac", "aac"},
      {"sounds/big.ogg", std::string(600, 'o')},
      {"sounds/fits.flac", std::string(500, 'f')},
      {"sounds/.hidden", "h"},
      {"sounds/dot.", "d"},
  };
  // Leave room for the texture and 520 bytes of sound: big.ogg is skipped, fits.flac is not.
  auto texture_size = [&] {
    velmora::testing::TempDir probe;
    auto archive = PkgArchive::parse(archive_of(files));
    const VirtualAssetStore store(&*archive, std::nullopt);
    AssetRegistry r(store, probe.path());
    r.resolve_texture("t");
    return r.total_bytes;
  }();
  ASSERT_TRUE(convert(files, "{}", {.bytes = texture_size + 3 + 3 + 500 + 1 + 13}));
  EXPECT_EQ(json::write(*document().find("sounds")),
            R"([{"src":"assets/sounds_theme_mp3.mp3","volume":1.0,"loop":true,"visibleBind":null},)"
            R"({"src":"assets/sounds_noext.mp3","volume":1.0,"loop":true,"visibleBind":null},)"
            R"({"src":"assets/sounds_fits_flac.flac","volume":1.0,"loop":true,"visibleBind":null},)"
            R"({"src":"assets/sounds__hidden.mp3","volume":1.0,"loop":true,"visibleBind":null},)"
            R"({"src":"assets/sounds_theme_mp3_2.mp3","volume":1.0,"loop":true,"visibleBind":null}])");
  EXPECT_EQ(read_file(out / "assets/sounds_fits_flac.flac"), std::string(500, 'f'));
}

TEST_F(SceneConversion, FallbackBackgroundTakesTheFirstTextureInByteOrder) {
  const Files files = {
      {"scene.json", scene_of(R"([{"image":"missing.json"}])", R"({"orthogonalprojection":{"width":640,"height":480}})")},
      {"materials/b.tex", text_of(rgba_tex(2, 2))},
      {"materials/A.tex", "broken, so the next is tried"},
      {"materials/B.TEX", text_of(rgba_tex(5, 5))},
      {"materials/A.json", "{}"},
  };
  ASSERT_TRUE(convert(files));
  const json::Array objs = objects().as_array();
  ASSERT_EQ(objs.size(), 2u);
  EXPECT_TRUE(objs[0].find("texture")->is_null());
  EXPECT_EQ(json::write(objs[1]),
            R"({"kind":"image","name":"materials/B.TEX","visible":true,"origin":[320.0,240.0,0.0],"size":[640.0,480.0,0.0],)"
            R"("scale":[1.0,1.0,1.0],"angles":[0.0,0.0,0.0],"parallaxDepth":[0.0,0.0,0.0],"alpha":1.0,"color":[255,255,255],)"
            R"("blendMode":"normal","texture":{"src":"assets/materials_b_tex.png","isVideo":false,"width":5,"height":5},)"
            R"("effects":[]})");
}

TEST_F(SceneConversion, NoFallbackWhenAnObjectHasATextureOrThereIsNoArchive) {
  ASSERT_TRUE(convert(Files{{"scene.json", scene_of(R"([{"particle":"p.json"}])")},
                            {"p.json", R"({"material":"m.json"})"},
                            {"m.json", R"({"passes":[{"textures":["z"]}]})"},
                            {"z.tex", text_of(rgba_tex(1, 1))},
                            {"a.tex", text_of(rgba_tex(1, 1))}}));
  EXPECT_EQ(objects().as_array().size(), 1u);

  fs::remove_all(out);
  fs::create_directories(out);
  write_file(item / "scene.json", scene_of("[]"));
  write_file(item / "loose.tex", text_of(rgba_tex(1, 1)));
  ASSERT_TRUE(convert(std::nullopt));
  EXPECT_TRUE(objects().as_array().empty());
  EXPECT_FALSE(manifest().find("preview"));
}

TEST_F(SceneConversion, PreviewChoices) {
  write_file(tmp / "x.png", "outside");
  write_file(item / "shot.JPG", "jpg");
  write_file(item / "p.bmp", "bmp");
  write_file(item / "anim.WebP", "webp");
  write_file(item / "noext", "n");
  fs::create_directories(item / "dir.png");
  const Files with_texture = {{"scene.json", scene_of("[]")}, {"a.tex", text_of(rgba_tex(2, 2))}};
  struct Case {
    const char* project;
    bool with_item;
    std::optional<std::string> preview;
  } cases[] = {
      {R"({"preview":"shot.JPG"})", true, "preview.jpg"},
      {R"({"preview":"anim.WebP"})", true, "preview.webp"},
      {R"({"preview":"../x.png"})", true, "preview.png"},
      {R"({"preview":"/etc/hostname"})", true, "preview.png"},
      {R"({"preview":"p.bmp"})", true, "preview.png"},
      {R"({"preview":"noext"})", true, "preview.png"},
      {R"({"preview":"dir.png"})", true, "preview.png"},
      {R"({"preview":7})", true, "preview.png"},
      {R"({"preview":"shot.JPG"})", false, "preview.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.project) + (c.with_item ? "" : " without the item folder"));
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_TRUE(convert(with_texture, c.project, {}, c.with_item));
    const json::Value written = manifest();
    const json::Value* preview = written.find("preview");
    ASSERT_EQ(preview != nullptr, c.preview.has_value());
    if (c.preview) {
      EXPECT_EQ(preview->as_string(), *c.preview);
      EXPECT_TRUE(fs::is_regular_file(out / *c.preview));
    }
  }
  // Nothing extracted and nothing named: no preview at all.
  fs::remove_all(out);
  fs::create_directories(out);
  ASSERT_TRUE(convert(Files{{"scene.json", scene_of("[]")}}, R"({"preview":"p.bmp"})"));
  EXPECT_FALSE(manifest().find("preview"));
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"assets", "index.html", "velmora-scene.js", "wall.json"}));
}

TEST_F(SceneConversion, FilePropertiesOutsideThePackageStayAsWritten) {
  ASSERT_TRUE(convert(Files{{"scene.json", scene_of("[]")}},
                      R"({"general":{"properties":{"a":{"type":"file","value":"../a.png"},"b":{"type":"file","value":"x\\y.png"}}}})"));
  EXPECT_EQ(json::write(*document().find("properties")),
            R"({"a":{"type":"file","value":"../a.png"},"b":{"type":"file","value":"x/y.png"}})");
  EXPECT_EQ(json::write(*manifest().find("properties")), json::write(*document().find("properties")));
}

TEST_F(SceneConversion, NonFiniteNumbersAreWrittenAsNull) {
  ASSERT_TRUE(convert(Files{{"scene.json", scene_of(R"([{"text":"t","origin":"inf -inf NaN","scale":"1e400 1"}])")}}));
  const json::Value o = objects().as_array().at(0);
  EXPECT_EQ(json::write(*o.find("origin")), "[null,null,null]");
  EXPECT_EQ(json::write(*o.find("scale")), "[null,1.0,1.0]");
}

}  // namespace
}  // namespace workshop_scene_conversion_test
}  // namespace velmora_ui
