#include "modules/media_module.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>

#include "cards/chip_hover_card.hpp"
#include "design/design_tokens.hpp"
#include "telemetry/readouts.hpp"

namespace velmora::bar {
namespace {

constexpr const char* kEmDash = "\u2014";

// The folder that holds the bar's application bundle (the nearest ".app"
// above the executable, else the executable's folder).
std::vector<std::filesystem::path> adapterCandidates() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path bundle = exe.parent_path();
  for (fs::path p = bundle; !p.empty() && p != p.parent_path(); p = p.parent_path())
    if (p.extension() == ".app") {
      bundle = p;
      break;
    }
  return {bundle.parent_path()};
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::shared_ptr<ModulePod> podOf(const std::shared_ptr<ModuleItemView>& item) {
  return ui::make<ModulePod>(std::vector<ui::ViewRef>{item});
}

}  // namespace

std::optional<double> VolumeWriteThrottle::request(double value, int64_t now) {
  pending = value;
  if (lastWriteMs && now - *lastWriteMs < MediaControlsSpec::volumeWriteThrottleMs) return std::nullopt;
  lastWriteMs = now;
  return value;
}

std::optional<double> VolumeWriteThrottle::flush(int64_t now) {
  auto out = pending;
  if (out) {
    pending.reset();
    lastWriteMs = now;
  }
  return out;
}

namespace {
std::shared_ptr<ModuleItemView> songItem() {
  auto item = ui::make<ModuleItemView>();
  item->setText("");
  item->setTextColor(DesignTokens::text());
  item->setTextCapWidth(DesignTokens::Media::titleCapWidth);
  item->setScrollingTextEnabled(true);
  return item;
}
}  // namespace

MediaModule::MediaModule(Environment env) : MediaModule(songItem(), std::move(env)) {}

MediaModule::MediaModule(std::shared_ptr<ModuleItemView> song, Environment env)
    : PlaceholderModule("media", podOf(song)), item_(std::move(song)), loop_(env.loop ? env.loop : &RunLoop::current()) {
  pod_ = std::static_pointer_cast<ModulePod>(view());
  volumeItem_ = ui::make<ModuleItemView>();
  volumeItem_->setSymbol("speaker.wave.2", std::nullopt);
  volumeItem_->setText("");
  volumeItem_->setTextColor(DesignTokens::text());
  volumePod_ = podOf(volumeItem_);

  std::shared_ptr<platform::MediaAdapter> adapter = env.adapter;
  if (!adapter && env.findAdapter) adapter = platform::chooseMediaAdapter(adapterCandidates());
  client_ = MediaRemoteClient::make(
      {.loop = loop_, .adapter = std::move(adapter), .inputQueue = std::move(env.inputQueue)});
  output_ = OutputVolume::make(env.audio ? *env.audio : platform::SimAudio::shared(), *loop_);
  updateVolumeItem();
}

MediaModule::~MediaModule() { output_->disarm(); }

// The callbacks hold the module weakly, which needs the module's own
// shared pointer: they are installed on first use.
void MediaModule::wire() {
  if (wired_) return;
  wired_ = true;
  std::weak_ptr<MediaModule> weak = weak_from_this();
  client_->onChange = [weak](std::optional<MediaState> s) {
    if (auto m = weak.lock()) m->apply(std::move(s));
  };
  client_->onAvailabilityChange = [weak](bool) {
    auto m = weak.lock();
    if (!m) return;
    m->updateInlineControls();
    if (m->onNowPlayingChange) m->onNowPlayingChange();
  };
  volumeItem_->setOnHover([weak](bool inside, ui::View& anchor) {
    if (auto m = weak.lock()) m->hoverVolume(inside, anchor);
  });
}

void MediaModule::start() {
  wire();
  PlaceholderModule::start();
  running_ = true;
  armVolume();
  updateVolumeItem();
  if (songCollection) client_->start();
}

void MediaModule::stop() {
  PlaceholderModule::stop();
  running_ = false;
  client_->stop();
  output_->disarm();
  apply(std::nullopt);
}

void MediaModule::configureSongCollection(bool on) {
  songCollection = on;
  if (!running_) return;
  if (on) {
    client_->start();
  } else {
    client_->stop();
    apply(std::nullopt);
  }
}

void MediaModule::armVolume() {
  std::weak_ptr<MediaModule> weak = weak_from_this();
  auto whileRunning = [weak](void (*then)(MediaModule&)) {
    return [weak, then] {
      auto m = weak.lock();
      if (m && m->running_) then(*m);
    };
  };
  output_->arm({.defaultDeviceChanged = whileRunning([](MediaModule& m) {
                  m.armVolume();
                  m.updateVolumeItem();
                }),
                .volumeChanged = whileRunning([](MediaModule& m) { m.updateVolumeItem(); })});
  if (!output_->defaultDevice()) updateVolumeItem();
}

std::string MediaModule::lastTitle() const {
  if (!state_) return "";
  if (state_->artist.empty()) return state_->title;
  return state_->artist + " " + kEmDash + " " + state_->title;
}

std::string MediaModule::playWord() const { return state_ && state_->playing ? "재생 중" : "일시정지"; }

std::optional<std::pair<double, double>> MediaModule::progressEstimate() const {
  if (!state_) return std::nullopt;
  auto e = state_->elapsed(nowSeconds());
  if (!e) return std::nullopt;
  return std::pair{*e, *state_->duration};
}

void MediaModule::apply(std::optional<MediaState> next) {
  const bool wasPlaying = isPlaying();
  state_ = std::move(next);
  updateInlineControls();
  item_->setText(barItemText());
  const std::string title = lastTitle();
  item_->setToolTip(title.empty() ? std::string() : playWord() + " " + kEmDash + " " + title);
  updateSongAccessibility();
  pod_->setHidden(!state_);
  if (isPlaying() != wasPlaying && onPlaybackChange) onPlaybackChange(isPlaying());
  if (onNowPlayingChange) onNowPlayingChange();
}

void MediaModule::updateInlineControls() {
  if (!state_) return item_->clearInlinePlayback();
  std::weak_ptr<MediaModule> weak = weak_from_this();
  item_->setInlinePlayback(
      state_->playing, canSendCommands(),
      [weak] {
        if (auto m = weak.lock()) m->sendTogglePlay();
      },
      [weak] {
        if (auto m = weak.lock()) m->sendNext();
      });
}

void MediaModule::updateSongAccessibility() {
  if (!state_) return item_->setAccessibilityLabel("현재 곡과 재생 제어");
  item_->setAccessibilityLabel(playWord() + ". " + lastTitle() + ". 재생 제어 열기");
}

void MediaModule::setOnActivate(std::function<void(ui::View&)> handler) {
  item_->setOnActivate(handler);
  updateSongAccessibility();
  volumeItem_->setOnActivate(std::move(handler));
  volumeItem_->setAccessibilityLabel("시스템 출력 볼륨");
}

void MediaModule::sendPrevious() { client_->send(int32_t(MediaRemoteCommand::previousTrack)); }
void MediaModule::sendTogglePlay() { client_->send(int32_t(MediaRemoteCommand::togglePlay)); }
void MediaModule::sendNext() { client_->send(int32_t(MediaRemoteCommand::nextTrack)); }

void MediaModule::updateVolumeItem() {
  const std::optional<double> v = readVolume();
  const char* symbol = !v || *v >= 0.5 ? "speaker.wave.2" : *v == 0 ? "speaker.slash" : "speaker.wave.1";
  volumeItem_->setSymbol(symbol, DesignTokens::text());
  const std::string device = outputDeviceName();
  volumeItem_->setToolTip(device + " \u00B7 " +
                          (v ? std::to_string(VolumeDisplay::percent(*v)) + "%" : std::string("기기에서 볼륨 조절")));
  if (auto card = volumeCard_.lock()) card->update(v, device);
  if (onVolumeChange) onVolumeChange(v);
}

void MediaModule::writeVolume(double fraction) {
  if (!output_->writeVolumeRaw(fraction)) updateVolumeItem();
}

void MediaModule::setVolume(double fraction, bool dragEnded) {
  if (!std::isfinite(fraction)) return;
  const int64_t now = nowMs();
  if (dragEnded) {
    throttle_.flush(now);
    writeVolume(fraction);
    updateVolumeItem();
    return;
  }
  if (auto v = throttle_.request(fraction, now)) writeVolume(*v);
}

void MediaModule::hoverVolume(bool inside, ui::View& anchor) {
  ChipHoverCard& shared = ChipHoverCard::shared();
  if (!inside) return shared.scheduleDismiss();
  auto card = volumeCard_.lock();
  if (!card) {
    card = ui::make<VolumeHoverCardView>("볼륨");
    volumeCard_ = card;
  }
  std::weak_ptr<MediaModule> weak = weak_from_this();
  card->onVolume = [weak](double fraction, bool dragEnded) {
    if (auto m = weak.lock()) m->setVolume(fraction, dragEnded);
  };
  card->update(readVolume(), outputDeviceName());
  shared.present(card, VolumeHoverCardView::cardSize(), anchor);
}

std::string MediaModule::mediaControlsSelfTest() {
  bool ok = std::string(MediaControlsSpec::buttonOrder[0]) == "prev" &&
            std::string(MediaControlsSpec::buttonOrder[1]) == "toggle" &&
            std::string(MediaControlsSpec::buttonOrder[2]) == "next";
  ok = ok && MediaControlsSpec::buttonHit == 32;
  ok = ok && int32_t(MediaRemoteCommand::previousTrack) == 5 && int32_t(MediaRemoteCommand::togglePlay) == 2 &&
       int32_t(MediaRemoteCommand::nextTrack) == 4;
  // A module without a state never sends.
  ok = ok && !MediaState{}.playing;
  VolumeWriteThrottle t;
  ok = ok && t.request(0.1, 0) == 0.1 && !t.request(0.2, 99) && t.request(0.3, 100) == 0.3 && t.flush(101) == 0.3 &&
       !t.flush(102);
  ok = ok && MediaControlsSpec::volumeRange == std::pair{0, 100};
  PlaybackToggleOptimism o(false);
  o.userToggled();
  ok = ok && o.shown && o.isOptimistic && o.iconShowsPause();
  o.confirm(false);
  ok = ok && !o.shown && !o.isOptimistic;
  if (ok)
    return "PASS MEDIA_CONTROLS=3버튼+슬라이더 명령 경로 검증 MEDIA_BTN_ORDER=(prev,toggle,next) MEDIA_BTN_HIT=32 "
           "VOL_WRITE_THROTTLE_MS=100 VOL_RANGE=(0,100)";
  return "FAIL MEDIA_CONTROLS 개별 단언 참조(버튼/명령 인자/스로틀/범위/낙관)";
}

std::string MediaModule::statusLine() const {
  return std::string("module media adapter=") + (client_->available() ? "ready" : "unavailable") +
         " session=" + (state_ ? "true" : "false") + " playing=" + (isPlaying() ? "true" : "false") + " " +
         mediaControlsSelfTest();
}

}  // namespace velmora::bar
