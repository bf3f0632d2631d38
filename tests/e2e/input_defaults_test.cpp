// VelmoraInput's configuration choice as a user makes it: the settings
// window's "Open TOML…" answered with another file, the program ended, and
// the next start resolving that file from the user defaults it kept.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "sim_control.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace input_defaults_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;

namespace {

const fs::path kInput = fs::path(VELMORA_HELPERS_DIR) / "VelmoraInput";

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};

Box boxOf(const json::Value& frame) {
  const auto& a = frame.as_array();
  return {a[0].as_double(), a[1].as_double(), a[2].as_double(), a[3].as_double()};
}

// The frame (window coordinates, y up) of the first view whose text is `text`.
std::optional<Box> viewWithText(const json::Value& view, const std::string& text) {
  if (const json::Value* t = view.find("text"); t && t->is_string() && t->as_string() == text)
    return boxOf(*view.find("frame"));
  if (const json::Value* subviews = view.find("subviews"))
    for (const json::Value& v : subviews->as_array())
      if (auto found = viewWithText(v, text)) return found;
  return std::nullopt;
}

class InputDefaultsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp / "home");
    fs::create_directories(tmp / "control");
    std::ofstream(tmp / "desk.json") << R"({"apps":[{"pid":812,"bundleId":"com.example.editor"}],"frontPid":812})";
  }
  velmora::SpawnOptions options(std::vector<std::string> args) const {
    velmora::SpawnOptions o;
    o.program = kInput.string();
    o.args = std::move(args);
    o.env_set = {{"HOME", (tmp / "home").string()},
                 {"VELMORA_SIM_DESKTOP", (tmp / "desk.json").string()},
                 {"VELMORA_SIM_CONTROL", (tmp / "control").string()},
                 {"VELMORA_SUPPORT_DIR", (tmp / "support").string()},
                 {"TMPDIR", tmp.path().string()}};
    o.stdout_mode = velmora::Stdio::Pipe;
    o.stderr_mode = velmora::Stdio::Pipe;
    return o;
  }
  // The configuration path a fresh start resolves, from its report.
  std::string reportedConfigPath() const {
    auto child = velmora::spawn(options({"--diagnose"}));
    EXPECT_TRUE(child) << child.error();
    if (!child) return {};
    auto out = child->wait_with_output();
    EXPECT_TRUE(out);
    if (!out) return {};
    auto report = json::parse(out->stdout_text);
    const json::Value* path = report ? report->find("config_path") : nullptr;
    EXPECT_TRUE(path && path->is_string()) << out->stdout_text << out->stderr_text;
    return path && path->is_string() ? path->as_string() : std::string();
  }

  // Starts VelmoraInput; its control socket and the desktop point at the
  // centre of the settings window's "Open TOML…" button (top-left origin).
  struct Running {
    velmora::Child app;
    fs::path socket;
    double x = 0, y = 0;
    json::Value ask(const std::string& line) const {
      auto v = json::parse(control(socket, line));
      return v ? *v : json::Value();
    }
    void click() const {
      for (const char* action : {"down", "up"})
        (void)ask(json::write(json::Object{{"id", 4}, {"cmd", "mouse"}, {"action", action}, {"x", x}, {"y", y}}));
    }
  };
  std::optional<Running> startWithSettings() const {
    velmora::SpawnOptions o = options({});
    o.stdout_mode = velmora::Stdio::Null;
    o.stderr_mode = velmora::Stdio::Null;
    auto app = velmora::spawn(o);
    EXPECT_TRUE(app) << app.error();
    if (!app) return std::nullopt;
    fs::path socket = tmp / "control" / ("VelmoraInput." + std::to_string(app->pid()) + ".sock");
    Running r{std::move(*app), std::move(socket)};
    // The settings window, once it is on screen.
    std::optional<Box> window;
    int64_t number = 0;
    EXPECT_TRUE(eventually(
        [&] {
          const json::Value answer = r.ask(R"({"id":1,"cmd":"windows"})");
          if (const json::Value* list = answer.find("windows"))
            for (const json::Value& w : list->as_array())
              if (w.find("title")->as_string() == "Chordmap" && w.find("onScreen")->as_bool()) {
                window = boxOf(*w.find("frame"));
                number = static_cast<int64_t>(w.find("id")->as_double());
              }
          return window.has_value();
        },
        20s));
    if (!window) return std::nullopt;
    const json::Value views = r.ask(R"({"id":2,"cmd":"views","window":)" + std::to_string(number) + "}");
    EXPECT_TRUE(views.find("view")) << json::write(views);
    const auto button = views.find("view") ? viewWithText(*views.find("view"), "Open TOML…") : std::nullopt;
    EXPECT_TRUE(button) << json::write(views);
    if (!button) return std::nullopt;
    r.x = window->x + button->x + button->width / 2;
    r.y = window->y + window->height - (button->y + button->height / 2);
    return r;
  }
  // Whether the user defaults' file names the chosen configuration, soon.
  bool storedSoon() const {
    const fs::path stored = tmp / "home" / "Library" / "Preferences" / "VelmoraInput.plist";
    return eventually(
        [&] {
          std::ifstream in(stored);
          const std::string text((std::istreambuf_iterator<char>(in)), {});
          return text.find(chosen.string()) != std::string::npos;
        },
        10s);
  }

  velmora::testing::TempDir tmp;
  const fs::path chosen = tmp / "picked" / "mine.toml";
};

