#pragma once
// The media module's popover: under the clicked song or volume item, the
// song's artwork, title and artist, its progress, previous, play/pause and
// next, the output device and its volume slider (or a note for a device
// whose volume is set on the device). A second click on an item, or a click
// anywhere outside, closes it. While shown it is refreshed every second,
// on every now-playing change and on every volume change; a refresh leaves
// the slider alone while the user moves it. The artwork is decoded only
// when its bytes change.
//
//   MediaPopoverController popover(module);
//   module->setOnActivate([&](ui::View& item) { popover.toggle(item); });
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cards/telemetry_cards.hpp"
#include "modules/media_module.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/view.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::bar {

inline constexpr const char* kNothingPlayingTitle = "재생 중인 곡 없음";
inline constexpr const char* kDeviceSetsVolumeNote = "이 출력 장치는 기기에서 볼륨을 조절하세요.";

// A slider that says when the mouse press it tracked is released: the
// volume card's drag-end slider.
class OutputVolumeSlider : public DragEndSlider {};

class MediaPopoverViewController {
 public:
  explicit MediaPopoverViewController(std::shared_ptr<MediaModule> media);

  // The content, built on first use.
  const ui::ViewRef& view();
  bool isViewLoaded() const { return bool(view_); }
  void refresh();

  // The actions.
  void previousTrack() { media_->sendPrevious(); }
  void togglePlayback() { media_->sendTogglePlay(); }
  void nextTrack() { media_->sendNext(); }
  void volumeChanged();

  const std::shared_ptr<ui::ImageView>& artwork() const { return artwork_; }
  const std::shared_ptr<ui::TextField>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ui::TextField>& artistLabel() const { return artistLabel_; }
  const std::shared_ptr<ui::ProgressIndicator>& progress() const { return progress_; }
  const std::shared_ptr<ui::TextField>& elapsedLabel() const { return elapsedLabel_; }
  const std::shared_ptr<ui::TextField>& outputLabel() const { return outputLabel_; }
  const std::shared_ptr<ui::TextField>& volumeLabel() const { return volumeLabel_; }
  const std::shared_ptr<ui::TextField>& unavailableLabel() const { return unavailableLabel_; }
  const std::shared_ptr<OutputVolumeSlider>& slider() const { return slider_; }
  const std::shared_ptr<ui::Button>& previous() const { return previous_; }
  const std::shared_ptr<ui::Button>& toggle() const { return toggle_; }
  const std::shared_ptr<ui::Button>& next() const { return next_; }
  bool adjustingVolume() const { return adjustingVolume_; }

 private:
  void loadView();
  void dragEnded(double value);

  std::shared_ptr<MediaModule> media_;
  ui::ViewRef view_;
  std::shared_ptr<ui::ImageView> artwork_;
  std::shared_ptr<ui::TextField> titleLabel_, artistLabel_;
  std::shared_ptr<ui::ProgressIndicator> progress_;
  std::shared_ptr<ui::TextField> elapsedLabel_, outputLabel_, volumeLabel_, unavailableLabel_;
  std::shared_ptr<OutputVolumeSlider> slider_;
  std::shared_ptr<ui::Button> previous_, toggle_, next_;
  std::optional<std::string> lastArtwork_;
  bool adjustingVolume_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class MediaPopoverController {
 public:
  explicit MediaPopoverController(std::shared_ptr<MediaModule> media);
  ~MediaPopoverController();
  MediaPopoverController(const MediaPopoverController&) = delete;
  MediaPopoverController& operator=(const MediaPopoverController&) = delete;

  // Closes it when shown; otherwise refreshes the content, shows it under
  // `from` and starts the one-second refresh. A click on the item while the
  // popover is shown closes it for good: its press already closed the
  // transient popover, so its release does not show it again.
  void toggle(ui::View& from);
  // Only while shown.
  void refresh();
  void close();

  bool isShown() const { return popover_->isShown(); }
  bool hasTimer() const { return timer_.has_value(); }
  const std::shared_ptr<ui::Popover>& popover() const { return popover_; }
  MediaPopoverViewController& content() { return *content_; }

 private:
  void stopTimer();

  std::shared_ptr<MediaModule> media_;
  std::shared_ptr<ui::Popover> popover_;
  std::unique_ptr<MediaPopoverViewController> content_;
  RunLoop* timerLoop_ = nullptr;
  std::optional<RunLoop::TimerId> timer_;
  // The timestamp of the left press that last closed the popover from outside.
  std::optional<double> closedByPress_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::bar
