// The runtimes: the stub's colours and lines, the Unity build's checks on
// small package folders, and the framework's seams through a fake loader.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/window.hpp"
#include "scene_log.hpp"
#include "stub_runtime.hpp"
#include "unity_runtime.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace velmora::scenehost;
using velmora::testing::TempDir;
namespace ui = velmora::ui;

namespace {

struct LogLines {
  std::vector<std::string> lines;
  ScopedLogCapture capture{[this](std::string_view l) { lines.emplace_back(l); }};
};

std::shared_ptr<ui::Window> windowWithContent(double w, double h) {
  auto window = ui::Window::make({0, 0, w, h}, ui::stylemask::borderless);
  window->setContentView(std::make_shared<ui::View>(ui::Rect{0, 0, w, h}));
  return window;
}

TEST(StubRuntimeTest, FillsTheWindowAndChangesColourOnlyOnChanges) {
  LogLines log;
  StubRuntime stub;
  auto window = windowWithContent(640, 360);
  // Before the start the state is still kept and logged.
  stub.setPaused(false);
  EXPECT_TRUE(log.lines.empty());
  ASSERT_TRUE(stub.start(*window));
  ASSERT_TRUE(stub.layer());
  EXPECT_EQ(stub.layer()->frame(), (ui::Rect{0, 0, 640, 360}));
  EXPECT_EQ(stub.layer()->superlayer(), window->contentView()->layer().get());
  EXPECT_TRUE(window->contentView()->wantsLayer());
  // The colour keeps filling the window as it is resized.
  window->setFrame({0, 0, 1920, 1080}, false);
  EXPECT_EQ(stub.layer()->frame(), (ui::Rect{0, 0, 1920, 1080}));
  window->setFrame({100, 50, 800, 600}, false);
  EXPECT_EQ(stub.layer()->frame(), (ui::Rect{0, 0, 800, 600}));
  EXPECT_EQ(stub.layer()->backgroundColor(), ui::Color::srgb(0.05, 0.45, 0.45, 1));
  stub.setPaused(true);
  stub.setPaused(true);
  EXPECT_EQ(stub.layer()->backgroundColor(), ui::Color::srgb(0.45, 0.05, 0.4, 1));
  stub.setPaused(false);
  EXPECT_EQ(stub.layer()->backgroundColor(), stub.playColor());
  stub.injectCursor(0.5, 0.00001);
  stub.injectCursor(1, 0);
  auto parent = window->contentView()->layer();
  stub.stop();
  EXPECT_FALSE(stub.layer());
  EXPECT_TRUE(parent->sublayers().empty());
  // Without a layer the stub still records and logs.
  stub.setPaused(true);
  EXPECT_TRUE(stub.paused());
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "SCENEHOST stub start color=play",
                           "SCENEHOST stub paused=true color=paused",
                           "SCENEHOST stub paused=false color=play",
                           "SCENEHOST cursor x=0.5 y=1e-05",
                           "SCENEHOST cursor x=1.0 y=0.0",
                           "SCENEHOST stub paused=true color=paused",
                       }));
}

// ---- the framework behind a fake loader ----

struct FakeFramework {
  bool loads = true;
  bool hasClass = true;
  bool derives = true;
  std::set<std::string> selectors{"setDataBundleId:", "attachToWindow:", "setPausedBool:", "injectCursorX:Y:"};
  std::vector<std::string> calls;
  std::vector<std::string> loaded, askedFor;
};