TEST_F(InputDefaultsE2E, TheChosenConfigurationIsStillInForceAfterARestart) {
  fs::create_directories(chosen.parent_path());
  std::ofstream(chosen) << "version = 1\n[caps]\ntap = \"native\"\n";
  const std::string before = reportedConfigPath();
  ASSERT_FALSE(before.empty());
  ASSERT_NE(before, chosen.string());

  auto running = startWithSettings();
  ASSERT_TRUE(running);
  const json::Value scripted =
      running->ask(json::write(json::Object{{"id", 3}, {"cmd", "script_panel"}, {"path", chosen.string()}}));
  ASSERT_EQ(json::write(*scripted.find("ok")), "true") << json::write(scripted);
  running->click();
  EXPECT_TRUE(storedSoon()) << "no configPath in the user defaults";
  running->app.stop();

  EXPECT_EQ(reportedConfigPath(), chosen.string());
}

// Without a script the panel is held by the desktop: the click is answered,
// `dialogs` lists the open panel and `answer_dialog` chooses the file, as a
// person at the screen would (a file of another type is refused first).
TEST_F(InputDefaultsE2E, TheConfigurationIsChosenInTheHeldPanelOverTheControlSocket) {
  fs::create_directories(chosen.parent_path());
  std::ofstream(chosen) << "version = 1\n[caps]\ntap = \"native\"\n";
  auto running = startWithSettings();
  ASSERT_TRUE(running);
  running->click();
  std::optional<json::Value> panel;
  ASSERT_TRUE(eventually(
      [&] {
        const json::Value answer = running->ask(R"({"id":5,"cmd":"dialogs"})");
        const json::Value* list = answer.find("dialogs");
        if (list && list->is_array() && !list->as_array().empty()) panel = list->as_array().front();
        return panel.has_value();
      },
      10s));
  EXPECT_EQ(panel->find("kind")->as_string(), "open");
  EXPECT_EQ(json::write(*panel->find("allowedTypes")), R"(["toml"])");
  const int64_t id = static_cast<int64_t>(panel->find("dialog")->as_double());
  const json::Value refused = running->ask(
      json::write(json::Object{{"id", 6}, {"cmd", "answer_dialog"}, {"dialog", id}, {"path", (tmp / "notes.txt").string()}}));
  EXPECT_EQ(json::write(*refused.find("ok")), "false") << json::write(refused);
  EXPECT_NE(json::write(refused).find("not of the allowed types"), std::string::npos) << json::write(refused);
  const json::Value answered = running->ask(
      json::write(json::Object{{"id", 7}, {"cmd", "answer_dialog"}, {"dialog", id}, {"path", chosen.string()}}));
  EXPECT_EQ(json::write(*answered.find("ok")), "true") << json::write(answered);
  EXPECT_TRUE(storedSoon()) << "no configPath in the user defaults";
  EXPECT_EQ(json::write(*running->ask(R"({"id":8,"cmd":"dialogs"})").find("dialogs")), "[]");
  running->app.stop();
  EXPECT_EQ(reportedConfigPath(), chosen.string());
}

}  // namespace

}  // namespace input_defaults_test
