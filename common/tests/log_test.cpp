#include "velmora/log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "velmora/testing/fd.hpp"

#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "velmora/histogram.hpp"
#include "velmora/log_sinks.hpp"

using namespace velmora;
using namespace velmora::log;
using namespace std::chrono_literals;

namespace {

// Installs sinks and a filter for one test and takes them away after.
struct LogScope {
  explicit LogScope(const char* filter) { set_filter(Filter::parse(filter)); }
  ~LogScope() {
    clear_sinks();
    set_filter(Filter());
    set_log_clock(system_clock());
  }
};

using velmora::testing::read_all;

}  // namespace

TEST(LogFilter, DirectivesByLevelAndTarget) {
  struct Case {
    const char* filter;
    Level level;
    const char* target;
    bool enabled;
  } cases[] = {
      {"", Level::Error, "wm", true},
      {"", Level::Warn, "wm", false},
      {"error,warn,info", Level::Info, "wm::reactor", true},
      {"error,warn,info", Level::Debug, "wm::reactor", false},
      {"info,error", Level::Info, "wm", true},  // bare levels: the most verbose
      {"warn,wm::reactor=trace", Level::Trace, "wm::reactor::raise", true},
      {"warn,wm::reactor=trace", Level::Trace, "wm::reactorx", false},
      {"warn,wm::reactor=trace", Level::Info, "wm::input", false},
      {"trace,wm::sys=error", Level::Warn, "wm::sys::mach", false},
      {"wm[handle{pid}]=debug", Level::Debug, "wm::actor", true},
      {"DEBUG", Level::Debug, "x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Filter::parse(c.filter).enabled(c.level, c.target), c.enabled) << c.filter << " " << c.target;
}

TEST(LogFilter, BadDirectivesAreReportedAndSkipped) {
  std::vector<std::string> errors;
  Filter f = Filter::parse(" ,loud,info,, wm=sometimes ,", &errors);
  EXPECT_EQ(errors, (std::vector<std::string>{"invalid filter directive 'loud'",
                                               "invalid filter directive 'wm=sometimes'"}));
  EXPECT_TRUE(f.enabled(Level::Info, "wm"));
  errors.clear();
  EXPECT_TRUE(Filter::parse("nothing", &errors).empty());  // nothing valid: errors only
  EXPECT_FALSE(Filter::parse("nothing").enabled(Level::Warn, "wm"));
}

TEST(LogTree, SpansIndentTheirRecordsTwoColumnsPerLevel) {
  LogScope scope("info,wm::quiet=error");
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  add_sink(std::make_shared<TreeSink>(p[1]));  // a pipe: no colour
  {
    auto outer = Span::make(Level::Info, "wm::reactor", "handle_event", {{"pid", "812"}});
    auto in1 = outer.enter();
    info("wm::reactor", "Registered window", {{"wid", "40571"}});
    auto inner = Span::make(Level::Info, "wm::actor", "raise");
    auto in2 = inner.enter();
    warn("wm::actor", "Raise timed out");
    debug("wm::actor", "not shown");
    error("wm::quiet", "shown: errors pass");
    auto filtered = Span::make(Level::Debug, "wm::actor", "hidden");
    EXPECT_TRUE(filtered.empty());
  }
  info("wm", "after");
  close(p[1]);
  EXPECT_EQ(read_all(p[0]),
            "handle_event pid=812\n"
            "  INFO wm::reactor: Registered window wid=40571\n"
            "  raise\n"
            "    WARN wm::actor: Raise timed out\n"
            "    ERROR wm::quiet: shown: errors pass\n"
            "INFO wm: after\n");
  close(p[0]);
}

TEST(LogTiming, ReportsGapsBetweenEventsOfASpan) {
  LogScope scope("trace");
  FakeClock clock;
  set_log_clock(clock);
  auto timing = std::make_shared<TimingSink>();
  add_sink(timing);
  EXPECT_EQ(timing->report(), "\nHistograms:\n\n\n");
  {
    auto span = Span::make(Level::Debug, "wm", "raise");
    auto entered = span.enter();
    clock.advance(1500us);
    debug("wm", "step");  // 1.5 ms after the span began
    clock.advance(250ms);
    debug("wm", "step");  // counted as 100 ms
    clock.advance(250us);
    trace("wm", "done");
  }
  EXPECT_EQ(timing->report(),
            "\nHistograms:\n\n"
            "raise -> done (1 events)\n"
            "    mean: 250µs\n    min: 250µs\n    p50: 250µs\n    p90: 250µs\n    p99: 250µs\n    max: 250µs\n"
            "raise -> step (2 events)\n"
            "    mean: 50.75ms\n    min: 1.5ms\n    p50: 1.507327ms\n    p90: 100ms\n    p99: 100ms\n"
            "    max: 100ms\n"
            "\n");
}

TEST(LogTiming, MergesSamplesFromEveryThread) {
  LogScope scope("trace");
  auto timing = std::make_shared<TimingSink>();
  add_sink(timing);
  auto span = Span::make(Level::Info, "wm", "work");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      auto entered = span.enter();
      for (int i = 0; i < 100; ++i) info("wm", "item");
    });
  for (auto& t : threads) t.join();
  EXPECT_NE(timing->report().find("work -> item (400 events)\n"), std::string::npos);
}