class FakeObject : public FrameworkObject {
 public:
  explicit FakeObject(FakeFramework& f) : f_(f) {}
  bool respondsToSelector(std::string_view s) const override {
    f_.askedFor.emplace_back(s);
    return f_.selectors.count(std::string(s)) > 0;
  }
  void callWithString(std::string_view s, const std::string& v) override {
    f_.calls.push_back(std::string(s) + v);
  }
  void callWithWindow(std::string_view s, ui::Window& w) override {
    f_.calls.push_back(std::string(s) + std::to_string(static_cast<int>(w.frame().width)));
  }
  void callWithBool(std::string_view s, bool v) override { f_.calls.push_back(std::string(s) + (v ? "YES" : "NO")); }
  void callWithDoubles(std::string_view s, double a, double b) override {
    f_.calls.push_back(std::string(s) + std::to_string(a) + "," + std::to_string(b));
  }

 private:
  FakeFramework& f_;
};

class FakeClass : public FrameworkClass {
 public:
  explicit FakeClass(FakeFramework& f) : f_(f) {}
  bool derivesFromNSObject() const override { return f_.derives; }
  std::shared_ptr<FrameworkObject> makeInstance() override { return std::make_shared<FakeObject>(f_); }

 private:
  FakeFramework& f_;
};

class FakeLoader : public CodeLoader {
 public:
  explicit FakeLoader(FakeFramework& f) : f_(f) {}
  bool loadBundle(const fs::path& p) override {
    f_.loaded.push_back(p.string());
    return f_.loads;
  }
  std::shared_ptr<FrameworkClass> lookUpClass(std::string_view name) override {
    if (!f_.hasClass || name != "UnityFramework") return nullptr;
    return std::make_shared<FakeClass>(f_);
  }

 private:
  FakeFramework& f_;
};

// A package folder with a manifest and, unless told otherwise, a complete build.
struct Package {
  TempDir dir;
  fs::path root = dir / "pkg";
  fs::path build = root / "builds/Scene.app";
  explicit Package(const std::string& manifest, bool framework = true, bool data = true) {
    fs::create_directories(root);
    if (!manifest.empty()) std::ofstream(root / "wall.json") << manifest;
    fs::create_directories(build);
    if (framework) fs::create_directories(build / "Contents/Frameworks/UnityFramework.framework");
    if (data) fs::create_directories(build / "Contents/Resources/Data");
  }
  std::string frameworkPath() const { return (build / "Contents/Frameworks/UnityFramework.framework").string(); }
};

std::string manifestFor(const std::string& macos, const std::string& spec = "0.3") {
  return R"({"spec":)" + spec + R"(,"type":"scene","scene":{"runtime":"unity","builds":{"macos":)" + macos + "}}}";
}

std::string loadError(const std::string& root) {
  auto r = UnityRuntimeLoader::loadFromPackage(root);
  return r ? "loaded" : r.error().component;
}

TEST(UnityLoaderTest, ManifestGates) {
  const std::string good = R"("builds/Scene.app")";
  struct Case {
    std::string manifest;
    std::string want;  // "@" stands for the manifest's path
  };
  const Case cases[] = {
      {"", "wall.json 읽기(@)"},
      {"[]", "wall.json 읽기(@)"},
      {"not json", "wall.json 읽기(@)"},
      {"\"text\"", "wall.json 읽기(@)"},
      {manifestFor(good, "0.2"), "spec 0.3 게이트(0.2)"},
      {R"({"scene":{"runtime":"unity","builds":{"macos":"builds/Scene.app"}}})", "spec 0.3 게이트(누락)"},
      {manifestFor(good, "\"0.3\""), "spec 0.3 게이트(0.3)"},
      {manifestFor(good, "3"), "spec 0.3 게이트(3)"},
      {manifestFor(good, "null"), "spec 0.3 게이트(null)"},
      {R"({"spec":0.3,"scene":{"runtime":"web","builds":{"macos":"builds/Scene.app"}}})", "scene.runtime unity 게이트"},
      {R"({"spec":0.3,"scene":{"builds":{"macos":"builds/Scene.app"}}})", "scene.runtime unity 게이트"},
      {R"({"spec":0.3,"scene":{"runtime":7}})", "scene.runtime unity 게이트"},
      {R"({"spec":0.3,"scene":"unity"})", "scene.runtime unity 게이트"},
      {R"({"spec":0.3})", "scene.runtime unity 게이트"},
      {R"({"spec":0.3,"scene":{"runtime":"unity"}})", "scene.builds.macos 문자열"},
      {R"({"spec":0.3,"scene":{"runtime":"unity","builds":"x"}})", "scene.builds.macos 문자열"},
      {manifestFor(R"("")"), "scene.builds.macos 문자열"},
      {manifestFor("5"), "scene.builds.macos 문자열"},
      {manifestFor(R"(["builds/Scene.app"])"), "scene.builds.macos 문자열"},
  };
  for (const auto& c : cases) {
    Package pkg(c.manifest);
    std::string want = c.want;
    if (auto at = want.find('@'); at != std::string::npos) want.replace(at, 1, (pkg.root / "wall.json").string());
    EXPECT_EQ(loadError(pkg.root.string()), want) << c.manifest;
  }
}

