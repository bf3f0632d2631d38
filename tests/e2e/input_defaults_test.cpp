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

  velmora::testing::TempDir tmp;
  const fs::path chosen = tmp / "picked" / "mine.toml";
};

TEST_F(InputDefaultsE2E, TheChosenConfigurationIsStillInForceAfterARestart) {
  fs::create_directories(chosen.parent_path());
  std::ofstream(chosen) << "version = 1\n[caps]\ntap = \"native\"\n";
  const std::string before = reportedConfigPath();
  ASSERT_FALSE(before.empty());
  ASSERT_NE(before, chosen.string());

  velmora::SpawnOptions o = options({});
  o.stdout_mode = velmora::Stdio::Null;
  o.stderr_mode = velmora::Stdio::Null;
  auto app = velmora::spawn(o);
  ASSERT_TRUE(app) << app.error();
  const fs::path socket = tmp / "control" / ("VelmoraInput." + std::to_string(app->pid()) + ".sock");
  auto ask = [&](const std::string& line) {
    auto v = json::parse(control(socket, line));
    return v ? *v : json::Value();
  };
  // The settings window, once it is on screen.
  std::optional<Box> window;
  int64_t number = 0;
  ASSERT_TRUE(eventually(
      [&] {
        const json::Value answer = ask(R"({"id":1,"cmd":"windows"})");
        if (const json::Value* list = answer.find("windows"))
          for (const json::Value& w : list->as_array())
            if (w.find("title")->as_string() == "Chordmap" && w.find("onScreen")->as_bool()) {
              window = boxOf(*w.find("frame"));
              number = static_cast<int64_t>(w.find("id")->as_double());
            }
        return window.has_value();
      },
      20s));
  const json::Value views = ask(R"({"id":2,"cmd":"views","window":)" + std::to_string(number) + "}");
  ASSERT_TRUE(views.find("view")) << json::write(views);
  const auto button = viewWithText(*views.find("view"), "Open TOML…");
  ASSERT_TRUE(button) << json::write(views);
  // Its centre on the desktop (top-left origin, y down).
  const double x = window->x + button->x + button->width / 2;
  const double y = window->y + window->height - (button->y + button->height / 2);

  const json::Value scripted = ask(json::write(json::Object{{"id", 3}, {"cmd", "script_panel"}, {"path", chosen.string()}}));
  ASSERT_EQ(json::write(*scripted.find("ok")), "true") << json::write(scripted);
  for (const char* action : {"down", "up"})
    (void)ask(json::write(json::Object{{"id", 4}, {"cmd", "mouse"}, {"action", action}, {"x", x}, {"y", y}}));
  const fs::path stored = tmp / "home" / "Library" / "Preferences" / "VelmoraInput.plist";
  EXPECT_TRUE(eventually(
      [&] {
        std::ifstream in(stored);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return text.find(chosen.string()) != std::string::npos;
      },
      10s))
      << "no configPath in " << stored;
  app->stop();

  EXPECT_EQ(reportedConfigPath(), chosen.string());
}

}  // namespace

}  // namespace input_defaults_test
