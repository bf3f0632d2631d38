#include "media_state.hpp"

#include <algorithm>
#include <cmath>

#include "velmora/json.hpp"

namespace velmora::engine {

namespace {

std::optional<double> finiteNumber(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->as_double();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<std::string> stringMember(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

bool isBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

}  // namespace

Result<std::optional<EngineMediaState>> EngineMediaState::decode(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed) return std::unexpected(parsed.error().text());
  if (parsed->is_null()) return std::optional<EngineMediaState>{};
  if (!parsed->is_object()) return std::unexpected(std::string(kInvalidSnapshot));
  const json::Object* payload = &parsed->as_object();
  if (payload->find("type")) {
    const json::Value* type = payload->find("type");
    const json::Value* diff = payload->find("diff");
    const json::Value* inner = payload->find("payload");
    if (!type->is_string() || type->as_string() != "data" || !diff || !diff->is_bool() || diff->as_bool() ||
        !inner || !inner->is_object())
      return std::unexpected(std::string(kInvalidSnapshot));
    payload = &inner->as_object();
  }
  const auto title = stringMember(*payload, "title");
  if (!title || isBlank(*title)) return std::optional<EngineMediaState>{};
  const json::Value* playing = payload->find("playing");
  if (!playing || !playing->is_bool()) return std::unexpected(std::string(kInvalidSnapshot));

  EngineMediaState s;
  s.title = *title;
  s.playing = playing->as_bool();
  s.artist = stringMember(*payload, "artist").value_or("");
  s.album = stringMember(*payload, "album").value_or("");
  if (auto art = stringMember(*payload, "artworkData"); art && art->size() <= kMaxArtworkBase64Bytes)
    s.artworkBase64 = std::move(art);
  if (auto mime = stringMember(*payload, "artworkMimeType"); mime && !mime->empty()) s.artworkMimeType = std::move(mime);
  const auto rate = finiteNumber(*payload, "playbackRate");
  s.playbackRate = rate && *rate >= 0 && *rate <= 16 ? *rate : 1;
  s.duration = finiteNumber(*payload, "duration");
  s.elapsedTime = finiteNumber(*payload, "elapsedTime");
  s.timestamp = finiteNumber(*payload, "timestamp");
  s.bundleIdentifier = stringMember(*payload, "bundleIdentifier");
  return std::optional<EngineMediaState>(std::move(s));
}

std::optional<double> EngineMediaState::elapsed(double now) const {
  if (!duration || !elapsedTime || !(*duration > 0)) return std::nullopt;
  double advance = 0;
  if (playing && timestamp) advance = std::max(now - *timestamp, 0.0);
  return std::min(std::max(*elapsedTime + advance * playbackRate, 0.0), *duration);
}

Result<std::vector<std::string>> EngineMediaStreamBuffer::append(std::string_view data) {
  bytes.append(data);
  if (bytes.size() > maximumBytes) {
    bytes.clear();
    bytes.shrink_to_fit();
    return std::unexpected(std::string(kOversizedFrame));
  }
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', from)) {
    lines.emplace_back(bytes, from, at - from);
    from = at + 1;
  }
  bytes.erase(0, from);
  return lines;
}

}  // namespace velmora::engine