TEST(UnityLoaderTest, BuildPathMustStayInsideThePackage) {
  struct Case {
    std::string json, text;
  };
  const Case unsafe[] = {
      {R"("/abs/Scene.app")", "/abs/Scene.app"},
      {R"("builds/../builds/Scene.app")", "builds/../builds/Scene.app"},
      {R"("./builds/Scene.app")", "./builds/Scene.app"},
      {R"("builds//Scene.app")", "builds//Scene.app"},
      {R"("builds/Scene.app/")", "builds/Scene.app/"},
      {R"("..")", ".."},
      {R"(".")", "."},
      {R"("builds/Sc:ene.app")", "builds/Sc:ene.app"},
      {R"("builds\\Scene.app")", "builds\\Scene.app"},
      {R"("builds/Scene\u0000.app")", std::string("builds/Scene") + '\0' + ".app"},
  };
  for (const auto& c : unsafe) {
    Package pkg(manifestFor(c.json));
    EXPECT_EQ(loadError(pkg.root.string()), "builds.macos 경로 안전성(" + c.text + ")") << c.json;
  }

  // A link that leads out of the package is refused; one that stays inside is followed.
  Package escaping(manifestFor(R"("out.app")"));
  fs::create_directories(escaping.dir / "elsewhere.app");
  fs::create_directory_symlink(escaping.dir / "elsewhere.app", escaping.root / "out.app");
  EXPECT_EQ(loadError(escaping.root.string()), "builds.macos 심링크 이탈(out.app)");

  Package inside(manifestFor(R"("link.app")"));
  fs::create_directory_symlink("builds/Scene.app", inside.root / "link.app");
  EXPECT_EQ(loadError(inside.root.string()), "framework load(" + inside.frameworkPath() + ")");
}

TEST(UnityLoaderTest, BuildGatesAndTheRefusedLoad) {
  const std::string manifest = manifestFor(R"("builds/Scene.app")");
  {
    Package pkg(manifest, /*framework=*/false, /*data=*/false);
    EXPECT_EQ(loadError(pkg.root.string()), "UnityFramework.framework(" + pkg.build.string() + ")");
  }
  {
    Package pkg(manifest, true, false);
    EXPECT_EQ(loadError(pkg.root.string()), "Resources/Data(" + pkg.build.string() + ")");
  }
  {
    // A framework that is a file is no framework.
    Package pkg(manifest, false, true);
    std::ofstream(pkg.build / "Contents/Frameworks/UnityFramework.framework") << "x";
    EXPECT_EQ(loadError(pkg.root.string()), "UnityFramework.framework(" + pkg.build.string() + ")");
  }
  {
    // Every gate passes, 0.30 included: the program's loader refuses the framework itself.
    Package pkg(manifestFor(R"("builds/Scene.app")", "0.30"));
    auto r = UnityRuntimeLoader::loadFromPackage(pkg.root.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description(),
              "unity 런타임 구성 누락 또는 무효: framework load(" + pkg.frameworkPath() + ")");
  }
}

TEST(UnityLoaderTest, ARelativeRootIsTakenFromTheWorkingDirectory) {
  Package pkg("");
  const fs::path was = fs::current_path();
  fs::current_path(pkg.dir.path());
  const std::string got = loadError("pkg");
  fs::current_path(was);
  EXPECT_EQ(got, "wall.json 읽기(" + (pkg.root / "wall.json").string() + ")");
}

TEST(UnityLoaderTest, FrameworkClassAndSeams) {
  Package pkg(manifestFor(R"("builds/Scene.app")"));
  const fs::path framework = pkg.frameworkPath();
  struct Case {
    const char* name;
    std::function<void(FakeFramework&)> setUp;
    std::string want;
  };
  const Case cases[] = {
      {"no load", [](FakeFramework& f) { f.loads = false; }, "framework load(" + pkg.frameworkPath() + ")"},
      {"no class", [](FakeFramework& f) { f.hasClass = false; }, "UnityFramework class"},
      {"not an object", [](FakeFramework& f) { f.derives = false; }, "UnityFramework class"},
      {"last seam", [](FakeFramework& f) { f.selectors.erase("injectCursorX:Y:"); }, "seam injectCursorX:Y:"},
      {"first of several",
       [](FakeFramework& f) { f.selectors = {"setPausedBool:"}; },
       "seam setDataBundleId:"},
  };
  for (const auto& c : cases) {
    FakeFramework f;
    c.setUp(f);
    FakeLoader loader(f);
    auto r = UnityRuntimeLoader::load(framework, loader);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().component, c.want) << c.name;
  }
  FakeFramework f;
  f.selectors = {"setPausedBool:"};
  FakeLoader loader(f);
  (void)UnityRuntimeLoader::load(framework, loader);
  EXPECT_EQ(f.askedFor, std::vector<std::string>{"setDataBundleId:"}) << "later selectors are not looked at";
}

