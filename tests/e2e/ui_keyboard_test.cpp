// velmora_ui's keyboard as a user meets it: the launch seeds the keymap and
// switches remapping on in the bundle's VelmoraInput, the keyboard screen
// reads and saves the keymap and pauses remapping over the HTTP wire, and
// the exit ends both processes with the lifecycle journal closed.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace ui_keyboard_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;

namespace {

TEST(VelmoraUiKeyboard, RemapsFromLaunchFollowsTheScreenAndJournalsTheRun) {
  UiOnDesktop run(kEditorInFront, {{"VELMORA_SIM_CONTROL", "control"}});
  const auto& tmp = run.tmp;
  auto& ui = run.ui;
  ASSERT_TRUE(ui) << ui.error();
  const auto& address = run.address;
  ASSERT_TRUE(address) << address.error();

  // While the launch is still starting the backend, a slow answer is only
  // retried; every other request must succeed.
  auto keyboard = [&](const std::string& input, bool must_answer = true) {
    auto r = address->call("keyboard_control", "{\"input\":" + input + "}");
    auto v = json::parse(r.body);
    if (must_answer) {
      EXPECT_EQ(r.status, 200) << r.body;
    }
    return v ? *v : json::Value();
  };
  // The launch seeds the keymap and switches remapping on.
  EXPECT_TRUE(
      eventually([&] { return response_state(keyboard(R"({"operation":"status"})", false)) == "running"; }, 30s))
      << json::write(keyboard(R"({"operation":"status"})"));
  pid_t input = control_socket_pid(tmp / "control", "VelmoraInput");
  ASSERT_NE(input, 0);
  const fs::path socket = tmp / "control" / ("VelmoraInput." + std::to_string(input) + ".sock");

  // Caps Lock held, then H: the key code the focused application got last.
  auto press_caps_h = [&] {
    for (const char* key : {R"({"id":1,"cmd":"key","keyCode":57,"down":true})",
                            R"({"id":2,"cmd":"key","keyCode":4,"down":true})",
                            R"({"id":3,"cmd":"key","keyCode":4,"down":false})",
                            R"({"id":4,"cmd":"key","keyCode":57,"down":false})"})
      (void)control(socket, key);
    auto events = json::parse(control(socket, R"({"id":5,"cmd":"events"})"));
    std::string last;
    if (!events || !events->find("events")) return last;
    for (const auto& d : events->find("events")->as_array()) {
      if (!d.find("delivered")->as_bool() || json::write(*d.find("to")) != "812") continue;
      const json::Value& e = *d.find("event");
      if (json::write(*e.find("type")) == "10") last = json::write(*e.find("fields")->find("9"));
    }
    return last;
  };
  EXPECT_EQ(press_caps_h(), "123");  // left arrow

  auto read = keyboard(R"({"operation":"read"})");
  ASSERT_TRUE(read.find("text") && read.find("text")->is_string()) << json::write(read);
  std::string text = read.find("text")->as_string();
  EXPECT_NE(text.find("\"caps+h\" = \"key:left\""), std::string::npos) << text;
  EXPECT_EQ(read.find("path")->as_string(), (tmp / "support" / "keyboard" / "keymap.toml").string());
  std::string edited = text;
  edited.replace(edited.find("\"caps+h\" = \"key:left\""), 21, "\"caps+h\" = \"key:right\"");
  auto saved = keyboard(json::write(json::Object{{"operation", "save"}, {"text", edited}, {"expected", text}}));
  EXPECT_EQ(json::write(*saved.find("response")->find("saved")), "true") << json::write(saved);
  EXPECT_EQ(response_state(saved), "running");
  EXPECT_EQ(press_caps_h(), "124");  // right arrow

  EXPECT_EQ(response_state(keyboard(R"({"operation":"pause"})")), "paused");
  EXPECT_EQ(press_caps_h(), "4");  // H itself

  // A malformed input is the shell's argument error.
  auto bad = address->call("keyboard_control", R"({"input":{"text":"x"}})");
  EXPECT_NE(bad.body.find("operation"), std::string::npos) << bad.body;

  ASSERT_TRUE(ui->send_signal(SIGTERM));
  auto status = ui->wait_for(20s);
  ASSERT_TRUE(status) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(status->success()) << status->describe();
  EXPECT_TRUE(eventually([&] { return ::kill(input, 0) != 0; }, 10s)) << "VelmoraInput outlived velmora_ui";

  fs::path journal;
  for (const auto& e : fs::recursive_directory_iterator(tmp / "home"))
    if (e.path().filename() == "keyboard-lifecycle.jsonl") journal = e.path();
  ASSERT_FALSE(journal.empty());
  std::ifstream in(journal);
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);)
    if (auto v = json::parse(line)) events.push_back(v->find("event")->as_string());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "app_started");
  EXPECT_EQ(events.back(), "app_exit");
  EXPECT_NE(std::find(events.begin(), events.end(), "startup_remapping_enabled"), events.end());
}

}  // namespace

}  // namespace ui_keyboard_test
