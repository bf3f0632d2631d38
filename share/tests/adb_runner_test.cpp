// Short adb commands: bounded output, exit status, time-outs and cancellation.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/adb_runner.hpp"
#include "helper_device.hpp"
#include "velmora/json.hpp"

namespace adb_runner_test {
using namespace velmora::share;
using namespace velmora::share::testing;
namespace json = velmora::json;
using std::filesystem::exists;

namespace {

const AdbRunnerError kConnectionFailed{ShareError::connectionFailed};
const AdbRunnerError kCancelled{ShareError::cancelled};
const AdbRunnerError kAdbMissing{ShareError::adbMissing};

// A fake adb whose "devices" answer is `answer`.
struct ScriptedAdb {
  velmora::testing::TempDir tmp;
  std::unique_ptr<velmora::testing::ScopedEnv> env;
  explicit ScriptedAdb(json::Value answer) {
    std::ofstream(tmp / "adb.json") << json::write(json::Object{{"answers", json::Object{{"devices", answer}}}});
    env = std::make_unique<velmora::testing::ScopedEnv>("FAKE_ADB_SCRIPT", (tmp / "adb.json").c_str());
  }
};

}  // namespace

TEST(AdbRunner, OutputBoundExitStatusAndPath) {
  struct Row {
    json::Value answer;
    AdbRunner::Outcome expected;
  } rows[] = {
      {json::Object{{"outputBytes", 65536}}, std::string(65536, 'x')},
      {json::Object{{"outputBytes", 65537}}, std::unexpected(kConnectionFailed)},
      {json::Object{{"output", "List of devices attached\n"}, {"exit", 1}}, std::unexpected(kConnectionFailed)},
      {json::Object{{"output", "List of devices attached\nR5C\tdevice\n"}}, "List of devices attached\nR5C\tdevice\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(json::write(r.answer));
    ScriptedAdb adb(r.answer);
    AdbRunner runner;
    EXPECT_EQ(runner.runBlocking(kFakeAdb, {"devices"}, 15), r.expected);
  }
  AdbRunner runner;
  EXPECT_EQ(runner.runBlocking("adb", {"devices"}, 15), std::unexpected(kAdbMissing));
  EXPECT_EQ(runner.runBlocking("/nonexistent/adb", {"devices"}, 15), std::unexpected(kAdbMissing));
  velmora::testing::TempDir tmp;
  std::ofstream(tmp / "adb") << "#!/bin/sh\n";
  std::filesystem::permissions(tmp / "adb", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(runner.runBlocking((tmp / "adb").string(), {"devices"}, 15), std::unexpected(kAdbMissing));
}

TEST(AdbRunner, InvalidUtf8IsReplacedNotRefused) {
  AdbRunner runner;
  EXPECT_EQ(runner.runBlocking("/bin/sh", {"-c", "printf '\\377ok'"}, 15), std::string("\xEF\xBF\xBDok"));
}

TEST(AdbRunner, CommandIgnoringTerminationIsKilledAfterTheGrace) {
  AdbRunner runner;
  const auto start = std::chrono::steady_clock::now();
  // The ignored SIGTERM survives the exec; the sleep also keeps the output pipe open.
  auto r = runner.runBlocking("/bin/sh", {"-c", "trap '' TERM; exec sleep 30"}, 0.2);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r, std::unexpected(kConnectionFailed));
  EXPECT_GE(elapsed, 2.1);
  EXPECT_LT(elapsed, 0.2 + 4 + 2);  // generous for a loaded machine

  const auto quick = std::chrono::steady_clock::now();
  EXPECT_EQ(runner.runBlocking("/bin/sh", {"-c", "exec sleep 30"}, 0.2), std::unexpected(kConnectionFailed));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - quick).count(), 2.0);
}

TEST(AdbRunner, CancelStopsRunningCommandsAndEveryLaterCall) {
  AdbRunner runner;
  EXPECT_TRUE(runner.check());
  // Each command marks the start of its run, then sleeps. The runner lists a
  // command under the lock it starts it under, so one seen running is one a
  // cancel finds.
  velmora::testing::TempDir tmp;
  const std::string running = ": > \"$0\"; exec sleep 30";
  auto first = runner.run("/bin/sh", {"-c", running, (tmp / "first").string()}, 15);
  auto second = runner.run("/bin/sh", {"-c", running, (tmp / "second").string()}, 15);
  ASSERT_TRUE(eventually([&] { return exists(tmp / "first") && exists(tmp / "second"); }));
  const auto start = std::chrono::steady_clock::now();
  runner.cancel();
  EXPECT_EQ(first.get(), std::unexpected(kCancelled));
  EXPECT_EQ(second.get(), std::unexpected(kCancelled));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  EXPECT_EQ(runner.check(), std::unexpected(ShareError::cancelled));
  EXPECT_EQ(runner.runBlocking("/bin/true", {}, 15), std::unexpected(kCancelled));
}

TEST(BoundedOutput, TakesWholeChunksUpToTheLimit) {
  BoundedOutput out;
  const std::string half(32768, 'a');
  EXPECT_TRUE(out.append(reinterpret_cast<const uint8_t*>(half.data()), half.size()));
  EXPECT_TRUE(out.append(reinterpret_cast<const uint8_t*>(half.data()), half.size()));
  EXPECT_FALSE(out.exceeded());
  EXPECT_FALSE(out.append(reinterpret_cast<const uint8_t*>("b"), 1));
  EXPECT_TRUE(out.exceeded());
  EXPECT_EQ(out.text(), half + half);
}
}  // namespace adb_runner_test
