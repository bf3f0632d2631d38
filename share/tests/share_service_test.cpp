// The service's entry: how input is cut into lines, how lines are admitted
// and handed to the runtime, and how records become output lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/record_writer.hpp"
#include "core/share_service.hpp"

namespace share_service_test {
using namespace velmora;
using namespace velmora::share;
using namespace std::chrono_literals;

namespace {

using Lines = std::vector<std::pair<std::string, bool>>;  // (line, over-long)

TEST(ShareEntryLines, Cutting) {
  const std::string full(16384, 'a');
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Lines lines;
  };
  const Case cases[] = {
      {"16,384 bytes fit", {full + "\n"}, {{full, false}}},
      {"16,385 bytes do not", {full + "b\n"}, {{full, true}}},
      {"an over-long line in chunks, then a normal one",
       {full.substr(0, 9000), full.substr(9000) + "bb", std::string(20000, 'c'), "\n{}\n"},
       {{full, true}, {"{}", false}}},
      {"an empty line", {"\n"}, {{"", false}}},
      {"a line across reads keeps its carriage return", {"ab", "c\r", "\nd"}, {{"abc\r", false}}},
      {"an unterminated last line", {"x\ny"}, {{"x", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineCutter cutter;
    Lines got;
    for (const auto& chunk : c.chunks)
      cutter.feed(chunk, [&](std::string line, bool overlong) { got.emplace_back(std::move(line), overlong); });
    EXPECT_EQ(got, c.lines);
  }
}

// An intake on this thread's loop whose runtime holds every "status" until
// released and records what it was given.
struct IntakeRig {
  RunLoop& loop = RunLoop::current();
  std::vector<std::string> handled;  // "<operation> <id>", when begun
  std::vector<std::string> finished;
  std::vector<ShareError> rejected;
  std::vector<std::string> reasons;  // the rejections' messages, "" for none
  int shutdowns = 0;
  int held = 0;  // commands still waiting
  int releases = 0;
  LineIntake intake{loop,
                    {[this](ShareCommand c) { return handle(this, std::move(c)); },
                     [this](ShareError e, std::optional<std::string> why) {
                       rejected.push_back(e);
                       reasons.push_back(why.value_or(""));
                     },
                     [this] { ++shutdowns; }}};

  static Task<void> handle(IntakeRig* rig, ShareCommand c) {
    rig->handled.push_back(c.operation + " " + std::to_string(c.id));
    if (c.operation == "status") {
      ++rig->held;
      const int turn = rig->held;
      std::function<bool()> released = [rig, turn] { return rig->releases >= turn; };
      co_await wait_until(std::move(released));
    }
    rig->finished.push_back(c.operation + " " + std::to_string(c.id));
  }
  void pump() {
    Executor::current().waker().wake();
    while (loop.run_once(Nanos(0))) {
    }
  }
};

std::string line(const char* operation, int id) {
  return std::string("{\"id\":") + std::to_string(id) + ",\"operation\":\"" + operation + "\"}\n";
}

TEST(ShareEntryIntake, RejectionsAndShutdown) {
  IntakeRig rig;
  rig.intake.feed(std::string(16385, 'x') + "\n\n{oops\n" + line("pause", 4) + line("stop", 5) + line("shutdown", 6));
  rig.pump();
  EXPECT_EQ(rig.rejected, (std::vector<ShareError>{ShareError::recordTooLarge, ShareError::invalidCommand,
                                                   ShareError::invalidCommand, ShareError::invalidCommand}));
  EXPECT_EQ(rig.finished, (std::vector<std::string>{"stop 5", "shutdown 6"}));
  EXPECT_EQ(rig.shutdowns, 1);
}

TEST(ShareEntryIntake, RejectionsSayWhatIsWrong) {
  IntakeRig rig;
  rig.intake.feed(std::string(R"({"operation":"start","serial":"emulator-5554"})") + "\n" + line("pause", 4) +
                  R"({"id":-1,"operation":"status"})" + "\n" + R"({"id":2,"operation":"ownership-result"})" + "\n");
  rig.pump();
  ASSERT_EQ(rig.reasons.size(), 4u);
  EXPECT_NE(rig.reasons[0].find("missing field `id`"), std::string::npos) << rig.reasons[0];
  EXPECT_NE(rig.reasons[1].find("unknown operation `pause`"), std::string::npos) << rig.reasons[1];
  EXPECT_NE(rig.reasons[2].find("`id` must not be negative"), std::string::npos) << rig.reasons[2];
  EXPECT_EQ(rig.reasons[3], "ownership-result needs `epoch` and `allowed`");
}

TEST(ShareEntryIntake, AShutdownWaitsForTheLinesReadBeforeIt) {
  IntakeRig rig;
  rig.intake.feed(line("status", 1) + line("shutdown", 2));
  rig.pump();
  EXPECT_EQ(rig.finished, (std::vector<std::string>{"shutdown 2"}));
  EXPECT_EQ(rig.shutdowns, 0) << "the status is still being answered";
  rig.intake.feed(line("stop", 3));  // read after the shutdown: dropped
  ++rig.releases;
  rig.pump();
  EXPECT_EQ(rig.finished, (std::vector<std::string>{"shutdown 2", "status 1"}));
  EXPECT_EQ(rig.shutdowns, 1);
}

// Every line read is answered before the process ends, whether the end of
// input comes alone or after a shutdown.
TEST(ShareEntryIntake, TheEndOfInputWaitsForTheLinesReadBeforeIt) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> finishedFirst;
    int shutdowns, atEnds;  // once the status is answered
  };
  const Case cases[] = {
      {"the end of input alone", line("status", 1), {}, 0, 1},
      {"after a shutdown", line("status", 1) + line("shutdown", 2), {"shutdown 2"}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IntakeRig rig;
    int atEnds = 0;
    rig.intake.feed(c.input);
    rig.intake.finish([&] {
      EXPECT_EQ(rig.finished.size(), rig.handled.size()) << "a line is still unanswered";
      ++atEnds;
    });
    rig.pump();
    EXPECT_EQ(rig.finished, c.finishedFirst);
    EXPECT_EQ(rig.shutdowns + atEnds, 0) << "the status is still being answered";
    ++rig.releases;
    rig.pump();
    EXPECT_EQ(rig.finished.back(), "status 1");
    EXPECT_EQ(rig.shutdowns, c.shutdowns);
    EXPECT_EQ(atEnds, c.atEnds);
  }
}

TEST(ShareEntryIntake, TheThirtyThirdLineWaits) {
  IntakeRig rig;
  std::atomic<bool> fed{false};
  std::thread reader([&] {
    std::string input;
    for (int i = 1; i <= 33; ++i) input += line("status", i);
    rig.intake.feed(input);
    fed = true;
  });
  auto pumpFor = [&](auto d) {
    for (auto until = std::chrono::steady_clock::now() + d; std::chrono::steady_clock::now() < until;) {
      rig.pump();
      std::this_thread::sleep_for(5ms);
    }
  };
  pumpFor(200ms);
  EXPECT_EQ(rig.handled.size(), 32u);
  EXPECT_FALSE(fed);
  ++rig.releases;  // the first command finishes
  pumpFor(200ms);
  EXPECT_TRUE(fed);
  ASSERT_EQ(rig.handled.size(), 33u);
  EXPECT_EQ(rig.handled.back(), "status 33");
  rig.releases = 33;
  pumpFor(20ms);
  reader.join();
  EXPECT_EQ(rig.finished.size(), 33u);
}

ShareStatus statusWithSerial(size_t bytes) {
  ShareStatus s;
  s.serial = std::string(bytes, 's');
  s.devices = {{"R5C", "device"}};
  s.displays = {{1, "Mac 화면 1", 1440, 900, 0, 0, 1440, 900}};
  return s;
}

// A status whose record text is exactly `total` bytes.
ShareRecord sized(ShareRecord (*make)(ShareStatus), size_t total) {
  const size_t base = make(statusWithSerial(0)).json().size();
  return make(statusWithSerial(total - base));
}

TEST(ShareEntryRecords, LineLimits) {
  auto event = [](ShareStatus s) { return ShareRecord::statusEvent(std::move(s)); };
  auto reply = [](ShareStatus s) { return ShareRecord::response(4, std::nullopt, std::move(s)); };

  auto fits = RecordWriter::lineFor(sized(event, 16383));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), 16384u);
  EXPECT_EQ(fits->back(), '\n');
  EXPECT_EQ(RecordWriter::lineFor(sized(event, 16384)), std::nullopt);

