// The simulated now-playing source on a fake clock.
#include "platform/now_playing.hpp"

#include <gtest/gtest.h>

#include "velmora/clock.hpp"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

NowPlayingState track(std::string title, std::optional<double> duration = 200.0) {
  NowPlayingState s;
  s.title = std::move(title);
  s.duration = duration;
  s.elapsedTime = 0.0;
  return s;
}

class NowPlayingTest : public ::testing::Test {
 protected:
  NowPlayingTest() { fake.set_wall(std::chrono::seconds(1'700'000'000)); }
  double wall() const { return std::chrono::duration<double>(fake.wall()).count(); }
  double elapsed(const NowPlaying& source) {
    auto s = source.snapshot();
    EXPECT_TRUE(s && s->elapsedTime);
    return s && s->elapsedTime ? *s->elapsedTime : -1;
  }

  FakeClock fake;
};

TEST_F(NowPlayingTest, ElapsedTimeFollowsTheClockWhilePlaying) {
  struct Case {
    bool playing;
    double rate;
    std::chrono::seconds after;
    double expected;
  };
  const Case cases[] = {
      {true, 1.0, 10s, 60},   {true, 2.0, 10s, 70},  {false, 1.0, 10s, 50},
      {true, 1.0, 300s, 200},  // clamped to the duration
      {true, 0.0, 10s, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "playing " << c.playing << " rate " << c.rate << " after " << c.after.count());
    NowPlayingState s = track("Song");
    s.elapsedTime = 50;
    s.playing = c.playing;
    s.playbackRate = c.rate;
    NowPlaying source(fake, {.state = s});
    fake.advance(c.after);
    auto snap = source.snapshot();
    ASSERT_TRUE(snap);
    EXPECT_DOUBLE_EQ(*snap->elapsedTime, c.expected);
    EXPECT_DOUBLE_EQ(*snap->timestamp, wall());
  }

  // A state measured earlier than now counts from its own timestamp.
  NowPlayingState old = track("Old");
  old.playing = true;
  old.elapsedTime = 5;
  old.timestamp = wall() - 20;
  NowPlaying source(fake, {.state = old});
  EXPECT_DOUBLE_EQ(elapsed(source), 25);
}

TEST_F(NowPlayingTest, TransportCommandsActOnTheStateAndAreAllRecorded) {
  NowPlayingState first = track("First");
  first.playing = true;
  first.elapsedTime = 50;
  first.playbackRate = 1.5;
  NowPlaying source(fake, {.state = first, .queue = {track("Second"), track("Third")}});
  int told = 0;
  source.subscribe([&] { ++told; });

  fake.advance(10s);
  EXPECT_TRUE(source.command(kMediaCommandTogglePlay));  // pause at 65, re-anchored
  fake.advance(100s);
  EXPECT_DOUBLE_EQ(elapsed(source), 65);
  EXPECT_FALSE(source.snapshot()->playing);
  EXPECT_TRUE(source.command(kMediaCommandTogglePlay));
  fake.advance(2s);
  EXPECT_DOUBLE_EQ(elapsed(source), 68);

  EXPECT_TRUE(source.command(kMediaCommandNextTrack));
  auto s = source.snapshot();
  EXPECT_EQ(s->title, "Second");
  EXPECT_TRUE(s->playing) << "the play state and rate carry over";
  EXPECT_EQ(s->playbackRate, 1.5);
  EXPECT_DOUBLE_EQ(*s->elapsedTime, 0);
  source.command(kMediaCommandNextTrack);
  source.command(kMediaCommandNextTrack);  // at the end: the last track plays on
  EXPECT_EQ(source.snapshot()->title, "Third");
  EXPECT_EQ(source.position(), 2u);
  source.command(kMediaCommandPreviousTrack);
  source.command(kMediaCommandPreviousTrack);
  fake.advance(4s);
  source.command(kMediaCommandPreviousTrack);  // at the start: back to its beginning
  EXPECT_EQ(source.snapshot()->title, "First");
  EXPECT_DOUBLE_EQ(elapsed(source), 0);
  EXPECT_FALSE(source.command(7));

  EXPECT_EQ(source.commands(), (std::vector<int32_t>{2, 2, 4, 4, 4, 5, 5, 5, 7}));
  EXPECT_EQ(told, 7) << "every change but the step past the end and the unknown number";
}

TEST_F(NowPlayingTest, NothingPlayingIgnoresCommandsAndSetReplacesTheCurrentTrack) {
  NowPlaying source(fake, {.queue = {track("Queued")}});
  int told = 0;
  source.subscribe([&] { ++told; });
  EXPECT_FALSE(source.snapshot());
  EXPECT_TRUE(source.command(kMediaCommandTogglePlay));
  EXPECT_TRUE(source.command(kMediaCommandNextTrack));
  EXPECT_FALSE(source.snapshot());
  EXPECT_EQ(told, 0);
  EXPECT_EQ(source.commands().size(), 2u);

  source.set(track("Set"));
  EXPECT_EQ(source.snapshot()->title, "Set");
  EXPECT_EQ(source.playOrder().size(), 1u) << "the current entry is replaced, not added";
  source.set(std::nullopt);
  EXPECT_FALSE(source.snapshot());
  EXPECT_EQ(told, 2);
}

TEST(NowPlayingRecords, BadFieldsNameThemselves) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"state": {"title": "   ", "playing": true}})", "nowPlaying.state.title: expected a non-blank string"},
      {R"({"state": {"playing": true}})", "nowPlaying.state.title: expected a non-blank string"},
      {R"({"state": {"title": "a", "playing": 1}})", "nowPlaying.state.playing: expected true or false"},
      {R"({"state": {"title": "a", "playbackRate": 17}})",
       "nowPlaying.state.playbackRate: expected a number from 0 to 16"},
      {R"({"state": {"title": "a", "duration": -1}})",
       "nowPlaying.state.duration: expected a number of seconds, 0 or more"},
      {R"({"state": {"title": "a", "artworkData": "not base64!"}})",
       "nowPlaying.state.artworkData: expected standard Base64 text"},
      {R"({"state": {"title": "a", "artworkMimeType": ""}})",
       "nowPlaying.state.artworkMimeType: expected a non-empty string or null"},
      {R"({"state": {"title": "a", "genre": "x"}})", "nowPlaying.state.genre: unknown field"},
      {R"({"queue": [{"title": "a"}, {"title": 3}]})", "nowPlaying.queue[1].title: expected a non-blank string"},
      {R"({"adapter": "no"})", "nowPlaying.adapter: expected true or false"},
      {R"([])", "nowPlaying: expected an object or null"},
  };
  for (const auto& [text, error] : cases) {
    auto read = readNowPlayingSpec(*json::parse(text), "nowPlaying");
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), error);
  }
  auto full = readNowPlayingSpec(*json::parse(R"({"state": {"title": "a", "artworkData": "iVBORw==",
      "artworkMimeType": "image/png", "bundleIdentifier": "com.example.player", "album": "b"}, "adapter": false})"),
                                 "nowPlaying");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->state->artworkBase64, "iVBORw==");
  EXPECT_FALSE(full->adapter);
  EXPECT_TRUE(readNowPlayingSpec(json::Value(), "nowPlaying"));
}

}  // namespace
}  // namespace velmora::platform
