#include "cards/network_graph_view.hpp"

#include <algorithm>

#include "cards/sparkline_view.hpp"
#include "design/design_tokens.hpp"

namespace velmora::bar {

NetworkGraphView::NetworkGraphView()
    : lineLayer_(ui::ShapeLayer::make()), fillLayer_(ui::ShapeLayer::make()), tint_(DesignTokens::text()) {
  setWantsLayer(true);
  ui::ScopedTransaction tx(true);
  lineLayer_->setLineWidth(2);
  lineLayer_->setFillColor(std::nullopt);
  for (const auto& l : {fillLayer_, lineLayer_}) {
    l->setGeometryFlipped(true);
    layer()->addSublayer(l);  // the area first, under the line
  }
}

void NetworkGraphView::setPoints(std::vector<double> points, ui::Color tint) {
  points_ = std::move(points);
  tint_ = std::move(tint);
  refreshPaths();
}

void NetworkGraphView::layout() {
  ui::ScopedTransaction tx(true);
  lineLayer_->setFrame(bounds());
  fillLayer_->setFrame(bounds());
  refreshPaths();
}

void NetworkGraphView::refreshPaths() {
  double w = std::max(0.0, bounds().width - 6), h = std::max(0.0, bounds().height - 6);
  ui::ScopedTransaction tx(true);
  lineLayer_->setStrokeColor(DesignTokens::cgColor(tint_, effectiveAppearance()));
  fillLayer_->setFillColor(DesignTokens::cgColor(tint_.withAlpha(0.16), effectiveAppearance()));
  std::optional<ui::Path> line = SparklineView::path(points_, w, h);
  if (!line) {
    lineLayer_->setPath(ui::Path());
    fillLayer_->setPath(ui::Path());
    return;
  }
  // In the flipped layers y = h is the bottom edge.
  ui::Path area = *line;
  area.lineTo({w, h});
  area.lineTo({0, h});
  area.close();
  lineLayer_->setPath(std::move(*line));
  fillLayer_->setPath(std::move(area));
}

}  // namespace velmora::bar
