// The fakes that stand in for a phone, driven over real pipes: adb's command
// lines answered from a script, and the helper's frames through fake adb's
// app_process, as VelmoraShare will run them.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/resource_safety.hpp"
#include "protocol/frames.hpp"
#include "protocol/messages.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace session_over_pipes_test {
using namespace velmora::share;
using namespace velmora::share::protocol;
namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

const std::string kFakeAdb = ::velmora::test_paths::program("fake_adb");
const std::string kFakeHelper = ::velmora::test_paths::program("fake_helper");

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Fixture {
  velmora::testing::TempDir tmp;
  fs::path script = tmp / "adb.json", log = tmp / "adb.log", helperLog = tmp / "helper.log";

  void writeScript(json::Value v) {
    v.as_object().set("deviceDir", (tmp / "device").string());
    v.as_object().set("helper", kFakeHelper);
    std::ofstream(script) << json::write(v);
  }

  velmora::Result<velmora::Output> adb(std::vector<std::string> args, std::string input = "") {
    velmora::SpawnOptions o;
    o.program = kFakeAdb;
    o.args = std::move(args);
    o.env_set = {{"FAKE_ADB_SCRIPT", script.string()}, {"FAKE_ADB_LOG", log.string()}};
    o.stdin_mode = velmora::Stdio::Pipe;
    o.stdout_mode = velmora::Stdio::Pipe;
    o.stderr_mode = velmora::Stdio::Pipe;
    auto child = velmora::spawn(o);
    if (!child) return std::unexpected(child.error());
    if (!input.empty()) (void)::write(child->stdin_fd(), input.data(), input.size());
    return child->wait_with_output();
  }
};

TEST(FakeAdb, AnswersTheCommandLines) {
  Fixture f;
  f.writeScript(json::Object{{"answers", json::Object{
      {"devices", json::Object{{"output", "List of devices attached\nR5C\tdevice\nE1\tunauthorized\n"}}},
      {"mdns services", json::Object{{"output", "List of discovered mdns services\n"}, {"exit", 0}}},
      {"pair", json::Object{{"output", "Successfully paired\n"}}},
      {"devices -l", json::Object{{"exit", 1}, {"outputBytes", 70000}}},
  }}});
  auto devices = f.adb({"devices"});
  ASSERT_TRUE(devices);
  EXPECT_EQ(ResourceSafety::devices(devices->stdout_text),
            (std::vector<DeviceChoice>{{"R5C", "device"}, {"E1", "unauthorized"}}));
  auto serial = f.adb({"-s", "R5C", "shell", "getprop", "ro.serialno"});
  EXPECT_EQ(serial->stdout_text, "R5C\n");
  auto pair = f.adb({"pair", "192.168.0.7:37000"}, "123456\n");
  EXPECT_EQ(pair->stdout_text, "Successfully paired\n");
  auto longList = f.adb({"devices", "-l"});
  EXPECT_EQ(longList->status.code, 1);
  EXPECT_EQ(longList->stdout_text.size(), 70000u);
  EXPECT_EQ(f.adb({"reboot"})->status.code, 1);

  // The package goes to the device folder and its digest is the device's own.
  const std::string apkPath = (f.tmp / "helper.apk").string();
  std::ofstream(apkPath, std::ios::binary) << std::string("PK\x03\x04", 4) << "payload";
  auto apk = ResourceSafety::apk(apkPath);
  ASSERT_TRUE(apk);
  auto push = f.adb({"-s", "R5C", "push", apkPath, apk->remote});
  EXPECT_TRUE(push && push->status.success()) << (push ? push->stderr_text : push.error());
  auto sum = f.adb({"-s", "R5C", "shell", "sha256sum", apk->remote});
  EXPECT_EQ(sum->stdout_text, apk->hash + "  " + apk->remote + "\n");

  std::vector<std::string> calls;
  std::istringstream lines(readFile(f.log));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[2], R"({"argv":["pair","192.168.0.7:37000"],"stdin":"123456\n"})");
}

// Reads frames from the helper until `count` came or the time is up.
std::vector<QzmFrame> readFrames(int fd, FrameParser& parser, size_t count) {
  std::vector<QzmFrame> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  uint8_t buf[4096];
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (auto& fr : parser.append(std::span<const uint8_t>(buf, static_cast<size_t>(n)))) got.push_back(std::move(fr));
  }
  return got;
}

// A helper process (or fake adb becoming one) with its frames on pipes.
velmora::Result<velmora::Child> spawnPiped(const std::string& program, std::vector<std::string> args,
                                           std::vector<std::pair<std::string, std::string>> env) {
  velmora::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.env_set = std::move(env);
  o.stdin_mode = velmora::Stdio::Pipe;
  o.stdout_mode = velmora::Stdio::Pipe;
  return velmora::spawn(o);
}

