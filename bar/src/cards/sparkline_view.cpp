#include "cards/sparkline_view.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::bar {

SparklineView::SparklineView(std::string symbol, ui::Color tint)
    : iconView_(ui::make<ui::ImageView>()),
      label_(ui::TextField::label(SparklineSpec::pendingText)),
      graphLayer_(ui::ShapeLayer::make()),
      symbolName_(std::move(symbol)),
      symbolTint_(std::move(tint)) {
  setWantsLayer(true);
  double side = DesignTokens::iconFont().pointSize;
  iconView_->setImage(ui::Image::symbol(symbolName_, ui::SymbolConfiguration{side, ui::weight::medium}));
  iconView_->setContentTintColor(symbolTint_);
  label_->setFont(DesignTokens::numFont());
  addSubview(iconView_);
  addSubview(label_);
  ui::ScopedTransaction tx(true);
  graphLayer_->setFillColor(std::nullopt);
  graphLayer_->setLineWidth(SparklineSpec::lineWidth);
  graphLayer_->setStrokeColor(DesignTokens::cgColor(DesignTokens::text(), effectiveAppearance()));
  layer()->addSublayer(graphLayer_);
}

void SparklineView::show(std::vector<double> points, std::string text) {
  for (double& p : points) p = std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
  points_ = std::move(points);
  label_->setStringValue(std::move(text));
  redrawGraph();
  setNeedsLayout();
  mirror();
}

void SparklineView::copyPresentation(SparklineView& to) const {
  to.symbolName_ = symbolName_;
  to.symbolTint_ = symbolTint_;
  to.iconView_->setImage(iconView_->image());
  to.iconView_->setContentTintColor(symbolTint_);
  to.points_ = points_;
  to.label_->setStringValue(label_->stringValue());
  to.setHidden(isHidden());
  to.redrawGraph();
  to.setNeedsLayout();
}

void SparklineView::mirror() {
  forEachLive(replicas_, [&](SparklineView& r) { copyPresentation(r); });
}

std::shared_ptr<SparklineView> SparklineView::makeReplica() {
  auto replica = ui::make<SparklineView>(symbolName_, symbolTint_);
  copyPresentation(*replica);
  dropDead(replicas_);
  replicas_.emplace_back(replica);
  return replica;
}

size_t SparklineView::liveReplicaCount() const { return countLive(replicas_); }

ui::Size SparklineView::intrinsicContentSize() const {
  double gap = DesignTokens::insetFine, side = DesignTokens::iconFont().pointSize;
  ui::Size text = label_->cellSize();
  return {side + gap + SparklineSpec::graphWidth + gap + std::ceil(text.width), std::max(side, text.height)};
}

void SparklineView::layout() {
  double gap = DesignTokens::insetFine, side = DesignTokens::iconFont().pointSize;
  double midY = bounds().midY();
  iconView_->setFrame({0, midY - side / 2, side, side});
  double graphX = side + gap;
  ui::ScopedTransaction tx(true);
  graphLayer_->setFrame({graphX, midY - SparklineSpec::graphHeight / 2, SparklineSpec::graphWidth,
                         SparklineSpec::graphHeight});
  label_->sizeToFit();
  ui::Size text = label_->frame().size();
  label_->setFrame({graphX + SparklineSpec::graphWidth + gap, midY - text.height / 2, text.width, text.height});
}

void SparklineView::redrawGraph() {
  ui::Path path;
  if (points_.size() >= 2) {
    double step = SparklineSpec::graphWidth / double(points_.size() - 1);
    for (size_t i = 0; i < points_.size(); ++i) {
      ui::Point p{step * double(i), points_[i] * SparklineSpec::graphHeight};
      if (i == 0)
        path.moveTo(p);
      else
        path.lineTo(p);
    }
  }
  ui::ScopedTransaction tx(true);
  graphLayer_->setPath(std::move(path));
}

}  // namespace velmora::bar
