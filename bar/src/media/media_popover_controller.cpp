#include "media/media_popover_controller.hpp"

#include <chrono>
#include <string>

#include "design/design_tokens.hpp"
#include "media/media_state.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/event.hpp"
#include "telemetry/readouts.hpp"
#include "views/module_item_view.hpp"

namespace velmora::bar {
namespace media_popover {

namespace M = DesignTokens::Media;
constexpr double kX0 = M::padding + M::artworkSize + M::gap;  // 92
constexpr double kInnerWidth = M::width - 2 * M::padding;     // 288
constexpr double kSliderWidth = kInnerWidth - M::volumeValueWidth - M::gap;  // 236
constexpr auto kRefreshInterval = std::chrono::seconds(1);

std::shared_ptr<ui::TextField> label() {
  auto l = ui::TextField::label("");
  l->setTextColor(ui::Color::labelColor());
  l->setFont(DesignTokens::textFont());
  return l;
}

std::shared_ptr<ui::Button> transportButton(const char* symbol, const char* accessibility,
                                            std::function<void()> action) {
  auto b = ui::make<ui::Button>();
  b->setBordered(false);
  b->setTitle("");
  b->setImage(ui::Image::symbol(symbol));
  b->setAccessibilityLabel(accessibility);
  b->setAction([action = std::move(action)](ui::Control&) { action(); });
  return b;
}

std::string percentText(double fraction) { return std::to_string(VolumeDisplay::percent(fraction)) + "%"; }

}  // namespace media_popover

// ---- the content ----

MediaPopoverViewController::MediaPopoverViewController(std::shared_ptr<MediaModule> media)
    : media_(std::move(media)) {}

const ui::ViewRef& MediaPopoverViewController::view() {
  if (!view_) loadView();
  return view_;
}

void MediaPopoverViewController::loadView() {
  namespace M = DesignTokens::Media;
  using media_popover::kInnerWidth;
  using media_popover::kX0;
  view_ = ui::make<ui::View>(ui::Rect{0, 0, M::width, M::height});

  artwork_ = ui::make<ui::ImageView>();
  artwork_->setImageScaling(ui::ImageScaling::proportionallyUpOrDown);
  titleLabel_ = media_popover::label();
  titleLabel_->setFont(ui::Font::system(M::titleSize, ui::weight::medium));
  titleLabel_->setLineBreakMode(ui::LineBreakMode::wordWrapping);
  titleLabel_->setMaximumNumberOfLines(3);
  artistLabel_ = media_popover::label();
  artistLabel_->setTextColor(ui::Color::secondaryLabelColor());
  artistLabel_->setLineBreakMode(ui::LineBreakMode::truncatingTail);
  progress_ = ui::make<ui::ProgressIndicator>();
  progress_->setIndeterminate(false);
  progress_->setRange(0, 1);
  elapsedLabel_ = media_popover::label();
  elapsedLabel_->setTextColor(ui::Color::secondaryLabelColor());
  elapsedLabel_->setFont(DesignTokens::numFont());
  outputLabel_ = media_popover::label();
  outputLabel_->setTextColor(ui::Color::secondaryLabelColor());
  outputLabel_->setLineBreakMode(ui::LineBreakMode::truncatingTail);
  volumeLabel_ = media_popover::label();
  unavailableLabel_ = media_popover::label();
  unavailableLabel_->setTextColor(ui::Color::secondaryLabelColor());
  unavailableLabel_->setLineBreakMode(ui::LineBreakMode::wordWrapping);

  std::weak_ptr<bool> alive = alive_;
  auto action = [alive, this](void (MediaPopoverViewController::*f)()) {
    return [alive, this, f] {
      if (alive.lock()) (this->*f)();
    };
  };
  previous_ = media_popover::transportButton("backward.end.fill", "이전 곡", action(&MediaPopoverViewController::previousTrack));
  toggle_ = media_popover::transportButton("play.fill", "재생 또는 일시정지",
                                           action(&MediaPopoverViewController::togglePlayback));
  next_ = media_popover::transportButton("forward.end.fill", "다음 곡", action(&MediaPopoverViewController::nextTrack));

  slider_ = ui::make<OutputVolumeSlider>();
  slider_->setRange(0, 1);
  slider_->setDoubleValue(0);
  slider_->setContinuous(true);
  slider_->setAccessibilityLabel("시스템 출력 볼륨");
  slider_->setAction([alive, this](ui::Control&) {
    if (alive.lock()) volumeChanged();
  });
  slider_->onDragEnd = [alive, this](double value) {
    if (alive.lock()) dragEnded(value);
  };

  const double top = M::height - M::padding - M::artworkSize;  // 176
  artwork_->setFrame({M::padding, top, M::artworkSize, M::artworkSize});
  titleLabel_->setFrame({kX0, top + M::row, M::width - kX0 - M::padding, M::artworkSize - M::row});
  artistLabel_->setFrame({kX0, top, M::width - kX0 - M::padding, M::row});
  progress_->setFrame({M::padding, M::progressY, kInnerWidth, M::progressHeight});
  elapsedLabel_->setFrame({M::padding, M::progressY - M::row, kInnerWidth, M::row});
  const double firstButton = (M::width - 3 * M::button - 2 * M::gap) / 2;
  int i = 0;
  for (const auto& b : {previous_, toggle_, next_})
    b->setFrame({i++ * (M::button + M::gap) + firstButton, M::controlsY, M::button, M::button});
  outputLabel_->setFrame({M::padding, M::volumeY + M::row + M::gap, kInnerWidth, M::row});
  slider_->setFrame({M::padding, M::volumeY, media_popover::kSliderWidth, M::row});
  volumeLabel_->setFrame({slider_->frame().maxX() + M::gap, M::volumeY, M::volumeValueWidth, M::row});
  unavailableLabel_->setFrame({M::padding, M::padding, kInnerWidth, 2 * M::row});

  for (const ui::ViewRef& v : std::vector<ui::ViewRef>{artwork_, titleLabel_, artistLabel_, progress_, elapsedLabel_,
                                                        previous_, toggle_, next_, outputLabel_, slider_, volumeLabel_,
                                                        unavailableLabel_})
    view_->addSubview(v);
}

void MediaPopoverViewController::refresh() {
  view();
  const std::optional<MediaState>& state = media_->state();
  titleLabel_->setStringValue(state ? state->title : kNothingPlayingTitle);
  titleLabel_->setToolTip(state ? state->title : std::string());
  artistLabel_->setStringValue(state ? state->artist : std::string());

  // Decoded only when the bytes change (or nothing is shown yet); the
  // refresh runs every second, so unchanged bytes are compared, not copied.
  const std::optional<std::string> none;
  const std::optional<std::string>& bytes = state ? state->artwork : none;
  if (!(bytes == lastArtwork_ && artwork_->image())) {
    lastArtwork_ = bytes;
    std::shared_ptr<ui::Image> image;
    if (lastArtwork_)
      image = ui::Image::fromData(std::span(reinterpret_cast<const uint8_t*>(lastArtwork_->data()), lastArtwork_->size()));
    artwork_->setImage(image ? image : ui::Image::symbol("music.note"));
  }

  if (auto p = media_->progressEstimate()) {
    progress_->setHidden(false);
    elapsedLabel_->setHidden(false);
    progress_->setDoubleValue(p->first / p->second);
    elapsedLabel_->setStringValue(MediaTime::label(p->first) + " / " + MediaTime::label(p->second));
  } else {
    progress_->setHidden(true);
    elapsedLabel_->setHidden(true);
  }

  toggle_->setImage(ui::Image::symbol(media_->isPlaying() ? "pause.fill" : "play.fill"));
  const bool commands = media_->canSendCommands();
  for (const auto& b : {previous_, toggle_, next_}) b->setEnabled(commands);

  const std::string output = std::string("시스템 출력 · ") + media_->outputDeviceName();
  outputLabel_->setStringValue(output);
  outputLabel_->setToolTip(output);

  const std::optional<double> v = media_->readVolume();
  const bool adjustable = v && media_->canSetVolume();
  slider_->setHidden(!adjustable);
  volumeLabel_->setHidden(!adjustable);
  unavailableLabel_->setHidden(adjustable);
  unavailableLabel_->setStringValue(kDeviceSetsVolumeNote);
  if (v && !adjustingVolume_) {
    slider_->setDoubleValue(*v);
    volumeLabel_->setStringValue(media_popover::percentText(*v));
  }
}

void MediaPopoverViewController::volumeChanged() {
  adjustingVolume_ = true;
  const double value = slider_->doubleValue();
  volumeLabel_->setStringValue(media_popover::percentText(value));
  media_->setVolume(value, false);
  // A press or a drag: the gesture goes on.
  const auto& event = ui::Application::shared().currentEvent();
  if (event && (event->type == ui::eventtype::leftMouseDragged || event->type == ui::eventtype::leftMouseDown))
    return;
  media_->setVolume(value, true);
  adjustingVolume_ = false;
}

void MediaPopoverViewController::dragEnded(double value) {
  media_->setVolume(value, true);
  adjustingVolume_ = false;
  refresh();
}

// ---- the popover ----

MediaPopoverController::MediaPopoverController(std::shared_ptr<MediaModule> media)
    : media_(std::move(media)),
      popover_(ui::Popover::make()),
      content_(std::make_unique<MediaPopoverViewController>(media_)) {
  popover_->setBehavior(ui::PopoverBehavior::transient);
  popover_->setAnimates(false);
  popover_->setContentSize({DesignTokens::Media::width, DesignTokens::Media::height});
  popover_->setContentView(content_->view());
  std::weak_ptr<bool> alive = alive_;
  popover_->setOnClose([alive, this](ui::Popover&) {
    if (!alive.lock()) return;
    const auto& event = ui::Application::shared().currentEvent();
    if (event && event->type == ui::eventtype::leftMouseDown)
      closedByPress_ = event->timestamp;
    else
      closedByPress_.reset();
  });
  // The module keeps one volume handler: this replaces the one before.
  media_->onVolumeChange = [alive, this](std::optional<double>) {
    if (alive.lock()) refresh();
  };
}

MediaPopoverController::~MediaPopoverController() {
  stopTimer();
  popover_->close();
}

void MediaPopoverController::toggle(ui::View& from) {
  if (isShown()) return close();
  // The press of this very click on the item closed the popover (a press
  // outside a transient popover closes it before the item sees it). Only a
  // click's release can be that click: a press released outside the item
  // leaves its time behind, and a key or an accessibility press after it
  // opens the popover.
  const auto* item = dynamic_cast<const ModuleItemView*>(&from);
  const auto& event = ui::Application::shared().currentEvent();
  const bool release = event && event->type == ui::eventtype::leftMouseUp;
  const bool closedByThisClick =
      release && closedByPress_ && item && item->lastPressTimestamp() == closedByPress_;
  closedByPress_.reset();
  if (closedByThisClick) return stopTimer();
  content_->refresh();
  popover_->show(from.bounds(), from, ui::RectEdge::minY);
  stopTimer();
  timerLoop_ = &ui::Application::shared().mainLoop();
  std::weak_ptr<bool> alive = alive_;
  RunLoop* loop = timerLoop_;
  auto tick = std::make_shared<RunLoop::TimerId>(0);
  *tick = loop->add_timer(media_popover::kRefreshInterval, media_popover::kRefreshInterval, [alive, this, loop, tick] {
    if (alive.lock() && isShown()) return content_->refresh();
    // Closed by a click outside, or the controller is gone.
    loop->cancel_timer(*tick);
    if (alive.lock() && timer_ == *tick) timer_.reset();
  });
  timer_ = *tick;
}

void MediaPopoverController::refresh() {
  if (isShown()) content_->refresh();
}

void MediaPopoverController::close() {
  popover_->close();
  stopTimer();
}

void MediaPopoverController::stopTimer() {
  if (timer_ && timerLoop_) timerLoop_->cancel_timer(*timer_);
  timer_.reset();
}

}  // namespace velmora::bar