// A sink taken away while another thread is still handing it a record or a
// span's opening or closing lives until that thread is done with it.
TEST(LogSinks, ARemovedSinkLivesUntilTheCallsUnderWayEnd) {
  enum class Kind { record, open, close };
  // Holds the logging thread inside its first call until the test lets it go.
  struct Gate : Sink {
    std::promise<void> inside, resume;
    std::shared_future<void> resumed = resume.get_future().share();
    std::atomic<bool> armed{true};
    void hold() {
      if (!armed.exchange(false)) return;
      inside.set_value();
      resumed.wait();
    }
    void on_record(const Record&) override { hold(); }
    void on_span_open(const SpanData&) override { hold(); }
    void on_span_close(const SpanData&) override { hold(); }
  };
  struct Counter : Sink {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    void on_record(const Record&) override { ++*calls; }
    void on_span_open(const SpanData&) override { ++*calls; }
    void on_span_close(const SpanData&) override { ++*calls; }
  };
  for (Kind kind : {Kind::record, Kind::open, Kind::close}) {
    SCOPED_TRACE(static_cast<int>(kind));
    LogScope scope("trace");
    std::optional<Span> kept;  // for the closing case, opened before the gate is in place
    if (kind == Kind::close) kept = Span::make(Level::Info, "wm", "work");
    auto gate = std::make_shared<Gate>();
    auto counter = std::make_shared<Counter>();
    const auto calls = counter->calls;
    add_sink(gate);
    add_sink(counter);
    std::thread logger([&] {
      if (kind == Kind::record) info("wm", "item");
      if (kind == Kind::open) (void)Span::make(Level::Info, "wm", "work").id();
      if (kind == Kind::close) kept.reset();
    });
    gate->inside.get_future().wait();
    remove_sink(counter);
    remove_sink(gate);
    std::weak_ptr<Counter> weak = counter;
    counter.reset();
    EXPECT_FALSE(weak.expired()) << "the thread's loop over the sinks still holds it";
    gate->resume.set_value();
    logger.join();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(calls->load(), 1) << "and it had its call all the same";
  }
}

// Programs change the filter and their sinks while other threads log (a
// test's set-up and tear-down beside a running reactor).
TEST(LogSinks, FilterAndSinksChangeWhileOtherThreadsLog) {
  struct Counter : Sink {
    std::atomic<int> records{0};
    void on_record(const Record&) override { ++records; }
  };
  LogScope scope("info");
  auto kept = std::make_shared<Counter>();
  add_sink(kept);
  std::atomic<bool> done{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 3; ++t)
    loggers.emplace_back([&] {
      while (!done) {
        info("wm::reactor", "event");
        auto span = Span::make(Level::Info, "wm::reactor", "turn");
      }
    });
  for (int i = 0; i < 2000; ++i) {
    set_filter(Filter::parse(i % 2 ? "error" : "info"));
    auto passing = std::make_shared<Counter>();
    add_sink(passing);
    remove_sink(passing);
  }
  done = true;
  for (auto& t : loggers) t.join();
  set_filter(Filter::parse("info"));
  const int before = kept->records.load();
  info("wm::reactor", "after");
  EXPECT_EQ(kept->records.load(), before + 1);
}

TEST(Histogram, QuantilesAndSaturation) {
  Histogram h(1, 100'000'000, 2);
  for (uint64_t v = 1; v <= 100; ++v) h.record(v * 1000);  // 1 µs .. 100 µs
  EXPECT_EQ(h.count(), 100u);
  EXPECT_EQ(h.min(), 1000u);
  EXPECT_EQ(h.max(), 100'000u);
  EXPECT_DOUBLE_EQ(h.mean(), 50'500.0);
  // 2 significant digits: a quantile is the top of its bucket, within 1%.
  EXPECT_EQ(h.value_at_quantile(0.5), h.highest_equivalent(50'000));
  EXPECT_NEAR(double(h.value_at_quantile(0.9)), 90'000.0, 900.0);
  EXPECT_NEAR(double(h.value_at_quantile(0.99)), 99'000.0, 990.0);
  h.record(5'000'000'000);  // 5 s
  EXPECT_EQ(h.max(), 100'000'000u);
  Histogram other(1, 100'000'000, 2);
  other.record(1);
  h.add(other);
  EXPECT_EQ(h.count(), 102u);
  EXPECT_EQ(h.min(), 1u);
  EXPECT_EQ(h.value_at_quantile(0.0), 1u);
}

TEST(Histogram, CompactDurationText) {
  struct Case {
    uint64_t ns;
    const char* text;
  } cases[] = {
      {0, "0ns"},           {17, "17ns"},          {1000, "1µs"},
      {250'000, "250µs"},   {1'500'000, "1.5ms"},  {100'000'000, "100ms"},
      {2'000'000'000, "2s"}, {1'000'000'001, "1.000000001s"}, {1'503'231, "1.503231ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_duration(c.ns), c.text) << c.ns;
}
