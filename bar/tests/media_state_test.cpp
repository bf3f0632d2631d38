#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "media/media_state.hpp"
#include "velmora/base64.hpp"

namespace velmora::bar {
namespace media_state_test {
namespace {

enum class Outcome { state, nothing, invalid, parseError };

Outcome outcomeOf(const MediaState::DecodeResult& r) {
  if (r.error) return std::holds_alternative<json::ParseError>(*r.error) ? Outcome::parseError : Outcome::invalid;
  return r.state ? Outcome::state : Outcome::nothing;
}

TEST(MediaStateDecode, LinesGiveAStateNothingOrAnError) {
  struct Case {
    const char* name;
    std::string line;
    Outcome want;
  };
  const Case cases[] = {
      {"null", "null", Outcome::nothing},
      {"empty line", "", Outcome::parseError},
      {"not json", "{title", Outcome::parseError},
      {"array", "[]", Outcome::invalid},
      {"number", "3", Outcome::invalid},
      {"empty object", "{}", Outcome::nothing},
      {"bare snapshot", R"({"title":"Song","playing":true})", Outcome::state},
      {"data envelope", R"({"type":"data","diff":false,"payload":{"title":"Song","playing":false}})", Outcome::state},
      {"envelope, empty payload", R"({"type":"data","diff":false,"payload":{}})", Outcome::nothing},
      {"diff true", R"({"type":"data","diff":true,"payload":{"title":"Song","playing":true}})", Outcome::invalid},
      {"diff missing", R"({"type":"data","payload":{"title":"Song","playing":true}})", Outcome::invalid},
      {"diff not a boolean", R"({"type":"data","diff":0,"payload":{"title":"S","playing":true}})", Outcome::invalid},
      {"no payload", R"({"type":"data","diff":false})", Outcome::invalid},
      {"payload not an object", R"({"type":"data","diff":false,"payload":[]})", Outcome::invalid},
      {"other type", R"({"type":"error","diff":false,"payload":{"title":"S","playing":true}})", Outcome::invalid},
      {"type not a string", R"({"type":1,"diff":false,"payload":{"title":"S","playing":true}})", Outcome::invalid},
      {"no title", R"({"playing":true})", Outcome::nothing},
      {"title not a string", R"({"title":5,"playing":true})", Outcome::nothing},
      {"blank title", "{\"title\":\" \\n\\t \",\"playing\":true}", Outcome::nothing},
      {"no playing", R"({"title":"Song"})", Outcome::invalid},
      {"playing not a boolean", R"({"title":"Song","playing":1})", Outcome::invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(outcomeOf(MediaState::decode(c.line)), c.want) << c.name;
}

TEST(MediaStateDecode, FieldsAreReadAndBadValuesCountAsAbsent) {
  auto r = MediaState::decode(
      R"({"title":"  Song ","artist":"Artist","playing":true,"playbackRate":0.5,"duration":200,)"
      R"("elapsedTime":65.5,"timestamp":1700000000,"album":"ignored","artworkData":"AQID"})");
  ASSERT_TRUE(r.state);
  const MediaState want{"  Song ", "Artist", true, 0.5, 200.0, 65.5, 1700000000.0, "\x01\x02\x03"};
  EXPECT_EQ(*r.state, want);

  struct Rate {
    const char* value;
    double want;
  };
  for (const auto& [value, want] : {Rate{"20", 1.0}, Rate{"-1", 1.0}, Rate{"0", 0.0}, Rate{"16", 16.0},
                                    Rate{"\"2\"", 1.0}, Rate{"null", 1.0}}) {
    auto s = MediaState::decode(std::string(R"({"title":"S","playing":true,"playbackRate":)") + value + "}");
    ASSERT_TRUE(s.state) << value;
    EXPECT_EQ(s.state->playbackRate, want) << value;
  }

  // Artwork that is not strict Base64, is too long or is no string: none,
  // and the state stays valid. Times that are no numbers are absent; the
  // reader itself refuses numbers past the double range ("1e400").
  const std::string longArt(kMediaArtworkMaxBase64Bytes + 4, 'A');
  for (const std::string& art : {std::string("\"AQI\""), std::string("\"AQ==\\n\""), std::string("\"A-_B\""),
                                 std::string("7"), "\"" + longArt + "\""}) {
    auto s = MediaState::decode(R"({"title":"S","playing":false,"duration":null,"elapsedTime":"3","artworkData":)" +
                                art + "}");
    ASSERT_TRUE(s.state) << art.substr(0, 12);
    EXPECT_FALSE(s.state->artwork) << art.substr(0, 12);
    EXPECT_FALSE(s.state->duration);
    EXPECT_FALSE(s.state->elapsedTime);
    EXPECT_EQ(s.state->artist, "");
  }
  EXPECT_FALSE(MediaState::decode(R"({"title":"S","playing":true,"duration":1e400})").ok());
  const std::string maxArt(kMediaArtworkMaxBase64Bytes, 'A');
  auto big = MediaState::decode(R"({"title":"S","playing":false,"artworkData":")" + maxArt + "\"}");
  ASSERT_TRUE(big.state && big.state->artwork);
  EXPECT_EQ(big.state->artwork->size(), kMediaArtworkMaxBase64Bytes / 4 * 3);
}

TEST(MediaStateElapsed, EstimatesFromTheTimestampAndClamps) {
  struct Case {
    const char* name;
    bool playing;
    double rate;
    std::optional<double> duration, elapsed, timestamp;
    double now;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"playing", true, 1.0, 200.0, 60.0, 1000.0, 1005.0, 65.0},
      {"double speed", true, 2.0, 200.0, 60.0, 1000.0, 1005.0, 70.0},
      {"paused keeps elapsed", false, 1.0, 200.0, 60.0, 1000.0, 1005.0, 60.0},
      {"clock before timestamp", true, 1.0, 200.0, 60.0, 1000.0, 990.0, 60.0},
      {"past the end", true, 1.0, 200.0, 190.0, 1000.0, 1100.0, 200.0},
      {"negative elapsed", false, 1.0, 200.0, -3.0, std::nullopt, 0.0, 0.0},
      {"no timestamp", true, 1.0, 200.0, 60.0, std::nullopt, 1005.0, 60.0},
      {"no duration", true, 1.0, std::nullopt, 60.0, 1000.0, 1005.0, std::nullopt},
      {"zero duration", true, 1.0, 0.0, 0.0, 1000.0, 1005.0, std::nullopt},
      {"no elapsed", true, 1.0, 200.0, std::nullopt, 1000.0, 1005.0, std::nullopt},
  };
  for (const auto& c : cases) {
    MediaState s{"S", "", c.playing, c.rate, c.duration, c.elapsed, c.timestamp, std::nullopt};
    EXPECT_EQ(s.elapsed(c.now), c.want) << c.name;
  }
}

TEST(MediaTimeLabel, MinutesAndPaddedSeconds) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    const char* want;
  };
  const Case cases[] = {{0, "0:00"},       {-0.0, "0:00"},     {59.99, "0:59"},      {65, "1:05"},
                        {3600, "60:00"},   {-1, "\u2014"},     {inf, "\u2014"},      {std::nan(""), "\u2014"},
                        {9.3e18, "\u2014"}, {9.2e18, "153333333333333333:20"}};
  for (const auto& c : cases) EXPECT_EQ(MediaTime::label(c.seconds), c.want) << c.seconds;
}

TEST(MediaStreamBuffer, CutsLinesAndKeepsTheRest) {
  MediaStreamBuffer b;
  auto first = b.append("null\n\n{\"title\":");
  EXPECT_EQ(first.lines, (std::vector<std::string>{"null", ""}));
  EXPECT_FALSE(first.oversized);
  EXPECT_EQ(b.bytes, "{\"title\":");
  auto second = b.append("\"S\"}\nnu");
  EXPECT_EQ(second.lines, (std::vector<std::string>{"{\"title\":\"S\"}"}));
  EXPECT_EQ(b.bytes, "nu");
  // A line in many chunks, its line feed first in the last one.
  EXPECT_TRUE(b.append("ll").lines.empty());
  EXPECT_EQ(b.append("\n\nx").lines, (std::vector<std::string>{"null", ""}));
  EXPECT_EQ(b.bytes, "x");
}

TEST(MediaStreamBuffer, AcceptsExactlyTheCapAndEmptiesPastIt) {
  MediaStreamBuffer b;
  EXPECT_EQ(b.maximumBytes, 4'000'000u);
  auto atCap = b.append(std::string(4'000'000, 'x'));
  EXPECT_FALSE(atCap.oversized);
  EXPECT_EQ(b.bytes.size(), 4'000'000u);
  auto over = b.append("y");
  EXPECT_TRUE(over.oversized);
  EXPECT_TRUE(over.lines.empty());
  EXPECT_TRUE(b.bytes.empty());
  // The buffer goes on after an oversized frame.
  EXPECT_EQ(b.append("null\n").lines, (std::vector<std::string>{"null"}));

  MediaStreamBuffer small(4);
  EXPECT_TRUE(small.append("ab\ncd").oversized);
}

TEST(MediaRemoteCommand, OnlyTheThreeTransportNumbers) {
  EXPECT_EQ(mediaRemoteCommand(2), MediaRemoteCommand::togglePlay);
  EXPECT_EQ(mediaRemoteCommand(4), MediaRemoteCommand::nextTrack);
  EXPECT_EQ(mediaRemoteCommand(5), MediaRemoteCommand::previousTrack);
  for (int32_t raw : {0, 1, 3, 6, -2}) EXPECT_FALSE(mediaRemoteCommand(raw)) << raw;
}

}  // namespace
}  // namespace media_state_test
}  // namespace velmora::bar
