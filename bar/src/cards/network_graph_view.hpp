#pragma once
// The network card's larger graph: the line of recent rates over a light
// area in the same colour. Its layers are flipped, so the area closes along
// the bottom edge.
#include <memory>
#include <vector>

#include "platform/ui/color.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/view.hpp"

namespace velmora::bar {

class NetworkGraphView : public ui::View {
 public:
  NetworkGraphView();
  // Normalised points (0...1) and the colour of line and area.
  void setPoints(std::vector<double> points, ui::Color tint);
  const std::vector<double>& points() const { return points_; }
  const ui::Color& tint() const { return tint_; }
  const std::shared_ptr<ui::ShapeLayer>& lineLayer() const { return lineLayer_; }
  const std::shared_ptr<ui::ShapeLayer>& fillLayer() const { return fillLayer_; }
  void layout() override;

 private:
  void refreshPaths();
  std::shared_ptr<ui::ShapeLayer> lineLayer_, fillLayer_;
  std::vector<double> points_;
  ui::Color tint_;
};

}  // namespace velmora::bar
