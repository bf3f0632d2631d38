#include "stub_runtime.hpp"

#include "platform/ui/window.hpp"
#include "scene_log.hpp"
#include "velmora/number_text.hpp"

namespace velmora::scenehost {

std::string description(SceneHostError error) {
  switch (error) {
    case SceneHostError::contentViewMissing:
      return "창 contentView가 없어 런타임을 붙일 수 없다";
  }
  return {};
}

std::string cursorNumberText(double value) {
  std::string text = number_text::shortest(value, number_text::FloatStyle::kDebug);
  // The exponent keeps two digits at least, as in 1e-05.
  size_t e = text.find('e');
  if (e != std::string::npos) {
    size_t digits = e + 1;
    if (digits < text.size() && (text[digits] == '-' || text[digits] == '+')) ++digits;
    if (text.size() - digits == 1) text.insert(digits, "0");
  }
  return text;
}

// The toolkit draws in sRGB only; the generic RGB components are taken as they stand.
StubRuntime::StubRuntime()
    : playColor_(ui::Color::srgb(0.05, 0.45, 0.45, 1)), pausedColor_(ui::Color::srgb(0.45, 0.05, 0.4, 1)) {}

std::expected<void, SceneHostError> StubRuntime::start(ui::Window& window) {
  const ui::ViewRef& content = window.contentView();
  if (!content) return std::unexpected(SceneHostError::contentViewMissing);
  content->setWantsLayer(true);
  auto layer = ui::Layer::make();
  const ui::Rect frame = window.frame();
  layer->setFrame({0, 0, frame.width, frame.height});
  layer->setAutoresizingMask(kLayerAutoresizingMask);
  layer->setBackgroundColor(playColor_);
  content->layer()->addSublayer(layer);
  layer_ = std::move(layer);
  logLine("SCENEHOST stub start color=play");
  return {};
}

void StubRuntime::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (layer_) layer_->setBackgroundColor(paused ? pausedColor_ : playColor_);
  logLine(std::string("SCENEHOST stub paused=") + (paused ? "true color=paused" : "false color=play"));
}

void StubRuntime::injectCursor(double x, double y) {
  logLine("SCENEHOST cursor x=" + cursorNumberText(x) + " y=" + cursorNumberText(y));
}

void StubRuntime::stop() {
  if (!layer_) return;
  layer_->removeFromSuperlayer();
  layer_.reset();
}

}  // namespace velmora::scenehost
