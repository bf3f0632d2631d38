#pragma once
// The "media" module: the song item (the playing title, scrolling past its
// cap, with inline play/pause and next; hidden while nothing plays) and the
// output-volume item (a speaker symbol naming the device and its volume,
// whose hover card carries a slider). It owns the now-playing client and the
// output volume, forwards the transport commands and limits volume writes
// during a drag. Main loop only; every stored callback holds it weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cards/telemetry_cards.hpp"
#include "media/media_remote_client.hpp"
#include "media/media_state.hpp"
#include "media/output_volume.hpp"
#include "modules/placeholder_module.hpp"
#include "views/module_item_view.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

namespace MediaControlsSpec {
inline constexpr const char* buttonOrder[] = {"prev", "toggle", "next"};
inline constexpr double buttonHit = 32;
inline constexpr double buttonGap = 12;
inline constexpr int64_t volumeWriteThrottleMs = 100;
inline constexpr std::pair<int, int> volumeRange{0, 100};
inline constexpr double volumeSliderMinWidth = 72;
inline constexpr double toggleOptimismSettleS = 6.0;
}  // namespace MediaControlsSpec

// Volume writes during a drag: at most one per 100 ms; the latest value
// waits in `pending` for the drag's end.
struct VolumeWriteThrottle {
  std::optional<int64_t> lastWriteMs;
  std::optional<double> pending;
  // The value to write now, or none (kept as pending).
  std::optional<double> request(double value, int64_t nowMs);
  std::optional<double> flush(int64_t nowMs);
};

// The play state a toggle button shows after the user's click, until a poll
// confirms it.
struct PlaybackToggleOptimism {
  bool shown = false;
  bool isOptimistic = false;
  PlaybackToggleOptimism() = default;
  explicit PlaybackToggleOptimism(bool s) : shown(s) {}
  bool iconShowsPause() const { return shown; }
  void userToggled() {
    shown = !shown;
    isOptimistic = true;
  }
  void confirm(bool pollPlaying) {
    shown = pollPlaying;
    isOptimistic = false;
  }
};

// What the media control views drive.
class MediaControlsControlling {
 public:
  virtual ~MediaControlsControlling() = default;
  virtual bool canSendCommands() const = 0;
  virtual bool isPlaying() const = 0;
  std::function<void(std::optional<double>)> onVolumeChange;
  virtual void sendPrevious() = 0;
  virtual void sendTogglePlay() = 0;
  virtual void sendNext() = 0;
  virtual void setVolume(double fraction, bool dragEnded) = 0;
  virtual std::optional<double> readVolume() const = 0;
};

// Built on the module slot, which keeps the set's start and stop record.
class MediaModule : public PlaceholderModule,
                    public MediaControlsControlling,
                    public std::enable_shared_from_this<MediaModule> {
 public:
  struct Environment {
    RunLoop* loop = nullptr;                      // the main loop (default: the current one)
    platform::SimAudio* audio = nullptr;          // default: the desktop's devices
    std::shared_ptr<platform::MediaAdapter> adapter;  // default: the one beside the bundle, or none
    bool findAdapter = true;                      // false: none when `adapter` is not given
    std::function<void(MediaRemoteClient::Job)> inputQueue;  // default: the client's own worker
  };

  MediaModule() : MediaModule(Environment{}) {}
  explicit MediaModule(Environment env);
  ~MediaModule() override;

  void start() override;
  void stop() override;
  std::string statusLine() const override;

  std::shared_ptr<ModulePod> pod() const { return pod_; }
  const std::shared_ptr<ModulePod>& volumePod() const { return volumePod_; }
  const std::shared_ptr<ModuleItemView>& item() const { return item_; }
  const std::shared_ptr<ModuleItemView>& volumeItem() const { return volumeItem_; }
  const std::shared_ptr<MediaRemoteClient>& client() const { return client_; }
  const std::shared_ptr<OutputVolume>& output() const { return output_; }
  const VolumeWriteThrottle& volumeThrottle() const { return throttle_; }
  std::shared_ptr<VolumeHoverCardView> volumeHoverCard() const { return volumeCard_.lock(); }

  void configureSongCollection(bool on);
  void setOnActivate(std::function<void(ui::View&)> handler);

  const std::optional<MediaState>& state() const { return state_; }
  bool isPlaying() const override { return state_ && state_->playing; }
  bool canSendCommands() const override { return client_->available() && state_.has_value(); }
  bool frameworkAvailable() const { return client_->available(); }
  std::string barItemText() const { return state_ ? state_->title : std::string(); }
  std::string lastTitle() const;
  std::optional<std::pair<double, double>> progressEstimate() const;

  void sendPrevious() override;
  void sendTogglePlay() override;
  void sendNext() override;
  void setVolume(double fraction, bool dragEnded) override;
  std::optional<double> readVolume() const override { return output_->readVolume(); }
  std::string outputDeviceName() const { return output_->outputDeviceName(); }
  bool canSetVolume() const { return output_->canSetVolume(); }

  // The outcome of one line, or the absent state.
  void apply(std::optional<MediaState> next);
  void updateVolumeItem();
  // The volume item's hover: opens the volume card or asks for a dismissal.
  void hoverVolume(bool inside, ui::View& anchor);
  // "PASS …" when the controls' fixed values and rules hold, else "FAIL …".
  static std::string mediaControlsSelfTest();

  // Whether the client may run (the bar's showMedia setting).
  bool songCollection = true;
  std::function<void(bool)> onPlaybackChange;
  std::function<void()> onNowPlayingChange;

 private:
  MediaModule(std::shared_ptr<ModuleItemView> song, Environment env);
  void wire();
  void updateInlineControls();
  void updateSongAccessibility();
  void armVolume();
  void writeVolume(double fraction);
  std::string playWord() const;

  std::shared_ptr<ModuleItemView> item_, volumeItem_;
  std::shared_ptr<ModulePod> pod_, volumePod_;
  RunLoop* loop_;
  std::shared_ptr<MediaRemoteClient> client_;
  std::shared_ptr<OutputVolume> output_;
  bool running_ = false;
  bool wired_ = false;
  std::optional<MediaState> state_;
  std::weak_ptr<VolumeHoverCardView> volumeCard_;
  VolumeWriteThrottle throttle_;
};

}  // namespace velmora::bar
