// The control socket's commands for the audio output devices and now playing.
#include "platform/media_control.hpp"

#include <fmt/format.h>

#include "media_fields.hpp"

namespace velmora::platform {

namespace {

// A required whole number member from `lo` to `hi`.
Result<uint32_t> whole(const json::Object& o, std::string_view key, uint32_t lo, uint32_t hi) {
  const json::Value* v = o.find(key);
  uint64_t n = 0;
  if (!v || !v->is_integer() || !v->get_u64(&n) || n < lo || n > hi)
    return media_fields::field_fail("", key, fmt::format("expected an integer from {} to {}", lo, hi));
  return static_cast<uint32_t>(n);
}

json::Value volumeJson(const VolumeElementSpec& v, bool channel) {
  json::Object o;
  if (channel) o.push_back("channel", v.element);
  o.push_back("value", v.value);
  o.push_back("readable", v.readable);
  o.push_back("settable", v.settable);
  return o;
}

Result<json::Object> setVolumeCommand(SimAudio& audio, const json::Object& o) {
  if (auto s = media_fields::onlyKnown(o, "", {"cmd", "id", "device", "element", "value"}); !s)
    return std::unexpected(s.error());
  auto device = whole(o, "device", 1, 0xFFFFFFFEu);
  if (!device) return std::unexpected(device.error());
  auto element = whole(o, "element", 0, kMaxAudioChannel);
  if (!element) return std::unexpected(element.error());
  const json::Value* value = o.find("value");
  if (!value || !value->is_number() || !(value->as_double() >= 0 && value->as_double() <= 1))
    return media_fields::field_fail("", "value", "expected a number from 0 to 1");
  auto spec = audio.state();
  bool known = false;
  for (const auto& d : spec.outputs) known |= d.id == *device;
  if (!known) return media_fields::field_fail("", "device", fmt::format("no output device {}", *device));
  if (!audio.setVolume(*device, *element, value->as_double()))
    return media_fields::field_fail("", "element",
                                    fmt::format("device {} has no volume element {}", *device, *element));
  return json::Object{};
}

Result<json::Object> setDefaultOutputCommand(SimAudio& audio, const json::Object& o) {
  if (auto s = media_fields::onlyKnown(o, "", {"cmd", "id", "device"}); !s) return std::unexpected(s.error());
  auto device = whole(o, "device", 0, 0xFFFFFFFEu);
  if (!device) return std::unexpected(device.error());
  if (!audio.setDefaultOutput(*device))
    return media_fields::field_fail("", "device", fmt::format("no output device {} (0: none)", *device));
  return json::Object{};
}

Result<json::Object> audioQuery(SimAudio& audio, const json::Object& o) {
  if (auto s = media_fields::onlyKnown(o, "", {"cmd", "id"}); !s) return std::unexpected(s.error());
  auto spec = audio.state();
  json::Array devices;
  for (const auto& d : spec.outputs) {
    json::Value volume;
    json::Array channels;
    for (const auto& v : d.volumes)
      if (v.element == 0)
        volume = volumeJson(v, false);
      else
        channels.push_back(volumeJson(v, true));
    devices.push_back(json::Object{{"id", d.id},
                                   {"name", d.name ? json::Value(*d.name) : json::Value()},
                                   {"volume", std::move(volume)},
                                   {"channels", std::move(channels)},
                                   {"muted", d.muted},
                                   {"muteSettable", d.muteSettable}});
  }
  json::Array writes;
  for (const auto& w : audio.writes())
    writes.push_back(json::Object{
        {"device", w.device}, {"selector", fourCharText(w.selector)}, {"element", w.element}, {"value", w.value}});
  return json::Object{{"devices", std::move(devices)}, {"defaultOutput", spec.defaultOutput},
                      {"writes", std::move(writes)}};
}

Result<json::Object> setNowPlaying(NowPlaying& source, const json::Object& o) {
  if (auto s = media_fields::onlyKnown(o, "", {"cmd", "id", "state"}); !s) return std::unexpected(s.error());
  const json::Value* state = o.find("state");
  if (!state)
    return media_fields::field_fail("", "state", "required: the now-playing fields, or null when nothing plays");
  if (state->is_null()) {
    source.set(std::nullopt);
    return json::Object{};
  }
  auto read = readNowPlayingState(*state, "state");
  if (!read) return std::unexpected(read.error());
  source.set(std::move(*read));
  return json::Object{};
}

Result<json::Object> nowPlayingQuery(NowPlaying& source, const json::Object& o) {
  if (auto s = media_fields::onlyKnown(o, "", {"cmd", "id"}); !s) return std::unexpected(s.error());
  auto state = source.snapshot();
  json::Array order, commands;
  for (const auto& t : source.playOrder()) order.push_back(nowPlayingPayload(t));
  for (int32_t c : source.commands()) commands.push_back(c);
  return json::Object{{"state", state ? json::Value(nowPlayingPayload(*state)) : json::Value()},
                      {"playOrder", std::move(order)},
                      {"position", source.position()},
                      {"commands", std::move(commands)},
                      {"adapter", source.adapterPresent()}};
}

}  // namespace

std::vector<std::pair<std::string, DesktopControl::Command>> mediaCommands(SimAudio& audio, NowPlaying& source) {
  SimAudio* a = &audio;
  NowPlaying* n = &source;
  return {
      {"set_volume", [a](const json::Object& o) { return setVolumeCommand(*a, o); }},
      {"set_default_output", [a](const json::Object& o) { return setDefaultOutputCommand(*a, o); }},
      {"audio", [a](const json::Object& o) { return audioQuery(*a, o); }},
      {"set_now_playing", [n](const json::Object& o) { return setNowPlaying(*n, o); }},
      {"now_playing", [n](const json::Object& o) { return nowPlayingQuery(*n, o); }},
  };
}

void addMediaCommands(DesktopControl& control) {
  for (auto& [name, command] : mediaCommands()) control.add_command(name, std::move(command));
}

}  // namespace velmora::platform
