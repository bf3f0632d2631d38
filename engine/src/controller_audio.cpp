// The audio spectrum for web pages: when the tap runs, and which pages get it.
#include <cmath>

#include "velmora/number_text.hpp"
#include "wallpaper_controller.hpp"
#include "web_page_api.hpp"

namespace velmora::engine {

namespace {

inline constexpr const char* kAudioTapUnavailable =
    "Velmora: audio visualizer tap unavailable (permission denied or audio device error)\n";

// A value for the pages: 0 below or at 0, else rounded to four decimals in
// single precision and written as the shortest text of that single value.
void appendSpectrumValue(std::string& out, float v) {
  if (!(v > 0)) {
    out += '0';
    return;
  }
  const float rounded = std::round(std::min(v, 1.0f) * 10000.0f) / 10000.0f;
  std::string text = number_text::shortest(rounded);
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  out += text;
}

std::string silentSpectrum() {
  std::string out = "[";
  for (int i = 0; i < AudioSpectrumAnalyzer::totalBins; ++i) out += i ? ",0" : "0";
  return out + "]";
}

}  // namespace

void WallpaperController::syncAudioTapState() {
  const bool suppressed = !currentContract_ || !currentContract_->audioVisualizer ||
                          (lastDirective_ && !lastDirective_->shouldPlay);
  bool wanted = false;
  for (const ScreenSlot& slot : slots_)
    wanted = wanted || (slot.kind == SlotKind::web && slot.audioListenerRegistered && slot.webView &&
                        !webSnapshots_.count(slot.webView.get()));
  if (!wanted || suppressed) {
    stopAudioTap();
    return;
  }
  if (!platform::kProcessTapsAvailable) return;
  if (audioTapBox_ && audioTapBox_->isRunning()) return;
  std::weak_ptr<bool> alive = alive_;
  auto tap = SystemAudioTap::make({.taps = options_.audioTaps, .mainLoop = &loop_, .clock = &loop_.clock(), .err = output_.err},
                                  [this, alive](const AudioSpectrumAnalyzer::Spectrum& values) {
                                    if (auto a = alive.lock(); a && *a) dispatchAudioSpectrum(values);
                                  });
  if (tap->start()) {
    audioTapBox_ = std::move(tap);
    audioTapErrorLogged_ = false;
    return;
  }
  audioTapBox_.reset();
  if (!audioTapErrorLogged_) {
    audioTapErrorLogged_ = true;
    if (output_.err) output_.err(kAudioTapUnavailable);
  }
}

void WallpaperController::stopAudioTap() {
  if (!audioTapBox_) return;
  auto tap = std::move(audioTapBox_);
  audioTapBox_.reset();
  tap->stop();
  const std::string silence = page_expression::spectrum(silentSpectrum());
  for (ScreenSlot& slot : slots_)
    if (slot.kind == SlotKind::web && slot.audioListenerRegistered && slot.webView &&
        loadedWebViews_.count(slot.webView.get()))
      slot.webView->evaluateJavaScript(silence);
}

void WallpaperController::dispatchAudioSpectrum(const AudioSpectrumAnalyzer::Spectrum& values) {
  if (!currentContract_ || !currentContract_->audioVisualizer) return;
  std::string array = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) array += ',';
    appendSpectrumValue(array, values[i]);
  }
  array += ']';
  const std::string expression = page_expression::spectrum(array);
  for (ScreenSlot& slot : slots_)
    if (slot.kind == SlotKind::web && slot.audioListenerRegistered && slot.webView &&
        loadedWebViews_.count(slot.webView.get()) && !webSnapshots_.count(slot.webView.get()))
      slot.webView->evaluateJavaScript(expression);
}

}  // namespace velmora::engine
