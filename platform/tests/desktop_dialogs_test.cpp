// File dialogs without a display: held by the simulated desktop and answered
// over the control socket as a person at the screen would.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "control_client.hpp"
#include "platform/desktop_control.hpp"
#include "platform/desktop_dialogs.hpp"
#include "platform/shell_dialog.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using json::write;

class HeldDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = DesktopControl::start(dir.path().string(), "velmora_ui", SimDesktop::shared());
    ASSERT_TRUE(started) << started.error();
    control = std::move(*started);
  }
  // The dialogs the socket lists, once `count` are open.
  json::Value waitForDialogs(ControlClient& c, size_t count) {
    for (int i = 0; i < 500; ++i) {
      json::Value v = c.ask(R"({"cmd":"dialogs"})");
      if (v.find("dialogs") && v.find("dialogs")->as_array().size() == count) return *v.find("dialogs");
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no " << count << " open dialogs";
    return json::Value(json::Array{});
  }

  testing::ScopedEnv display{"DISPLAY", nullptr};
  testing::ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
  velmora::testing::TempDir dir;
  std::unique_ptr<DesktopControl> control;
};

TEST_F(HeldDialogsTest, TheShellsDialogWaitsForItsAnswerAndRefusalsKeepItOpen) {
  shell::Dialogs dialogs;
  shell::DialogRequest video{shell::DialogKind::open_file, "영상 가져오기", {{"Video", {"mp4", "MOV"}}}, "", "/home/u"};
  auto shown = std::async(std::launch::async, [&] { return dialogs.show(video); });
  ControlClient c(control->path());
  const json::Value open = waitForDialogs(c, 1);
  const json::Value& d = open.as_array()[0];
  EXPECT_EQ(write(*d.find("kind")), R"("open")");
  EXPECT_EQ(d.find("title")->as_string(), "영상 가져오기");
  EXPECT_EQ(write(*d.find("allowedTypes")), R"(["mp4","MOV"])");
  EXPECT_EQ(d.find("folder")->as_string(), "/home/u");
  const std::string id = write(*d.find("dialog"));
  struct Refused {
    std::string line, error;
  } refused[] = {
      {R"({"cmd":"answer_dialog","dialog":999,"path":"/a.mp4"})", "no open dialog 999"},
      {R"({"cmd":"answer_dialog","dialog":)" + id + R"(,"path":"/tmp/notes.txt"})",
       R"(\"/tmp/notes.txt\" is not of the allowed types (mp4, MOV))"},
      {R"({"cmd":"answer_dialog","dialog":)" + id + R"(,"path":"clip.mp4"})", R"(\"clip.mp4\" is not an absolute path)"},
      {R"({"cmd":"answer_dialog","dialog":)" + id + R"(})", R"(expected \"path\" (a text) or \"cancel\": true)"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(write(c.ask(r.line)), R"({"ok":false,"error":")" + r.error + R"("})");
  }
  EXPECT_EQ(waitForDialogs(c, 1).as_array().size(), 1u) << "still open";
  EXPECT_EQ(shown.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(write(c.ask(R"({"cmd":"answer_dialog","dialog":)" + id + R"(,"path":"/tmp/Clip.Mp4"})")), R"({"ok":true})");
  auto answer = shown.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, std::optional<std::string>("/tmp/Clip.Mp4"));
  EXPECT_TRUE(waitForDialogs(c, 0).as_array().empty());
  // A second answer to it names no open dialog.
  EXPECT_EQ(write(*c.ask(R"({"cmd":"answer_dialog","dialog":)" + id + R"(,"cancel":true})").find("ok")), "false");
}

TEST_F(HeldDialogsTest, ACancelAnswersNothingAndFoldersTakeAnyPath) {
  shell::Dialogs dialogs;
  auto folder = std::async(std::launch::async, [&] {
    return dialogs.show({shell::DialogKind::open_folder, "폴더", {}, "", ""});
  });
  auto save = std::async(std::launch::async, [&] {
    return dialogs.show({shell::DialogKind::save_file, "내보내기", {{"Package", {"wallpkg"}}}, "mine.wallpkg", ""});
  });
  ControlClient c(control->path());
  const json::Value open = waitForDialogs(c, 2);
  for (const json::Value& d : open.as_array()) {
    const std::string id = write(*d.find("dialog"));
    if (d.find("kind")->as_string() == "openFolder") {
      EXPECT_EQ(write(c.ask(R"({"cmd":"answer_dialog","dialog":)" + id + R"(,"path":"/srv/walls"})")), R"({"ok":true})");
    } else {
      EXPECT_EQ(write(*d.find("kind")), R"("save")");
      EXPECT_EQ(d.find("defaultName")->as_string(), "mine.wallpkg");
      EXPECT_EQ(write(c.ask(R"({"cmd":"answer_dialog","dialog":)" + id + R"(,"cancel":true})")), R"({"ok":true})");
    }
  }
  EXPECT_EQ(folder.get().value(), std::optional<std::string>("/srv/walls"));
  EXPECT_EQ(save.get().value(), std::nullopt);
}

// With no control socket nobody could answer: the clear error at once.
TEST(HeldDialogs, WithoutAControlSocketTheDialogFailsAtOnce) {
  testing::ScopedEnv display("DISPLAY", nullptr);
  testing::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  shell::Dialogs dialogs;
  EXPECT_EQ(dialogs.show({shell::DialogKind::open_file, "", {}, "", ""}).error(), shell::kNoDialogText);
}

}  // namespace
}  // namespace velmora::platform
