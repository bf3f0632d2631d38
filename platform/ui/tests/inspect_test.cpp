// The control socket's snapshot and views commands: their answers, their
// errors, and waiting for the main loop from the control thread.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/desktop_control.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/inspect.hpp"
#include "platform/ui/render.hpp"
#include "platform/ui/window.hpp"
#include "ui_fixture.hpp"

namespace velmora::ui {
namespace {

using testing::UiTest;
namespace fs = std::filesystem;

class InspectTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir_ = fs::temp_directory_path() / fmt::format("ui-inspect-{}", ::getpid());
    fs::create_directories(dir_);
    window_ = Window::make({0, 0, 50, 30}, stylemask::borderless);
    window_->setBackgroundColor(Color::srgb(0, 0, 1));
    auto label = TextField::label("재생");
    label->setFrame({5, 5, 20, 14});
    label->setToolTip("재생 중");
    window_->contentView()->addSubview(label);
    auto icon = make<ImageView>();
    icon->setImage(Image::symbol("play.fill"));
    icon->setFrame({30, 5, 13, 13});
    label->addSubview(icon);
    window_->orderFrontRegardless();
  }
  void TearDown() override {
    fs::remove_all(dir_);
    UiTest::TearDown();
  }
  json::Object cmd(std::initializer_list<std::pair<std::string, json::Value>> members) { return json::Object(members); }
  fs::path dir_;
  std::shared_ptr<Window> window_;
};

TEST_F(InspectTest, SnapshotWritesThePictureAndAnswersItsSize) {
  uint32_t n = window_->windowNumber();
  auto path = (dir_ / "shot.png").string();
  auto answer = snapshotCommand(cmd({{"window", n}, {"path", path}, {"scale", 2}}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(json::write(*answer), R"({"width":100,"height":60})");
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto image = decodePng(bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(1, 1), (RenderedImage::Pixel{0, 0, 255, 255}));
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), "shot.png") << "no temporary left";
}

TEST_F(InspectTest, SnapshotErrorsAreClear) {
  uint32_t n = window_->windowNumber();
  const struct {
    const char* what;
    json::Object command;
    const char* error;
  } cases[] = {
      {"no window", cmd({{"path", "/tmp/x.png"}}), "\"window\" must be a window number above 0"},
      {"window zero", cmd({{"window", 0}, {"path", "/tmp/x.png"}}), "\"window\" must be a window number above 0"},
      {"window as text", cmd({{"window", "1"}, {"path", "/tmp/x.png"}}), "\"window\" must be a window number above 0"},
      {"no path", cmd({{"window", n}}), "\"path\" must be an absolute file path"},
      {"relative path", cmd({{"window", n}, {"path", "out.png"}}), "\"path\" must be absolute: out.png"},
      {"bad scale", cmd({{"window", n}, {"path", "/tmp/x.png"}, {"scale", 0}}),
       "\"scale\" must be a number above 0 and at most 8"},
      {"not ours", cmd({{"window", 987654}, {"path", "/tmp/x.png"}}), "window 987654 is not drawn by this program"},
  };
  for (const auto& c : cases) {
    auto r = snapshotCommand(c.command);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  auto failed = snapshotCommand(cmd({{"window", n}, {"path", "/proc/velmora-no/x.png"}}));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("cannot write /proc/velmora-no/x.png"), std::string::npos) << failed.error();
}

TEST_F(InspectTest, ViewsAnswerTheTreeInWindowCoordinates) {
  auto answer = viewsCommand(cmd({{"window", window_->windowNumber()}}));
  ASSERT_TRUE(answer) << answer.error();
  const json::Value* root = answer->find("view");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->find("class")->as_string(), "View");
  const auto& label = root->find("subviews")->as_array().at(0);
  EXPECT_EQ(label.find("class")->as_string(), "TextField");
  EXPECT_EQ(label.find("text")->as_string(), "재생");
  EXPECT_EQ(label.find("toolTip")->as_string(), "재생 중");
  const auto& icon = label.find("subviews")->as_array().at(0);
  EXPECT_EQ(icon.find("symbol")->as_string(), "play.fill");
  EXPECT_EQ(json::write(*icon.find("frame")), "[35.0,10.0,13.0,13.0]");
  EXPECT_FALSE(viewsCommand(cmd({{"window", 424242}})));
}

TEST_F(InspectTest, CommandsFromAnotherThreadWaitForTheMainLoop) {
  RunLoop& main = Application::shared().mainLoop();
  auto answer = std::async(std::launch::async, [&] {
    return viewsCommand(cmd({{"window", window_->windowNumber()}}));
  });
  while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) main.run_once(Nanos(1'000'000));
  EXPECT_TRUE(answer.get());
}

TEST_F(InspectTest, TheControlSocketCarriesBothCommands) {
  auto control = platform::DesktopControl::start(dir_.string(), "ui-test", platform::SimDesktop::shared());
  ASSERT_TRUE(control) << control.error();
  Application::shared().attachControl(**control);
  auto path = (dir_ / "socket.png").string();
  std::string line = fmt::format(R"({{"id":7,"cmd":"snapshot","window":{},"path":"{}"}})", window_->windowNumber(), path);
  auto reply = std::async(std::launch::async, [&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (*control)->path().c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::string("no connect");
    std::string out = line + "\n";
    if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return std::string("no write");
    std::string got;
    char ch;
    while (::read(fd, &ch, 1) == 1 && ch != '\n') got += ch;
    ::close(fd);
    return got;
  });
  RunLoop& main = Application::shared().mainLoop();
  while (reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) main.run_once(Nanos(1'000'000));
  EXPECT_EQ(reply.get(), R"({"id":7,"ok":true,"width":50,"height":30})");
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace velmora::ui