  EXPECT_EQ(RecordWriter::lineFor(sized(reply, 16383))->size(), 16384u);
  // A reply too long is still answered, as a failure without its lists.
  auto failure = RecordWriter::lineFor(sized(reply, 16384));
  ASSERT_TRUE(failure);
  auto decoded = serde::from_json_text<ShareRecord>(std::string_view(*failure).substr(0, failure->size() - 1));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->id, 4);
  EXPECT_EQ(decoded->ok, false);
  EXPECT_EQ(decoded->error, ShareError::recordTooLarge);
  EXPECT_TRUE(decoded->status->devices.empty());
  EXPECT_TRUE(decoded->status->displays.empty());
  EXPECT_TRUE(decoded->status->androidDisplays.empty());
  EXPECT_EQ(decoded->status->serial->size(), statusWithSerial(0).serial->size() + 16384 -
                                                 reply(statusWithSerial(0)).json().size());
}

TEST(ShareEntryRecords, WholeLinesFromManyThreads) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  RecordWriter writer(fds[1]);
  std::string out;
  std::thread drain([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) writer.write(sized([](ShareStatus s) { return ShareRecord::statusEvent(s); }, 9000));
    });
  for (auto& w : writers) w.join();
  ::close(fds[1]);
  drain.join();
  ::close(fds[0]);
  size_t lines = 0;
  for (size_t at = 0; at < out.size(); ++lines) {
    size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(serde::from_json_text<ShareRecord>(std::string_view(out).substr(at, end - at)));
    at = end + 1;
  }
  EXPECT_EQ(lines, 200u);
}

}  // namespace
}  // namespace share_service_test
