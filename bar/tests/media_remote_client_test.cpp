#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "media/media_remote_client.hpp"
#include "media_fakes.hpp"
#include "velmora/clock.hpp"

namespace velmora::bar {
namespace media_remote_client_test {
namespace {

using namespace std::chrono_literals;

struct MediaRemoteClientTest : ::testing::Test {
  FakeClock clock;
  RunLoop loop{clock};
  std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>();
  std::shared_ptr<MediaRemoteClient> client;
  std::vector<std::optional<MediaState>> changes;
  std::vector<bool> availability;

  void SetUp() override { make(adapter); }
  void make(std::shared_ptr<platform::MediaAdapter> a) {
    client = MediaRemoteClient::make({.loop = &loop, .adapter = std::move(a), .inputQueue = [](auto job) { job(); }});
    client->onChange = [this](const std::optional<MediaState>& s) { changes.push_back(s); };
    client->onAvailabilityChange = [this](bool on) { availability.push_back(on); };
  }
  void drain() {
    while (loop.run_once(Nanos(0))) {
    }
  }
  void advance(Nanos d) {
    for (Nanos step = 10ms; d > Nanos(0); d -= step) {
      clock.advance(std::min(step, d));
      drain();
    }
  }
  std::shared_ptr<FakeChild> stream() { return adapter->streams().back(); }
  void goodLine() {
    stream()->write("{\"title\":\"Song\",\"playing\":true}\n");
    drain();
  }
};

TEST_F(MediaRemoteClientTest, LaunchesTheStreamAndDeliversEachLineInOrder) {
  client->start();
  client->start();  // once only
  ASSERT_EQ(adapter->started.size(), 1u);
  EXPECT_EQ(stream()->args, (std::vector<std::string>{"stream", "--no-diff", "--debounce=150"}));
  stream()->write("{\"title\":\"A\",\"playing\":true}\nnull\n{\"title\":");
  drain();
  stream()->write("\"B\",\"playing\":false}\n");
  drain();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0]->title, "A");
  EXPECT_FALSE(changes[1]);
  EXPECT_EQ(changes[2]->title, "B");
  EXPECT_EQ(availability, (std::vector<bool>{true}));
  EXPECT_TRUE(client->available());
}

TEST_F(MediaRemoteClientTest, RestartsWithAGrowingDelayResetByAGoodLine) {
  client->start();
  const double delays[] = {2, 4, 8, 16, 30, 30};
  for (double d : delays) {
    size_t before = adapter->streams().size();
    stream()->end();
    drain();
    EXPECT_FALSE(client->hasStream());
    advance(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(d)) - 10ms);
    EXPECT_EQ(adapter->streams().size(), before) << "before " << d << " s";
    advance(10ms);
    EXPECT_EQ(adapter->streams().size(), before + 1) << "at " << d << " s";
  }
  goodLine();
  EXPECT_EQ(client->retryDelay(), 2.0);
  stream()->end();
  drain();
  advance(2s);
  EXPECT_EQ(adapter->streams().size(), 8u);
  EXPECT_FALSE(changes.back()) << "an ended stream reports no song";
}

TEST_F(MediaRemoteClientTest, ABadLineMakesItUnavailableAndTerminatesTheStream) {
  client->start();
  goodLine();
  stream()->write("{\"title\":\"S\"}\n{\"title\":\"T\",\"playing\":true}\n");
  drain();
  EXPECT_EQ(availability, (std::vector<bool>{true, false, true})) << "later lines of the chunk still count";
  EXPECT_EQ(stream()->terms, 1);
  EXPECT_EQ(stream()->kills, 0);
  ASSERT_GE(changes.size(), 3u);
  EXPECT_FALSE(changes[1]);
  stream()->end();
  drain();
  advance(2s);
  EXPECT_EQ(adapter->streams().size(), 2u);
}

TEST_F(MediaRemoteClientTest, AnOversizedFrameTerminatesTheStream) {
  client->start();
  stream()->write(std::string(4'000'001, 'x'));
  drain();
  EXPECT_EQ(stream()->terms, 1);
  EXPECT_TRUE(changes.empty());
}

TEST_F(MediaRemoteClientTest, WithoutAnAdapterOrALaunchItStaysDeadWithoutRetrying) {
  for (bool refuse : {false, true}) {
    adapter->refuse = refuse;
    make(refuse ? std::shared_ptr<platform::MediaAdapter>(adapter) : nullptr);
    changes.clear();
    client->start();
    advance(40s);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0]);
    EXPECT_TRUE(client->running());
    EXPECT_TRUE(adapter->started.empty());
  }
}

