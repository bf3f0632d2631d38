// The now-playing adapter's two kinds: the simulated one on a fake clock, and
// the outside program with a fake adapter script written here.
#include "platform/media_adapter.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "velmora/testing/temp_dir.hpp"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

// What one adapter child gave: its output cut into lines, and its end.
struct AdapterRun {
  std::string out;
  std::vector<std::string> chunks;
  std::optional<ExitStatus> end;
  MediaAdapterCallbacks callbacks() {
    return {.output =
                [this](std::string_view c) {
                  EXPECT_FALSE(end) << "no output after the end";
                  out.append(c);
                  chunks.emplace_back(c);
                },
            .ended = [this](ExitStatus s) { end = s; }};
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> l;
    size_t start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
      l.push_back(out.substr(start, nl - start));
    return l;
  }
};

NowPlayingState song(std::string title, bool playing = true) {
  NowPlayingState s;
  s.title = std::move(title);
  s.playing = playing;
  s.duration = 180;
  s.elapsedTime = 0;
  return s;
}

class SimulatedAdapterTest : public ::testing::Test {
 protected:
  SimulatedAdapterTest() : source(fake), loop(fake), adapter(source) {
    fake.set_wall(std::chrono::seconds(1'700'000'000));
  }
  void settle() {
    while (loop.run_once(Nanos(0))) {
    }
  }
  void pass(Nanos d) {
    fake.advance(d);
    settle();
  }
  MediaAdapterHandle start(std::vector<std::string> args, AdapterRun& seen) {
    auto h = adapter.start(args, loop, seen.callbacks());
    EXPECT_TRUE(h) << h.error();
    return h ? *h : nullptr;
  }

  FakeClock fake;
  NowPlaying source;  // outlives the loop, whose queued work may still hold a child of it
  RunLoop loop;
  SimulatedMediaAdapter adapter;
};

TEST_F(SimulatedAdapterTest, WritesNullAtTheStartWhenNothingPlaysThenOneLineForRapidChanges) {
  AdapterRun seen;
  auto child = start({"stream", "--no-diff", "--debounce=150"}, seen);
  settle();
  EXPECT_EQ(seen.lines(), std::vector<std::string>{"null"});

  // Each change reaches the adapter's loop at once (settle), as on a live loop.
  source.set(song("One"));
  settle();
  pass(50ms);
  source.set(song("Two"));
  pass(50ms);
  source.set(song("Three"));
  pass(49ms);
  EXPECT_EQ(seen.lines().size(), 1u) << "nothing until the debounce has passed since the first change";
  pass(1ms);
  auto lines = seen.lines();
  ASSERT_EQ(lines.size(), 2u);
  auto doc = json::parse(lines[1]);
  ASSERT_TRUE(doc) << lines[1];
  EXPECT_EQ(doc->find("type")->as_string(), "data");
  EXPECT_FALSE(doc->find("diff")->as_bool());
  const json::Value* payload = doc->find("payload");
  ASSERT_TRUE(payload && payload->is_object());
  EXPECT_EQ(payload->find("title")->as_string(), "Three");
  EXPECT_TRUE(payload->find("playing")->as_bool());
  EXPECT_DOUBLE_EQ(payload->find("timestamp")->as_double(), 1'700'000'000.15);

  pass(1s);
  EXPECT_EQ(seen.lines().size(), 2u) << "no line without a change";
  source.set(std::nullopt);
  settle();
  pass(150ms);
  EXPECT_EQ(seen.lines().back(), "null");
  EXPECT_TRUE(child->running());
}

TEST_F(SimulatedAdapterTest, SendActsOnTheSourceAndTheStreamShowsIt) {
  source.load({.state = song("First"), .queue = {song("Second")}});
  AdapterRun stream;
  auto child = start({"stream", "--no-diff", "--debounce=150"}, stream);
  pass(10s);
  ASSERT_EQ(stream.lines().size(), 1u);

  struct Step {
    const char* number;
    const char* title;
    bool playing;
    double elapsed;  // in the line written 150 ms after the command
  };
  // The pause comes 10 s into the first song, and its elapsed time is
  // anchored there; a step to another track starts it from 0.
  for (const Step& step : {Step{"2", "First", false, 10}, Step{"4", "Second", false, 0},
                           Step{"2", "Second", true, 0.15}, Step{"5", "First", true, 0.15}}) {
    SCOPED_TRACE(step.number);
    AdapterRun send;
    auto cmd = start({"send", step.number}, send);
    settle();
    ASSERT_TRUE(send.end);
    EXPECT_TRUE(send.end->success());
    EXPECT_FALSE(cmd->running());
    EXPECT_TRUE(send.out.empty());
    pass(150ms);
    auto doc = json::parse(stream.lines().back());
    ASSERT_TRUE(doc);
    const json::Value* payload = doc->find("payload");
    EXPECT_EQ(payload->find("title")->as_string(), step.title);
    EXPECT_EQ(payload->find("playing")->as_bool(), step.playing);
    EXPECT_NEAR(payload->find("elapsedTime")->as_double(), step.elapsed, 1e-3);
  }
  EXPECT_EQ(source.commands(), (std::vector<int32_t>{2, 4, 2, 5}));
}

TEST_F(SimulatedAdapterTest, TerminateKillAndBadArgumentsEndTheChild) {
  struct Case {
    std::vector<std::string> args;
    bool terminate, kill;
    ExitStatus end;
  };
  const Case cases[] = {
      {{"stream", "--no-diff", "--debounce=150"}, true, false, {0, SIGTERM}},
      {{"stream", "--no-diff"}, false, true, {0, SIGKILL}},
      {{"stream", "--debounce=soon"}, false, false, {2, 0}},
      {{"send"}, false, false, {2, 0}},
      {{"play"}, false, false, {2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    AdapterRun seen;
    auto child = start(c.args, seen);
    settle();
    if (c.terminate) child->terminate();
    if (c.kill) child->kill();
    source.set(song("After"));
    pass(1s);
    ASSERT_TRUE(seen.end);
    EXPECT_EQ(*seen.end, c.end);
    EXPECT_FALSE(child->running());
    EXPECT_LE(seen.lines().size(), 1u) << "no line after the end was asked for";
  }
}

TEST(MediaAdapterChoice, TheOutsideProgramWhenTheRootHoldsItElseSimulatedOrNone) {
  velmora::testing::TempDir empty, half, full;
  std::ofstream(half.path() / kMediaAdapterScript) << "\n";
  std::ofstream(full.path() / kMediaAdapterScript) << "\n";
  std::filesystem::create_directory(full.path() / kMediaAdapterFramework);
  NowPlaying present, absent(system_clock(), {.adapter = false});

  auto outside = chooseMediaAdapter({empty.path(), half.path(), full.path()}, absent);
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->describe(), "outside " + full.path().string());
  auto simulated = chooseMediaAdapter({empty.path(), half.path()}, present);
  ASSERT_TRUE(simulated);
  EXPECT_EQ(simulated->describe(), "simulated");
  EXPECT_FALSE(chooseMediaAdapter({half.path()}, absent));
}

// ---- the outside program -------------------------------------------------------

// A fake adapter, run by the real interpreter: it answers with its arguments,
// then acts by the first extra one.
constexpr const char* kFakeAdapter = R"PERL(
$| = 1;
my ($script_framework, $mode, @rest) = @ARGV;
print "args " . join(" ", @ARGV) . "\n";
if ($mode eq "stream") {
  print "{\"type\":\"data\",";
  select(undef, undef, undef, 0.05);
  print "\"diff\":false,\"payload\":{}}\nnull\n";
  sleep 30;
} elsif ($mode eq "exit") {
  print "partial line without a newline";
  exit 3;
} elsif ($mode eq "stubborn") {
  $SIG{TERM} = 'IGNORE';
  print "ready\n";
  sleep 30;
}
)PERL";

class OutsideAdapterTest : public ::testing::Test {
 protected:
  OutsideAdapterTest() : adapter(root.path()) {
    std::ofstream(root.path() / kMediaAdapterScript) << kFakeAdapter;
    std::filesystem::create_directory(root.path() / kMediaAdapterFramework);
  }
  // Runs the loop until `done` holds, for at most 10 s.
  template <class F>
  bool runUntil(F done) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) loop.run_once(Nanos(50ms));
    return done();
  }
  MediaAdapterHandle start(std::vector<std::string> args, AdapterRun& seen) {
    auto h = adapter.start(args, loop, seen.callbacks());
    EXPECT_TRUE(h) << h.error();
    return h ? *h : nullptr;
  }

  velmora::testing::TempDir root;
  RunLoop loop;
  OutsideMediaAdapter adapter;
};

TEST_F(OutsideAdapterTest, OutputComesInChunksThenTheEndWithItsStatus) {
  AdapterRun seen;
  auto child = start({"exit"}, seen);
  ASSERT_TRUE(runUntil([&] { return seen.end.has_value(); }));
  EXPECT_EQ(seen.end->code, 3);
  std::string framework = (root.path() / kMediaAdapterFramework).string();
  EXPECT_EQ(seen.out, "args " + framework + " exit\npartial line without a newline");
  EXPECT_FALSE(child->running());
}

TEST_F(OutsideAdapterTest, AStreamIsReadAsItComesAndTerminated) {
  AdapterRun seen;
  auto child = start({"stream", "--no-diff", "--debounce=150"}, seen);
  ASSERT_TRUE(runUntil([&] { return seen.lines().size() == 3; }));
  EXPECT_EQ(seen.lines()[1], R"({"type":"data","diff":false,"payload":{}})");
  EXPECT_EQ(seen.lines()[2], "null");
  EXPECT_GE(seen.chunks.size(), 2u) << "the line split over two writes comes in two chunks";
  EXPECT_TRUE(child->running());
  child->terminate();
  ASSERT_TRUE(runUntil([&] { return seen.end.has_value(); }));
  EXPECT_EQ(seen.end->signal, SIGTERM);
}

TEST_F(OutsideAdapterTest, AChildIgnoringTerminateIsKilledByItsHandle) {
  AdapterRun seen;
  auto child = start({"stubborn"}, seen);
  ASSERT_TRUE(runUntil([&] { return seen.out.find("ready\n") != std::string::npos; }));
  child->terminate();
  auto until = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < until) loop.run_once(Nanos(50ms));
  EXPECT_FALSE(seen.end) << "SIGTERM is ignored";
  EXPECT_TRUE(child->running());
  child->kill();
  ASSERT_TRUE(runUntil([&] { return seen.end.has_value(); }));
  EXPECT_EQ(seen.end->signal, SIGKILL);
  child->kill();  // after the end: nothing to signal
}

TEST_F(OutsideAdapterTest, AMissingScriptEndsInFailure) {
  velmora::testing::TempDir bare;
  OutsideMediaAdapter missing(bare.path());
  AdapterRun seen;
  auto child = missing.start({"stream"}, loop, seen.callbacks());
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(runUntil([&] { return seen.end.has_value(); }));
  EXPECT_FALSE(seen.end->success());
}

}  // namespace
}  // namespace velmora::platform
