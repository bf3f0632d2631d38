// The simulated desktop's now-playing source and its scenario records.
#include "platform/now_playing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

#include "media_fields.hpp"
#include "platform/desktop_scenario.hpp"

namespace velmora::platform {

namespace {

constexpr size_t kCommandLogLimit = 1000;

bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// Standard Base64 with its padding: what the adapter writes for artwork.
bool isBase64(const std::string& s) {
  if (s.size() % 4 != 0) return false;
  size_t pad = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '=') {
      if (i + 2 < s.size()) return false;
      ++pad;
    } else if (pad || !(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) {
      return false;
    }
  }
  return true;
}

// A number member; `check` says whether a value is allowed, `what` what is expected.
template <class Check>
Status nowPlayingNumberMember(const json::Object& o, const std::string& where, std::string_view key,
                              std::optional<double>& out, Check check, std::string_view what) {
  const json::Value* v = o.find(key);
  if (!v || v->is_null()) return {};
  if (!v->is_number() || !std::isfinite(v->as_double()) || !check(v->as_double()))
    return media_fields::field_fail(where, key, what);
  out = v->as_double();
  return {};
}

Status textMember(const json::Object& o, const std::string& where, std::string_view key,
                  std::optional<std::string>& out, bool allowEmpty) {
  const json::Value* v = o.find(key);
  if (!v || v->is_null()) return {};
  if (!v->is_string() || (!allowEmpty && v->as_string().empty()))
    return media_fields::field_fail(where, key,
                                    allowEmpty ? "expected a string or null" : "expected a non-empty string or null");
  out = v->as_string();
  return {};
}

}  // namespace

Result<NowPlayingState> readNowPlayingState(const json::Value& v, const std::string& where) {
  if (!v.is_object()) return std::unexpected(where + ": expected an object");
  const json::Object& o = v.as_object();
  if (auto s =
          media_fields::onlyKnown(o, where,
                                  {"title", "artist", "album", "playing", "playbackRate", "duration", "elapsedTime",
                                   "timestamp", "artworkData", "artworkMimeType", "bundleIdentifier"});
      !s)
    return std::unexpected(s.error());
  NowPlayingState st;
  const json::Value* title = o.find("title");
  if (!title || !title->is_string() || blank(title->as_string()))
    return media_fields::field_fail(where, "title", "expected a non-blank string");
  st.title = title->as_string();
  for (auto [key, out] : {std::pair{"artist", &st.artist}, std::pair{"album", &st.album}}) {
    const json::Value* t = o.find(key);
    if (!t) continue;
    if (!t->is_string()) return media_fields::field_fail(where, key, "expected a string");
    *out = t->as_string();
  }
  if (auto s = media_fields::boolMember(o, where, "playing", st.playing); !s) return std::unexpected(s.error());
  std::optional<double> rate;
  auto nonNegative = [](double d) { return d >= 0; };
  Status s = nowPlayingNumberMember(
      o, where, "playbackRate", rate, [](double d) { return d >= 0 && d <= 16; }, "expected a number from 0 to 16");
  if (s)
    s = nowPlayingNumberMember(o, where, "duration", st.duration, nonNegative,
                               "expected a number of seconds, 0 or more");
  if (s)
    s = nowPlayingNumberMember(o, where, "elapsedTime", st.elapsedTime, nonNegative,
                               "expected a number of seconds, 0 or more");
  if (s) s = nowPlayingNumberMember(o, where, "timestamp", st.timestamp, nonNegative, "expected seconds since 1970");
  if (s) s = textMember(o, where, "artworkData", st.artworkBase64, true);
  if (s && st.artworkBase64 && !isBase64(*st.artworkBase64))
    s = media_fields::field_fail(where, "artworkData", "expected standard Base64 text");
  if (s) s = textMember(o, where, "artworkMimeType", st.artworkMimeType, false);
  if (s) s = textMember(o, where, "bundleIdentifier", st.bundleIdentifier, true);
  if (!s) return std::unexpected(s.error());
  if (rate) st.playbackRate = *rate;
  return st;
}

Result<NowPlayingSpec> readNowPlayingSpec(const json::Value& v, const std::string& where) {
  NowPlayingSpec spec;
  if (v.is_null()) return spec;
  if (!v.is_object()) return std::unexpected(where + ": expected an object or null");
  const json::Object& o = v.as_object();
  if (auto s = media_fields::onlyKnown(o, where, {"state", "queue", "adapter"}); !s) return std::unexpected(s.error());
  if (const json::Value* st = o.find("state"); st && !st->is_null()) {
    auto r = readNowPlayingState(*st, media_fields::at(where, "state"));
    if (!r) return std::unexpected(r.error());
    spec.state = std::move(*r);
  }
  if (const json::Value* q = o.find("queue")) {
    if (!q->is_array()) return media_fields::field_fail(where, "queue", "expected an array");
    for (size_t i = 0; i < q->as_array().size(); ++i) {
      auto r = readNowPlayingState(q->as_array()[i], fmt::format("{}[{}]", media_fields::at(where, "queue"), i));
      if (!r) return std::unexpected(r.error());
      spec.queue.push_back(std::move(*r));
    }
  }
  if (auto s = media_fields::boolMember(o, where, "adapter", spec.adapter); !s) return std::unexpected(s.error());
  return spec;
}

