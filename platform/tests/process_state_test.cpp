// The reset that tests running many to a process share: every piece of the
// simulated desktop's process-wide state a test may change comes back as an
// empty scenario has it, and what a caller subscribed stays subscribed.
#include "platform/testing/process_state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio.hpp"
#include "platform/desktop.hpp"
#include "platform/desktop_settings.hpp"
#include "platform/now_playing.hpp"
#include "platform/window_management.hpp"
#include "platform/ws_window_notifications.hpp"

namespace velmora::platform {
namespace {

TEST(ProcessState, TheResetLeavesNothingOfTheTestBeforeAndKeepsSubscriptions) {
  auto& desktop = SimDesktop::shared();
  auto& settings = DesktopSettings::shared();
  auto& audio = SimAudio::shared();
  auto& management = WindowManagement::shared();
  std::vector<std::string> heard;
  const uint64_t token = desktop.subscribeWorkspace([&](const WorkspaceEvent& e) { heard.push_back(e.name); });

  AppSpec app;
  app.name = "Left Over";
  const int pid = desktop.launchApp(app);
  settings.setDark(true);
  settings.setReduceMotion(true);
  settings.setDefault("leftOver", DefaultValue{true});
  audio.load(AudioSpec::builtIn());
  float volume = 0.1f;
  ASSERT_EQ(audio.setPropertyData(AudioSpec::builtIn().outputs.at(0).id,
                                  {kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyScopeOutput,
                                   kAudioObjectPropertyElementMain},
                                  sizeof volume, &volume),
            0);
  ASSERT_FALSE(audio.writes().empty());
  audio.load(AudioSpec{});
  NowPlayingState song;
  song.title = "Left Over";
  NowPlaying::shared().set(song);
  management.setSeparateSpaces(false);
  management.setBridgeDelegate(nullptr);
  management.setAxMessagingTimeout(1);
  management.setLocalEventsSuppressionInterval(0);
  management.setEventStateCombining(false);
  const uint32_t windows[] = {7, 8};
  wsRequestNotificationsForWindows(3, windows, 2);

  testing::resetProcessState();

  EXPECT_FALSE(desktop.runningApplication(pid));
  EXPECT_FALSE(settings.dark());
  EXPECT_FALSE(settings.reduceMotion());
  EXPECT_FALSE(settings.defaultValue("leftOver"));
  EXPECT_EQ(audio.state().outputs.size(), AudioSpec::builtIn().outputs.size());
  EXPECT_EQ(audio.state().defaultOutput, AudioSpec::builtIn().defaultOutput);
  EXPECT_TRUE(audio.writes().empty());
  EXPECT_FALSE(NowPlaying::shared().snapshot());
  EXPECT_EQ(management.spaceManagementMode(), 1);
  EXPECT_FALSE(management.bridgeDelegateCleared());
  EXPECT_FALSE(management.axMessagingTimeout());
  EXPECT_FALSE(management.localEventsSuppressionInterval());
  EXPECT_FALSE(management.eventStateCombining());
  EXPECT_EQ(wsNotificationRequests().calls, 0u);
  EXPECT_TRUE(wsNotificationRequests().last.empty());

  heard.clear();
  desktop.launchApp(app);
  EXPECT_FALSE(heard.empty()) << "the subscription hears the fresh desktop";
  desktop.unsubscribe(token);
  testing::resetProcessState();
}

}  // namespace
}  // namespace velmora::platform
