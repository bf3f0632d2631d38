#include "ui/menu_bar/icon_view.hpp"

#include <algorithm>

namespace quarn_wm::ui::menu_bar {

namespace {

using velmora::ui::BlendMode;
using velmora::ui::Color;
using velmora::ui::DrawContext;
using velmora::ui::Path;
using velmora::ui::Rect;

Path rounded(const Rect& r, double radius) {
  Path p;
  p.addRoundedRect(r, std::max(0.0, std::min({radius, r.width / 2, r.height / 2})));
  return p;
}

Rect shifted(const Rect& r, double dy) { return {r.x, r.y + dy, r.width, r.height}; }

}  // namespace

void IconView::set_state(IconViewState state) {
  state_ = std::move(state);
  setNeedsDisplay(true);
}

void IconView::viewDidChangeEffectiveAppearance() { setNeedsDisplay(true); }

void IconView::draw(DrawContext& ctx, const Rect&) {
  const Rect b = bounds();
  ctx.clearRect(b);
  const double height = state_.height;
  const double dy = (b.height - height) / 2;
  const Color white = Color::whiteColor();
  const Color label = Color::labelColor();
  ctx.setStrokeColor(white);
  ctx.setLineWidth(1);

  for (const WorkspaceRenderData& item : state_.items) {
    const bool labelled = item.label.has_value();
    const double radius = labelled ? 2 : 3;
    const Rect box = shifted(item.frame, dy);
    ctx.setLineWidth(1);
    if (labelled) {
      ctx.setStrokeColor(label);
      ctx.beginTransparencyLayer();
    } else {
      ctx.setStrokeColor(white);
    }
    if (item.fill_alpha > 0) {
      ctx.setFillColor(labelled ? label : Color::white(1, item.fill_alpha));
      ctx.fillPath(rounded(box, radius));
      if (!labelled) ctx.strokePath(rounded(box, 3));
    } else if (labelled) {
      ctx.strokePath(rounded(box.insetBy(0.5, 0.5), radius - 0.5));
    } else {
      ctx.strokePath(rounded(box, 3));
    }
    for (const Rect& tile : item.window_rects) {
      const Rect t = shifted(tile, dy);
      Path p;
      p.addRoundedRect(t, std::max(0.0, std::min({t.width / 2, 1.5, t.height / 2})));
      ctx.setFillColor(white);
      ctx.fillPath(p);
      // Erasing a thin band around each tile keeps neighbouring tiles apart.
      ctx.save();
      ctx.setBlendMode(BlendMode::destinationOut);
      ctx.setStrokeColor(white);
      ctx.setLineWidth(1.5);
      ctx.strokePath(p);
      ctx.restore();
    }
    if (labelled) {
      const auto& line = *item.label;
      const double x = box.x + (box.width - line.width()) / 2;
      const double y = box.y + (box.height - (line.ascent() + line.descent())) / 2 + line.descent();
      if (item.fill_alpha > 0) {
        // The number is cut out of the filled box.
        ctx.save();
        ctx.setBlendMode(BlendMode::destinationOut);
        ctx.setFillColor(white);
        ctx.drawTextLine(line, {x, y});
        ctx.restore();
      } else {
        ctx.setFillColor(label);
        ctx.drawTextLine(line, {x, y});
      }
      ctx.endTransparencyLayer();
    }
  }

  if (state_.separator_line) {
    const auto& sep = *state_.separator_line;
    ctx.save();
    ctx.setFillColor(label);
    ctx.setAlpha(0.6);
    const double y = dy + (height - (sep.ascent() + sep.descent() + 3)) / 2 + sep.descent() + 3;
    for (double p : state_.separator_positions) ctx.drawTextLine(sep, {p, y});
    ctx.restore();
  }
}

}  // namespace quarn_wm::ui::menu_bar
