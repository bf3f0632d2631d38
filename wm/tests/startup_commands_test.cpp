#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/util.hpp"
#include "velmora/log.hpp"
#include "velmora/process.hpp"

namespace startup_commands_test {
using quarn_wm::util::parse_command;
using Words = std::vector<std::string>;
using namespace std::chrono_literals;

TEST(ParseCommand, QuotingGrammar) {
  struct Case {
    std::string text;
    Words words;
  } cases[] = {
      {"echo  \"a b\" 'c d'", {"echo", "a b", "c d"}},
      {"\"a\\nb\"", {"a\nb"}},
      {"a\\nb", {"a\\nb"}},  // no escapes outside quotes
      {"'say \"hi\"'", {"say \"hi\""}},
      {"\"a\\qb\"", {"a\\qb"}},
      {"\"\\\"\\'\\\\\\r\\t\"", {"\"'\\\r\t"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {}},
      {"x \"\" y", {"x", "y"}},
      {"", {}},
      {" \t ", {}},
      {"a\nb", {"a\nb"}},  // a newline is an ordinary character
      {"\"open quote", {"open quote"}},
      {"'trailing\\", {"trailing\\"}},
      {"q 'it''s'", {"q", "its"}},
      {"명령 '한 글'", {"명령", "한 글"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_command(c.text), c.words) << c.text;
}

namespace {

// Collects the error and trace records of the startup commands (and none
// that threads of other tests in the process may still be writing).
class Capture : public velmora::log::Sink {
 public:
  void on_record(const velmora::log::Record& r) override {
    if (r.target != "quarn_wm::common::util") return;
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(velmora::log::level_name(r.level)) + " " + std::string(r.message));
    cv_.notify_all();
  }
  // Waits (up to 20 s) until `n` records have been made by the command threads.
  std::vector<std::string> wait_for(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 20s, [&] { return lines_.size() >= n; });
    return lines_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(StartupCommands, EachOutcomeIsLogged) {
  velmora::log::set_filter(velmora::log::Filter::parse("trace"));
  auto capture = std::make_shared<Capture>();
  velmora::log::add_sink(capture);
  quarn_wm::util::execute_startup_commands({
      "velmora-no-such-program --flag",
      "\"\"",
      "sh -c 'echo bad >&2; exit 3'",
      "true",
  });
  // 1 count + 4 "Executing" + 1 empty (on this thread), then 1 + 2 + 1 from the command threads.
  auto lines = capture->wait_for(10);
  velmora::log::remove_sink(capture);
  velmora::log::set_filter(velmora::log::Filter());
  EXPECT_EQ(lines[0], "TRACE Executing 4 startup commands");
  EXPECT_EQ(lines[1], "TRACE Executing startup command 1: velmora-no-such-program --flag");
  EXPECT_TRUE(contains(lines, "ERROR Empty startup command at index 1"));
  EXPECT_TRUE(contains(lines, "ERROR Failed to execute startup command 'velmora-no-such-program --flag': "
                              "No such file or directory (os error 2)"));
  EXPECT_TRUE(contains(lines, "ERROR Startup command failed with status exit status: 3: sh -c 'echo bad >&2; exit 3'"));
  EXPECT_TRUE(contains(lines, "ERROR stderr: bad\n"));
  EXPECT_TRUE(contains(lines, "TRACE Startup command completed successfully: true"));
  EXPECT_EQ(lines.size(), 10u);
}

TEST(ReapOnExit, RegisteringTwiceKeepsOneWatchAndReaps) {
  // The reaper is the process's: children an earlier test handed it (a
  // command still ending) are waited out before it is counted.
  ASSERT_TRUE(velmora::wait_background_reaper_idle(10s));
  velmora::SpawnOptions o;
  o.program = "cat";
  o.stdin_mode = velmora::Stdio::Pipe;
  auto c = velmora::spawn(o);
  ASSERT_TRUE(c) << c.error();
  quarn_wm::util::reap_on_exit_proc(c->pid());
  quarn_wm::util::reap_on_exit_proc(c->pid());
  quarn_wm::util::reap_on_exit_proc(0);
  EXPECT_EQ(velmora::background_reaper_pending(), 1u);
  c->close_stdin();
  EXPECT_TRUE(velmora::wait_background_reaper_idle(10s));
  // Already reaped: the Child finds nothing left to wait for.
  *c = velmora::Child();
  EXPECT_TRUE(velmora::wait_background_reaper_idle(10s));
}
}  // namespace startup_commands_test
