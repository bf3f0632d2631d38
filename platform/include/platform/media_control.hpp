#pragma once
// The control socket's commands for the audio output devices and the
// now-playing source (format in platform/SIMULATED_DESKTOP.md): set_volume,
// set_default_output, set_now_playing, and the queries audio and now_playing.
#include <string>
#include <utility>
#include <vector>

#include "platform/audio.hpp"
#include "platform/desktop_control.hpp"
#include "platform/now_playing.hpp"

namespace velmora::platform {

std::vector<std::pair<std::string, DesktopControl::Command>> mediaCommands(SimAudio& audio = SimAudio::shared(),
                                                                           NowPlaying& source = NowPlaying::shared());
void addMediaCommands(DesktopControl& control);

}  // namespace velmora::platform
