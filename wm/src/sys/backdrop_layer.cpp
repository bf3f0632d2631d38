#include "sys/backdrop_layer.hpp"

namespace quarn_wm::sys::backdrop_layer {

namespace {
constexpr const char* kBlurFilter = "gaussianBlur";
constexpr const char* kInputRadius = "inputRadius";
constexpr const char* kInputNormalizeEdges = "inputNormalizeEdges";
constexpr double kScale = 0.25;
constexpr double kBleedAmount = 5.0;
}  // namespace

std::shared_ptr<velmora::ui::BackdropLayer> backdrop_blur(double radius) {
  auto filter = velmora::ui::Filter::filterWithType(kBlurFilter);
  if (!filter) return nullptr;
  filter->setValue(kInputRadius, radius);
  filter->setValue(kInputNormalizeEdges, true);
  auto layer = velmora::ui::BackdropLayer::make();
  layer->setFilters({filter});
  layer->setScale(kScale);
  layer->setBleedAmount(kBleedAmount);
  layer->setWindowServerAware(true);
  return layer;
}

}  // namespace quarn_wm::sys::backdrop_layer