TEST(UnityLoaderTest, TheRuntimeMakesTheFourCallsInOrder) {
  Package pkg(manifestFor(R"("builds/Scene.app")"));
  FakeFramework f;
  FakeLoader loader(f);
  auto r = UnityRuntimeLoader::loadFromPackage(pkg.root.string(), loader);
  ASSERT_TRUE(r) << r.error().component;
  EXPECT_EQ(f.loaded, std::vector<std::string>{pkg.frameworkPath()});
  const std::string data = (pkg.build / "Contents/Resources/Data").string();
  auto window = windowWithContent(800, 600);
  ASSERT_TRUE((*r)->start(*window));
  (*r)->setPaused(true);
  (*r)->setPaused(true);
  (*r)->injectCursor(0.25, 0.75);
  (*r)->stop();
  EXPECT_EQ(f.calls, (std::vector<std::string>{"setDataBundleId:" + data, "attachToWindow:800", "setPausedBool:YES",
                                               "setPausedBool:YES", "injectCursorX:Y:0.250000,0.750000"}));
}

TEST(RuntimeStartTest, AWindowWithoutContentViewIsRefusedByBoth) {
  auto bare = ui::Window::make({0, 0, 100, 100}, ui::stylemask::borderless);
  bare->setContentView(nullptr);
  LogLines log;
  StubRuntime stub;
  auto s = stub.start(*bare);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), SceneHostError::contentViewMissing);
  EXPECT_FALSE(stub.layer());
  EXPECT_TRUE(log.lines.empty());

  FakeFramework f;
  UnitySceneRuntime unity(std::make_shared<FakeObject>(f), "/data");
  auto u = unity.start(*bare);
  ASSERT_FALSE(u);
  EXPECT_EQ(description(u.error()), "창 contentView가 없어 런타임을 붙일 수 없다");
  EXPECT_TRUE(f.calls.empty());
}

}  // namespace
