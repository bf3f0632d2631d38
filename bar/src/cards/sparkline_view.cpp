#include "cards/sparkline_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cards/presentation_layout.hpp"

namespace velmora::bar {

const ui::Font& SparklineSpec::labelFont() {
  static const ui::Font font = ui::Font::monospacedDigitSystem(11, ui::weight::regular);
  return font;
}

SparklineView::SparklineView(std::string symbol, ui::Color tint)
    : iconView_(ui::make<ui::ImageView>()),
      label_(ui::TextField::label(SparklineSpec::pendingText)),
      graphLayer_(ui::ShapeLayer::make()),
      symbolName_(std::move(symbol)),
      symbolTint_(std::move(tint)) {
  setWantsLayer(true);
  label_->setFont(SparklineSpec::labelFont());
  addSubview(iconView_);
  addSubview(label_);
  ui::ScopedTransaction tx(true);
  graphLayer_->setFillColor(std::nullopt);
  graphLayer_->setLineWidth(SparklineSpec::lineWidth);
  graphLayer_->setStrokeColor(DesignTokens::cgColor(DesignTokens::text(), effectiveAppearance()));
  graphLayer_->setGeometryFlipped(true);
  layer()->addSublayer(graphLayer_);
  applySymbol();
}

void SparklineView::show(std::vector<double> points, std::string text) {
  for (double& p : points) p = std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
  points_ = std::move(points);
  label_->setStringValue(std::move(text));
  applyTextColour();
  redrawGraph();
  invalidatePresentationLayout(*this);
  mirror();
}

void SparklineView::setPoints(std::vector<double> points, ui::Color tint) {
  strokeTint_ = std::move(tint);
  {
    ui::ScopedTransaction tx(true);
    graphLayer_->setStrokeColor(DesignTokens::cgColor(strokeTint_, effectiveAppearance()));
  }
  show(std::move(points), label_->stringValue());
}

void SparklineView::setText(std::string text) { show(points_, std::move(text)); }

void SparklineView::setSymbol(std::string name, ui::Color tint) {
  symbolName_ = std::move(name);
  symbolTint_ = std::move(tint);
  applySymbol();
  invalidatePresentationLayout(*this);
  mirror();
}

void SparklineView::applySymbol() {
  double side = DesignTokens::iconFont().pointSize;
  std::shared_ptr<ui::Image> image;
  if (!symbolName_.empty() && ui::Image::symbolExists(symbolName_))
    image = ui::Image::symbol(symbolName_, ui::SymbolConfiguration{side, ui::weight::regular});
  iconView_->setImage(image);
  iconView_->setContentTintColor(symbolTint_);
  iconView_->setHidden(!image);
}

void SparklineView::applyTextColour() {
  label_->setTextColor(label_->stringValue() == SparklineSpec::pendingText ? DesignTokens::textMuted()
                                                                           : DesignTokens::text());
}

std::optional<ui::Path> SparklineView::path(const std::vector<double>& points, double width, double height) {
  if (points.size() < 2 || !(width > 0) || !(height > 0)) return std::nullopt;
  ui::Path path;
  double last = double(points.size() - 1);
  for (size_t i = 0; i < points.size(); ++i) {
    ui::Point p{width * double(i) / last, height * (1 - points[i])};
    if (i == 0)
      path.moveTo(p);
    else
      path.lineTo(p);
  }
  return path;
}

void SparklineView::copyPresentation(SparklineView& to) const {
  to.symbolName_ = symbolName_;
  to.symbolTint_ = symbolTint_;
  to.applySymbol();
  to.points_ = points_;
  to.strokeTint_ = strokeTint_;
  {
    ui::ScopedTransaction tx(true);
    to.graphLayer_->setStrokeColor(graphLayer_->strokeColor());
  }
  to.label_->setStringValue(label_->stringValue());
  to.applyTextColour();
  to.setHidden(isHidden());
  to.setToolTip(toolTip());
  if (onHover_) {
    std::weak_ptr<const SparklineView> source = std::static_pointer_cast<const SparklineView>(shared_from_this());
    to.setOnHover([source](bool inside, ui::View& anchor) {
      if (auto s = source.lock(); s && s->onHover_) s->onHover_(inside, anchor);
    });
  } else {
    to.setOnHover(nullptr);
  }
  to.redrawGraph();
  to.setNeedsLayout();
}

void SparklineView::mirror() {
  forEachLive(replicas_, [&](SparklineView& r) { copyPresentation(r); });
}

void SparklineView::setOnHover(HoverHandler handler) {
  onHover_ = std::move(handler);
  bool wanted = bool(onHover_);
  if (wanted != hoverTrackingWanted_) {
    hoverTrackingWanted_ = wanted;
    updateTrackingAreas();
  }
  mirror();
}

void SparklineView::updateTrackingAreas() {
  removeAllTrackingAreas();
  using namespace ui::tracking;
  if (onHover_) addTrackingArea(visibleRect(), mouseEnteredAndExited | activeAlways | inVisibleRect);
}

void SparklineView::mouseEntered(const ui::Event&) {
  HoverDebugLog::write(fmt::format("chip-enter sparkline self={}", static_cast<const void*>(this)));
  if (onHover_) onHover_(true, *this);
}

void SparklineView::mouseExited(const ui::Event& e) {
  HoverDebugLog::write(fmt::format("chip-exit sparkline self={}", static_cast<const void*>(this)));
  if (onHover_) onHover_(retainsCursor(*this, e), *this);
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
  double icon = iconShown() ? side + gap : 0;
  return {icon + SparklineSpec::graphWidth + gap + std::ceil(text.width), std::max(side, SparklineSpec::graphHeight)};
}

void SparklineView::layout() {
  double gap = DesignTokens::insetFine, side = DesignTokens::iconFont().pointSize;
  double midY = bounds().midY();
  double graphX = 0;
  if (iconShown()) {
    iconView_->setFrame({0, midY - side / 2, side, side});
    graphX = side + gap;
  }
  ui::ScopedTransaction tx(true);
  graphLayer_->setFrame({graphX, midY - SparklineSpec::graphHeight / 2, SparklineSpec::graphWidth,
                         SparklineSpec::graphHeight});
  label_->sizeToFit();
  ui::Size text = label_->frame().size();
  label_->setFrame({graphX + SparklineSpec::graphWidth + gap, midY - text.height / 2, text.width, text.height});
}

void SparklineView::redrawGraph() {
  // Inset by the line's width on each side, so the stroke stays inside.
  std::optional<ui::Path> line = path(points_, SparklineSpec::graphWidth - 2 * SparklineSpec::lineWidth,
                                      SparklineSpec::graphHeight - 2 * SparklineSpec::lineWidth);
  ui::ScopedTransaction tx(true);
  graphLayer_->setPath(line ? std::move(*line) : ui::Path());
}

}  // namespace velmora::bar