void writeFrame(int fd, const QzmFrame& f) {
  const Bytes b = encode(f);
  ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
}

TEST(FakeHelper, ScriptedSessionThroughFakeAdb) {
  Fixture f;
  f.writeScript(json::Object{
      {"capabilities", 7},
      {"garbageFirst", "0051515a"},
      {"displays", json::Array{json::Object{{"id", 0}, {"name", "Built-in"}},
                               json::Object{{"id", 4}, {"name", "Desktop"}, {"width", 1920}, {"height", 1080}}}},
      {"pointerStatus", "partiallyDelivered"},
      {"afterHello", json::Array{json::Object{{"type", "logEvent"}, {"tag", "boot"}, {"message", "ready"}}}},
  });
  auto args = ResourceSafety::launchArguments("R5C", "/data/local/tmp/velmora-share-" + std::string(64, 'a') + ".apk");
  ASSERT_TRUE(args);
  // The helper that fake adb becomes reads the same script.
  auto child = spawnPiped(kFakeAdb, *args,
                          {{"FAKE_ADB_SCRIPT", f.script.string()}, {"FAKE_HELPER_SCRIPT", f.script.string()},
                           {"FAKE_HELPER_LOG", f.helperLog.string()}});
  ASSERT_TRUE(child) << child.error();
  FrameParser parser;

  writeFrame(child->stdin_fd(), {MessageType::hello, 1, Messages::hello(1)});
  auto hello = readFrames(child->stdout_fd(), parser, 2);
  ASSERT_EQ(hello.size(), 2u);
  EXPECT_EQ(hello[0].type, MessageType::helloAck);
  EXPECT_EQ(hello[0].requestId, 1u);
  EXPECT_EQ(Messages::decodeHelloAckInfo(hello[0].payload)->capabilities.rawValue, 7u);
  EXPECT_EQ(hello[1].type, MessageType::logEvent);
  EXPECT_EQ(Messages::decodeLogEvent(hello[1].payload)->message, "ready");

  writeFrame(child->stdin_fd(), {MessageType::listDisplays, 2, {}});
  writeFrame(child->stdin_fd(), {MessageType::selectDisplay, 3, Messages::selectDisplay(4)});
  writeFrame(child->stdin_fd(), {MessageType::keyEvent, 1, Messages::keyEvent(29, 1, 0, 0)});
  writeFrame(child->stdin_fd(), {MessageType::pointerMoveRel, 4, Messages::pointerMoveRel(10, -6)});
  auto replies = readFrames(child->stdout_fd(), parser, 3);
  ASSERT_EQ(replies.size(), 3u);
  auto list = Messages::decodeDisplayList(replies[0].payload);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  EXPECT_TRUE((*list)[1].isDesktop());
  EXPECT_EQ(replies[1].type, MessageType::displayChanged);
  EXPECT_EQ(Messages::decodeDisplayChanged(replies[1].payload)->displayId, 4u);
  EXPECT_EQ(replies[2].requestId, 4u);
  EXPECT_EQ(Messages::decodePointerResult(replies[2].payload),
            (Messages::PointerResult{PointerDeliveryStatus::partiallyDelivered, 5, -3}));

  writeFrame(child->stdin_fd(), {MessageType::shutdown, 5, {}});
  auto end = child->wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->success());
  EXPECT_EQ(readFile(f.helperLog),
            "hello 1 0100\nlistDisplays 2 \nselectDisplay 3 04000000\nkeyEvent 1 1d00010000000000\n"
            "pointerMoveRel 4 0a000000faffffff\nshutdown 5 \n");
}

TEST(FakeHelper, FatalErrorAndSilence) {
  Fixture f;
  f.writeScript(json::Object{{"silent", json::Array{"listDisplays"}},
                             {"afterHello", json::Array{json::Object{{"type", "fatalError"}, {"code", 9}, {"message", "boom"}}}},
                             {"exitAfterFrames", 2}});
  auto child = spawnPiped(kFakeHelper, {}, {{"FAKE_HELPER_SCRIPT", f.script.string()}});
  ASSERT_TRUE(child) << child.error();
  FrameParser parser;
  writeFrame(child->stdin_fd(), {MessageType::hello, 1, Messages::hello(1)});
  writeFrame(child->stdin_fd(), {MessageType::listDisplays, 2, {}});
  auto frames = readFrames(child->stdout_fd(), parser, 3);
  ASSERT_EQ(frames.size(), 2u);  // the display list never comes
  EXPECT_EQ(frames[1].type, MessageType::fatalError);
  EXPECT_EQ(frames[1].requestId, 0u);
  EXPECT_EQ(Messages::decodeFatalError(frames[1].payload), (Messages::FatalError{9, "boom"}));
  auto end = child->wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->success());
}

}  // namespace
}  // namespace session_over_pipes_test
