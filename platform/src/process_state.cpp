#include "platform/testing/process_state.hpp"

#include "platform/audio.hpp"
#include "platform/desktop.hpp"
#include "platform/now_playing.hpp"
#include "platform/window_management.hpp"
#include "platform/ws_window_notifications.hpp"

namespace velmora::platform::testing {

void resetProcessState() {
  SimDesktop::shared().reset();
  SimAudio::shared().load(AudioSpec::builtIn());
  SimAudio::shared().clearWrites();
  NowPlaying::shared().load({});
  WindowManagement::shared().reset();
  wsClearNotificationRequests();
}

}  // namespace velmora::platform::testing
