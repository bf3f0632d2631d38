// Named shell commands through zsh, and the engine's actions that start
// processes or open applications.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "command_runner.hpp"
#include "engine_fixture.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::keyboard {
namespace command_runner_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the loop until `done` holds (real time, at most `limit`).
template <class F>
bool runUntil(RunLoop& loop, F done, Nanos limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    loop.run_once(Nanos(20ms));
  }
  return true;
}

class CommandRunnerTest : public ::testing::Test {
 protected:
  RunLoop loop;
  CommandRunner runner{loop};
  velmora::testing::TempDir dir;
  std::vector<CommandOutcome> outcomes;
  CommandRunner::Completion record() {
    return [this](const CommandOutcome& o) { outcomes.push_back(o); };
  }
};

TEST_F(CommandRunnerTest, OneRunPerName) {
  EXPECT_TRUE(runner.start("slow", "sleep 0.3", std::nullopt, record()));
  EXPECT_FALSE(runner.start("slow", "true", std::nullopt, record()));
  EXPECT_TRUE(runner.start("other", "exit 3", std::nullopt, record()));
  ASSERT_TRUE(runUntil(loop, [&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes[0], (CommandOutcome{CommandOutcome::Kind::exited, 3, {}}));
  EXPECT_EQ(outcomes[1], (CommandOutcome{CommandOutcome::Kind::exited, 0, {}}));
  EXPECT_FALSE(runner.running("slow"));
  EXPECT_TRUE(runner.start("slow", "true", std::nullopt, record()));
  ASSERT_TRUE(runUntil(loop, [&] { return outcomes.size() == 3; }));
}

TEST_F(CommandRunnerTest, TimeoutKillsAScriptThatIgnoresTerm) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(runner.start("stubborn", "trap '' TERM; sleep 20", 0.2, record()));
  ASSERT_TRUE(runUntil(loop, [&] { return !outcomes.empty(); }));
  EXPECT_EQ(outcomes[0].kind, CommandOutcome::Kind::timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(CommandRunnerTest, ScriptReachesTheShellAsOneArgument) {
  const fs::path out = dir / "out";
  const std::string script = "a='it'\"'\"'s'; b=\"x;y\"\nprintf '%s|%s|%s' \"$a\" \"$b\" \"$#\" > '" + out.string() + "'";
  EXPECT_TRUE(runner.start("quote", script, std::nullopt, record()));
  ASSERT_TRUE(runUntil(loop, [&] { return !outcomes.empty(); }));
  EXPECT_EQ(outcomes[0], (CommandOutcome{CommandOutcome::Kind::exited, 0, {}}));
  EXPECT_EQ(slurp(out), "it's|x;y|0");
}

TEST_F(CommandRunnerTest, LaunchFailureIsReported) {
  CommandRunner broken(loop, (dir / "no-shell").string());
  EXPECT_TRUE(broken.start("x", "true", std::nullopt, record()));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].kind, CommandOutcome::Kind::failed);
  EXPECT_FALSE(outcomes[0].message.empty());
  EXPECT_FALSE(broken.running("x"));
}

}  // namespace
}  // namespace command_runner_test

namespace testing {
namespace command_runner_engine_test {
// slurp and runUntil, from the command runner's tests above.
using namespace ::velmora::keyboard::command_runner_test;

namespace {

using namespace std::chrono_literals;

TEST_F(EngineTest, CommandOutcomesReachTheStatus) {
  auto& e = started(
      "[keymap]\n\"caps+b\" = \"command:build\"\n\"caps+c\" = \"command:fine\"\n"
      "[macos.commands]\nbuild = \"exit 4\"\nfine = \"true\"\nslow = \"sleep 0.5\"\n");
  e.runCommand("slow");
  e.runCommand("slow");
  EXPECT_EQ(stat("command_busy"), 1);
  e.runCommand("fine");
  e.runCommand("missing");
  ASSERT_TRUE(runUntil(loop, [&] { return !e.commandRunner().running("slow") && !e.commandRunner().running("fine"); }));
  EXPECT_EQ(e.status(), "Active — using the loaded TOML configuration.");
  EXPECT_EQ(stat("command_failures"), 0);
  e.runCommand("build");
  ASSERT_TRUE(runUntil(loop, [&] { return !e.commandRunner().running("build"); }));
  EXPECT_EQ(e.status(), "Command build exited with status 4");
  EXPECT_EQ(stat("command_requests"), 4);
  EXPECT_EQ(stat("command_started"), 3);
  EXPECT_EQ(stat("command_failures"), 1);
}

TEST_F(EngineTest, AeroSpaceArguments) {
  const fs::path args = dir / "args";
  const fs::path tool = dir / "aerospace";
  std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args.string() << "'\n";
  fs::permissions(tool, fs::perms::owner_all);
  struct Case {
    bool boundaries;
    std::vector<std::string> words;
    std::string expected;
  } cases[] = {
      {false, {"workspace", "next"}, "workspace\n--no-stdin\nnext\n"},
      {false, {"workspace", "3"}, "workspace\n3\n"},
      {true, {"focus", "left"}, "focus\nleft\n--boundaries\nall-monitors-outer-frame\n"},
      {false, {"focus", "left"}, "focus\nleft\n"},
      {false, {"launch", "nowhere"}, "launch\nnowhere\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string body = "[macos]\naerospace_path = \"" + tool.string() + "\"\n";
    if (c.boundaries) body += "focus_boundaries = \"all-monitors-outer-frame\"\n";
    auto& e = started(body);
    fs::remove(args);
    e.runAeroSpace(c.words);
    ASSERT_TRUE(runUntil(loop, [&] { return fs::exists(args) && slurp(args).ends_with("\n"); }));
    EXPECT_EQ(slurp(args), c.expected);
    e.pauseForUser();
  }
}

TEST_F(EngineTest, ApplicationsOpenThroughTheWorkspace) {
  ws.registerApplication("com.example.notes", "/Applications/Notes.app");
  auto& e = started(
      "[launchers.notes]\nmacos_bundle = \"com.example.notes\"\n[launchers.gone]\nmacos_bundle = \"com.example.gone\"\n"
      "[macos]\nlaunch_activates = true\n");
  e.openApplication("com.example.notes");
  EXPECT_EQ(ws.opened(), (std::vector<platform::OpenRequest>{{"application", "file:///Applications/Notes.app/", true}}));
  e.openApplication("com.example.gone");
  EXPECT_EQ(e.status(), "Configured app not found: com.example.gone");
  e.openTerminal();
  EXPECT_EQ(e.status(), "Configured app not found: com.apple.Terminal");
  EXPECT_TRUE(e.enabled());
}

}  // namespace
}  // namespace command_runner_engine_test
}  // namespace testing
}  // namespace velmora::keyboard