TEST_F(MediaRemoteClientTest, CommandsRunThreeAtATimeAndAreLimitedToThreeSeconds) {
  client->send(2);
  EXPECT_TRUE(adapter->started.empty()) << "dropped while unavailable";
  client->start();
  goodLine();
  for (int32_t cmd : {2, 4, 5, 2}) client->send(cmd);
  ASSERT_EQ(adapter->started.size(), 4u) << "the fourth is dropped";
  EXPECT_EQ(adapter->started[1]->args, (std::vector<std::string>{"send", "2"}));
  EXPECT_EQ(adapter->started[3]->args, (std::vector<std::string>{"send", "5"}));
  EXPECT_FALSE(adapter->started[1]->callbacks.output) << "output goes to the null device";

  auto quick = adapter->started[1], slow = adapter->started[2], reaped = adapter->started[3];
  quick->end();
  drain();
  EXPECT_EQ(client->commandCount(), 2u);
  client->send(2);
  EXPECT_EQ(client->commandCount(), 3u);
  advance(2990ms);
  EXPECT_EQ(slow->terms, 0);
  advance(10ms);
  EXPECT_EQ(quick->terms, 0) << "an ended child is left alone";
  EXPECT_EQ(slow->terms, 1);
  EXPECT_EQ(reaped->terms, 1);
  // One ends on the terminate and is reaped; the other keeps running.
  reaped->end();
  drain();
  advance(1s);
  EXPECT_EQ(slow->kills, 1);
  EXPECT_EQ(reaped->kills, 0) << "a reaped child is never signalled";
}

TEST_F(MediaRemoteClientTest, StopEndsEverythingAndDropsLateWork) {
  client->start();
  goodLine();
  client->send(4);
  auto s = stream();
  auto cmd = adapter->started[1];
  size_t changesBefore = changes.size();
  client->stop();
  EXPECT_EQ(availability, (std::vector<bool>{true, false}));
  EXPECT_EQ(changes.size(), changesBefore) << "stop does not call onChange";
  EXPECT_EQ(s->terms, 1);
  EXPECT_EQ(cmd->terms, 1);
  EXPECT_EQ(client->commandCount(), 0u);
  s->write("{\"title\":\"Late\",\"playing\":true}\n");
  s->end();
  cmd->end();  // reaped before the kill is due
  advance(40s);
  EXPECT_EQ(changes.size(), changesBefore);
  EXPECT_EQ(adapter->streams().size(), 1u) << "no restart after stop";
  EXPECT_EQ(s->kills, 0);
  EXPECT_EQ(cmd->kills, 0);

  // A stop during the back-off cancels the restart; a new start launches at once.
  client->start();
  stream()->end();
  drain();
  client->stop();
  advance(5s);
  EXPECT_EQ(adapter->streams().size(), 2u);
  client->start();
  EXPECT_EQ(adapter->streams().size(), 3u);
}

TEST(MediaRemoteClientQueue, DecodesOnItsOwnWorker) {
  FakeClock clock;
  RunLoop loop{clock};
  auto adapter = std::make_shared<FakeAdapter>();
  auto client = MediaRemoteClient::make({.loop = &loop, .adapter = adapter, .inputQueue = {}});
  std::optional<MediaState> got;
  client->onChange = [&](const std::optional<MediaState>& s) {
    got = s;
    loop.stop();
  };
  client->start();
  adapter->started.back()->write("{\"title\":\"Song\",\"playing\":true}\n");
  loop.run();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->title, "Song");
}

// Chunks still waiting on the worker do not keep the client alive: the
// owner's drop ends the client and joins its worker there and then, so the
// loop may go right after without the worker posting into it.
TEST(MediaRemoteClientQueue, DroppingTheClientEndsItsWorkerBeforeTheLoopGoes) {
  FakeClock clock;
  auto loop = std::make_unique<RunLoop>(clock);
  auto adapter = std::make_shared<FakeAdapter>();
  auto client = MediaRemoteClient::make({.loop = loop.get(), .adapter = adapter, .inputQueue = {}});
  client->start();
  auto stream = adapter->started.back();
  for (int i = 0; i < 200; ++i) stream->write("{\"title\":\"Song\",\"playing\":true}\n");
  std::weak_ptr<MediaRemoteClient> weak = client;
  client.reset();
  EXPECT_TRUE(weak.expired());
  loop.reset();
}

}  // namespace
}  // namespace media_remote_client_test
}  // namespace velmora::bar
