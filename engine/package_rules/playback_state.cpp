#include "playback_state.hpp"

#include <signal.h>

#include <cerrno>

#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"

namespace velmora::engine {

std::string playbackStateText(const PlaybackState& state) {
  json::Object o{{"pid", static_cast<int64_t>(state.pid)}, {"playing", state.playing}};
  if (!state.heldBy.empty()) o.set("heldBy", state.heldBy);
  if (!state.app.empty()) o.set("app", state.app);
  return json::write(json::Value(std::move(o))) + "\n";
}

std::optional<PlaybackState> parsePlaybackState(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  PlaybackState state;
  const json::Value* pid = doc->find("pid");
  const json::Value* playing = doc->find("playing");
  int64_t number = 0;
  if (!pid || !pid->get_i64(&number) || number <= 0 || !playing || !playing->is_bool()) return std::nullopt;
  state.pid = static_cast<pid_t>(number);
  state.playing = playing->as_bool();
  for (auto [key, field] : {std::pair{"heldBy", &state.heldBy}, std::pair{"app", &state.app}}) {
    const json::Value* v = doc->find(key);
    if (!v) continue;
    if (!v->is_string()) return std::nullopt;
    *field = v->as_string();
  }
  return state;
}

std::optional<PlaybackState> readPlaybackState(const std::filesystem::path& folder) {
  auto text = atomic_file::read_text(folder / kPlaybackStateFileName);
  if (!text) return std::nullopt;
  auto state = parsePlaybackState(*text);
  // An engine that ended without removing the file tells nothing any more.
  if (!state || (::kill(state->pid, 0) != 0 && errno != EPERM)) return std::nullopt;
  return state;
}

}  // namespace velmora::engine
