#pragma once
// The card row of transport controls: previous, play/pause and next buttons
// and an output-volume slider, bound to a MediaControlsControlling (the
// media module, or the self-test's fake). A click on play/pause flips its
// icon at once and keeps it so for 6 s whatever the polls say; the slider
// reports every press and drag and, once, the release. The accent fill is
// shared with the notch card's progress bar.
//
//   auto row = ui::make<MediaControlsView>(module);
//   row->syncEnabledState();
//   row->refresh(module->isPlaying());   // every media refresh of the card
//
// Main thread only; the closures handed out hold the views weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/media_module.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/view.hpp"
#include "velmora/clock.hpp"
#include "views/pod_view.hpp"

namespace velmora::bar {

// The accent bar of a progress or volume track: one sublayer over the bounds.
class NotchHoverCardProgressFill : public ui::View {
 public:
  NotchHoverCardProgressFill();
  const ui::LayerRef& fillLayer() const { return fillLayer_; }
  void refreshTokens();
  void layout() override;
  void viewDidChangeEffectiveAppearance() override;

 private:
  ui::LayerRef fillLayer_;
};

class MediaControlButton : public ui::View {
 public:
  MediaControlButton(const std::string& symbol, bool emphasized, const std::string& label);

  const std::shared_ptr<ui::ImageView>& icon() const { return icon_; }
  bool emphasized() const { return emphasized_; }
  bool isEnabled() const { return enabled_; }
  bool hovering() const { return hovering_; }
  void setEnabled(bool on);
  // The icon without an accessibility description.
  void setSymbol(const std::string& symbol);
  std::function<void()> onActivate;

  void setFrame(ui::Rect frame) override;
  ui::Size intrinsicContentSize() const override;
  void layout() override;
  void updateTrackingAreas() override;
  void mouseEntered(const ui::Event& e) override;
  void mouseExited(const ui::Event& e) override;
  void mouseDown(const ui::Event& e) override;
  void mouseUp(const ui::Event& e) override;
  void mouseDragged(const ui::Event&) override {}

 private:
  void applyStyle();

  std::shared_ptr<ui::ImageView> icon_;
  bool emphasized_;
  bool enabled_ = true;
  bool hovering_ = false;
  bool mouseDownInside_ = false;
};

class MediaVolumeSlider : public ui::View {
 public:
  MediaVolumeSlider();

  const ui::ViewRef& track() const { return track_; }
  const std::shared_ptr<NotchHoverCardProgressFill>& fill() const { return fill_; }
  const ui::ViewRef& knob() const { return knob_; }
  const std::shared_ptr<ui::TextField>& valueLabel() const { return valueLabel_; }
  double fraction() const { return fraction_; }
  const std::string& valueText() const { return valueLabel_->stringValue(); }
  bool isDragging() const { return isDragging_; }

  // Clamped to 0…1; the label shows the whole percent. `animated` changes nothing.
  void setValue(double value, bool animated = false);
  void refreshTokens();
  // (fraction, drag ended)
  std::function<void(double, bool)> onValueChange;

  void layout() override;
  void mouseDown(const ui::Event& e) override;
  void mouseDragged(const ui::Event& e) override;
  void mouseUp(const ui::Event& e) override;

 private:
  double fractionAt(const ui::Event& e) const;
  void placeParts();

  ui::ViewRef track_;
  std::shared_ptr<NotchHoverCardProgressFill> fill_;
  ui::ViewRef knob_;
  std::shared_ptr<ui::TextField> valueLabel_;
  double fraction_ = 0;
  bool isDragging_ = false;
};

class MediaControlsView : public PodView {
 public:
  // Optimism is timed on `clock` (the system's unless given).
  explicit MediaControlsView(std::shared_ptr<MediaControlsControlling> controller,
                             Clock& clock = system_clock());

  const std::shared_ptr<MediaControlsControlling>& controller() const { return controller_; }
  const std::shared_ptr<MediaControlButton>& prevButton() const { return prevButton_; }
  const std::shared_ptr<MediaControlButton>& toggleButton() const { return toggleButton_; }
  const std::shared_ptr<MediaControlButton>& nextButton() const { return nextButton_; }
  const std::shared_ptr<MediaVolumeSlider>& slider() const { return slider_; }
  const std::optional<PlaybackToggleOptimism>& optimism() const { return optimism_; }
  // The play/pause symbol shown now.
  std::string toggleSymbol() const;

  // The polled playing state; ignored for 6 s after a click.
  void refresh(bool playing);
  void syncEnabledState();
  std::vector<std::string> buttonLabels() const;
  bool hasVolumeSlider() const { return slider_->superview() == this; }

  double fittingWidth() const override;
  ui::Size intrinsicContentSize() const override;
  void layout() override;

 private:
  void togglePressed();
  void syncIcon();

  std::shared_ptr<MediaControlsControlling> controller_;
  Clock& clock_;
  std::shared_ptr<MediaControlButton> prevButton_, toggleButton_, nextButton_;
  std::shared_ptr<MediaVolumeSlider> slider_;
  std::optional<PlaybackToggleOptimism> optimism_;
  std::optional<double> optimismDate_;  // monotonic seconds; none: the distant past
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::bar
