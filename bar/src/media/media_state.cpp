#include "media/media_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "velmora/base64.hpp"

namespace velmora::bar {
namespace {

MediaState::DecodeResult invalid() { return {.state = std::nullopt, .error = MediaState::DecodeError::invalidSnapshot}; }

bool isBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  return true;
}

std::optional<double> finiteNumber(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_number()) return std::nullopt;
  double d = v->as_double();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

MediaState::DecodeResult MediaState::decode(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed) return {.state = std::nullopt, .error = parsed.error()};
  // Not const: the artwork's letters are decoded where the reader put them.
  json::Value& top = *parsed;
  if (top.is_null()) return {};
  if (!top.is_object()) return invalid();

  json::Value* snapshot = &top;
  if (top.find("type")) {
    const json::Value* type = top.find("type");
    const json::Value* diff = top.find("diff");
    json::Value* payload = top.as_object().find("payload");
    if (!type->is_string() || type->as_string() != "data" || !diff || !diff->is_bool() || diff->as_bool() ||
        !payload || !payload->is_object())
      return invalid();
    snapshot = payload;
  }
  if (snapshot->as_object().empty()) return {};
  const json::Value* title = snapshot->find("title");
  if (!title || !title->is_string() || isBlank(title->as_string())) return {};
  const json::Value* playing = snapshot->find("playing");
  if (!playing || !playing->is_bool()) return invalid();

  MediaState state;
  state.title = title->as_string();
  state.playing = playing->as_bool();
  if (const json::Value* artist = snapshot->find("artist"); artist && artist->is_string())
    state.artist = artist->as_string();
  if (json::Value* art = snapshot->as_object().find("artworkData");
      art && art->is_string() && art->as_string().size() <= kMediaArtworkMaxBase64Bytes)
    if (std::string bytes = std::move(art->as_string()); base64_decode_in_place(bytes))
      state.artwork = std::move(bytes);
  if (auto rate = finiteNumber(*snapshot, "playbackRate"); rate && *rate >= 0 && *rate <= kMediaMaxPlaybackRate)
    state.playbackRate = *rate;
  state.duration = finiteNumber(*snapshot, "duration");
  state.elapsedTime = finiteNumber(*snapshot, "elapsedTime");
  state.timestamp = finiteNumber(*snapshot, "timestamp");
  return {.state = std::move(state), .error = std::nullopt};
}

std::optional<double> MediaState::elapsed(double now) const {
  if (!duration || !elapsedTime || !(*duration > 0)) return std::nullopt;
  double position = *elapsedTime;
  if (playing && timestamp) position += playbackRate * std::max(0.0, now - *timestamp);
  return std::clamp(position, 0.0, *duration);
}

std::string describe(const MediaState::DecodeFailure& failure) {
  if (const auto* parse = std::get_if<json::ParseError>(&failure)) return parse->text();
  return "invalidSnapshot";
}

MediaStreamBuffer::AppendResult MediaStreamBuffer::append(std::string_view chunk) {
  AppendResult out;
  // What is held has no line feed: a line of artwork arrives in many chunks,
  // and only the new one is searched for its end.
  const size_t held = bytes.size();
  bytes.append(chunk);
  if (bytes.size() > maximumBytes) {
    bytes.clear();
    bytes.shrink_to_fit();
    out.oversized = true;
    return out;
  }
  size_t start = 0;
  for (size_t nl, from = held; (nl = bytes.find('\n', from)) != std::string::npos; start = from = nl + 1)
    out.lines.emplace_back(bytes, start, nl - start);
  bytes.erase(0, start);
  return out;
}

std::optional<MediaRemoteCommand> mediaRemoteCommand(int32_t raw) {
  switch (raw) {
    case 2: return MediaRemoteCommand::togglePlay;
    case 4: return MediaRemoteCommand::nextTrack;
    case 5: return MediaRemoteCommand::previousTrack;
    default: return std::nullopt;
  }
}

std::string MediaTime::label(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9223372036854775808.0) return "\u2014";
  auto s = static_cast<int64_t>(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return buf;
}

}  // namespace velmora::bar
