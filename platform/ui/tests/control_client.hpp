#pragma once
// Driving the toolkit through a real control socket: the test's thread is
// the main loop and runs it while a client thread sends one command and
// reads its answer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/desktop_control.hpp"
#include "platform/ui/application.hpp"
#include "ui_fixture.hpp"
#include "velmora/json.hpp"

namespace velmora::ui::testing {

class ControlTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / fmt::format("ui-ctl-{}", ::getpid());
    std::filesystem::create_directories(dir_);
    auto c = platform::DesktopControl::start(dir_.string(), "t", platform::SimDesktop::shared());
    ASSERT_TRUE(c) << c.error();
    control_ = std::move(*c);
    Application::shared().attachControl(*control_);
  }
  void TearDown() override {
    control_.reset();
    std::filesystem::remove_all(dir_);
    UiTest::TearDown();
  }

  // Sends command lines one after the other on one connection, each once
  // the previous one was answered, running the main loop meanwhile (nested
  // loops of the program run it too); answers the reply objects.
  std::vector<json::Object> sendAll(std::vector<std::string> lines) {
    auto reply = std::async(std::launch::async, [path = control_->path(), lines] { return exchange(path, lines); });
    RunLoop& main = Application::shared().mainLoop();
    while (reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      main.run_once(Nanos(1'000'000));
    drain(main);
    std::vector<json::Object> out;
    for (const auto& text : reply.get()) {
      auto v = json::parse(text);
      if (!v || !v->is_object()) {
        ADD_FAILURE() << "not a reply: " << text;
        out.emplace_back();
      } else {
        out.push_back(v->as_object());
      }
    }
    if (out.size() != lines.size()) ADD_FAILURE() << "answers missing: " << out.size() << " of " << lines.size();
    return out;
  }
  json::Object send(const std::string& line) {
    auto all = sendAll({line});
    return all.empty() ? json::Object{} : all.front();
  }
  // One connection's lines and their answer lines, on the calling thread
  // (which must not be the main loop's).
  static std::vector<std::string> exchange(const std::string& path, const std::vector<std::string>& lines) {
    std::vector<std::string> got;
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return got;
    }
    for (const auto& line : lines) {
      std::string out = line + "\n";
      if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) break;
      std::string text;
      char ch;
      while (::read(fd, &ch, 1) == 1 && ch != '\n') text += ch;
      got.push_back(std::move(text));
    }
    ::close(fd);
    return got;
  }
  // The reply's error text, or "" when it succeeded.
  std::string errorOf(const std::string& line) {
    auto r = send(line);
    const json::Value* e = r.find("error");
    return e && e->is_string() ? e->as_string() : "";
  }

  std::filesystem::path dir_;
  std::unique_ptr<platform::DesktopControl> control_;
};

}  // namespace velmora::ui::testing
