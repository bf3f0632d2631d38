#pragma once
// The placeholder runtime: one colour while playing, another while paused,
// and a log of what it is told. It needs nothing from the package.
#include <string>

#include "platform/ui/color.hpp"
#include "platform/ui/layer.hpp"
#include "scene_runtime.hpp"

namespace velmora::scenehost {

// The pointer value as the cursor line writes it: shortest round-trip digits,
// at least one after the point, exponent form below 0.0001 ("1e-05").
std::string cursorNumberText(double value);

class StubRuntime : public SceneRuntime {
 public:
  // The layer follows its parent in width (2) and height (16): 18.
  static constexpr unsigned kLayerAutoresizingMask = ui::autoresizing::widthSizable | ui::autoresizing::heightSizable;

  StubRuntime();
  std::expected<void, SceneHostError> start(ui::Window& window) override;
  void setPaused(bool paused) override;
  void injectCursor(double x, double y) override;
  void stop() override;

  const ui::LayerRef& layer() const { return layer_; }
  bool paused() const { return paused_; }
  const ui::Color& playColor() const { return playColor_; }
  const ui::Color& pausedColor() const { return pausedColor_; }

 private:
  ui::LayerRef layer_;
  bool paused_ = false;
  const ui::Color playColor_;
  const ui::Color pausedColor_;
};

}  // namespace velmora::scenehost
