#include "cards/gauge_bar_view.hpp"

#include <algorithm>
#include <cmath>

#include "design/design_tokens.hpp"

namespace velmora::bar {

GaugeBarView::GaugeBarView() : tint_(DesignTokens::textMuted()) { setWantsLayer(true); }

void GaugeBarView::change(double fraction, const ui::Color& tint) {
  double f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
  // Redraw only on a change of the kept value.
  if (f == fraction_ && tint == tint_) return;
  fraction_ = f;
  tint_ = tint;
  setNeedsDisplay();
}

void GaugeBarView::draw(ui::DrawContext& context, const ui::Rect&) {
  ui::Rect b = bounds();
  if (b.width <= 0 || b.height <= 0) return;
  ui::Path track;
  track.addRoundedRect(b, DesignTokens::Gauge::cornerRadius);
  context.setFillColor(DesignTokens::fill());
  context.fillPath(track);
  if (fraction_ <= 0) return;
  ui::Path filled;
  filled.addRoundedRect({b.x, b.y, b.width, b.height * fraction_}, DesignTokens::Gauge::cornerRadius);
  context.setFillColor(tint_);
  context.fillPath(filled);
}

}  // namespace velmora::bar