json::Object nowPlayingPayload(const NowPlayingState& s) {
  json::Object o{{"title", s.title}, {"artist", s.artist}, {"album", s.album}, {"playing", s.playing},
                 {"playbackRate", s.playbackRate}};
  if (s.duration) o.push_back("duration", *s.duration);
  if (s.elapsedTime) o.push_back("elapsedTime", *s.elapsedTime);
  if (s.timestamp) o.push_back("timestamp", *s.timestamp);
  if (s.artworkBase64) o.push_back("artworkData", *s.artworkBase64);
  if (s.artworkMimeType) o.push_back("artworkMimeType", *s.artworkMimeType);
  if (s.bundleIdentifier) o.push_back("bundleIdentifier", *s.bundleIdentifier);
  return o;
}

NowPlaying::NowPlaying(Clock& clock, NowPlayingSpec spec) : clock_(clock) { load(std::move(spec)); }

NowPlaying& NowPlaying::shared() {
  static NowPlaying* instance = [] {
    auto* n = new NowPlaying(system_clock());
    if (auto v = media_fields::scenarioFileMember("nowPlaying"))
      if (auto spec = readNowPlayingSpec(*v, "nowPlaying")) n->load(std::move(*spec));
    return n;
  }();
  return *instance;
}

double NowPlaying::now() const { return std::chrono::duration<double>(clock_.wall()).count(); }

void NowPlaying::load(NowPlayingSpec spec) {
  {
    std::lock_guard lock(m_);
    order_.clear();
    if (spec.state) order_.push_back(*spec.state);
    order_.insert(order_.end(), spec.queue.begin(), spec.queue.end());
    position_ = 0;
    state_ = std::move(spec.state);
    if (state_ && !state_->timestamp) state_->timestamp = now();
    adapter_ = spec.adapter;
    commands_.clear();
  }
  notify();
}

std::optional<double> NowPlaying::elapsedNow() const {
  if (!state_ || !state_->elapsedTime) return std::nullopt;
  double e = *state_->elapsedTime;
  if (state_->playing && state_->timestamp) e += state_->playbackRate * std::max(now() - *state_->timestamp, 0.0);
  e = std::max(e, 0.0);
  if (state_->duration && *state_->duration > 0) e = std::min(e, *state_->duration);
  return e;
}

std::optional<NowPlayingState> NowPlaying::snapshot() const {
  std::lock_guard lock(m_);
  if (!state_) return std::nullopt;
  NowPlayingState s = *state_;
  s.elapsedTime = elapsedNow();
  s.timestamp = now();
  return s;
}

void NowPlaying::set(std::optional<NowPlayingState> state) {
  {
    std::lock_guard lock(m_);
    if (state) {
      if (!state->timestamp) state->timestamp = now();
      if (position_ < order_.size()) {
        order_[position_] = *state;
      } else {
        order_.push_back(*state);
        position_ = order_.size() - 1;
      }
    }
    state_ = std::move(state);
  }
  notify();
}

void NowPlaying::enter(size_t position, bool keepPlayState) {
  NowPlayingState next = order_[position];
  if (keepPlayState && state_) {
    next.playing = state_->playing;
    next.playbackRate = state_->playbackRate;
  }
  next.elapsedTime = 0.0;
  next.timestamp = now();
  position_ = position;
  state_ = std::move(next);
}

bool NowPlaying::command(int32_t number) {
  bool known = number == kMediaCommandTogglePlay || number == kMediaCommandNextTrack ||
               number == kMediaCommandPreviousTrack;
  bool changed = false;
  {
    std::lock_guard lock(m_);
    commands_.push_back(number);
    if (commands_.size() > kCommandLogLimit) commands_.erase(commands_.begin());
    if (known && state_) {
      changed = true;
      if (number == kMediaCommandTogglePlay) {
        state_->elapsedTime = elapsedNow();
        state_->timestamp = now();
        state_->playing = !state_->playing;
      } else if (number == kMediaCommandNextTrack) {
        // At the end of the play order the track plays on.
        changed = position_ + 1 < order_.size();
        if (changed) enter(position_ + 1, true);
      } else {
        // At the start, back to the beginning of the track.
        enter(position_ > 0 ? position_ - 1 : position_, true);
      }
    }
  }
  if (changed) notify();
  return known;
}

std::vector<int32_t> NowPlaying::commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

std::vector<NowPlayingState> NowPlaying::playOrder() const {
  std::lock_guard lock(m_);
  return order_;
}

size_t NowPlaying::position() const {
  std::lock_guard lock(m_);
  return position_;
}

bool NowPlaying::adapterPresent() const {
  std::lock_guard lock(m_);
  return adapter_;
}

uint64_t NowPlaying::subscribe(std::function<void()> onChange) {
  std::lock_guard lock(m_);
  observers_[nextToken_] = std::move(onChange);
  return nextToken_++;
}

void NowPlaying::unsubscribe(uint64_t token) {
  std::lock_guard lock(m_);
  observers_.erase(token);
}

void NowPlaying::notify() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard lock(m_);
    for (auto& [token, f] : observers_) calls.push_back(f);
  }
  for (auto& f : calls) f();
}

}  // namespace velmora::platform
