#include "media/title_marquee_view.hpp"

#include <cmath>

namespace velmora::bar {

std::optional<TitleMarqueePlan> TitleMarqueePlan::make(double contentWidth, double viewportWidth, double gap,
                                                       double speed) {
  for (double v : {contentWidth, viewportWidth, gap, speed})
    if (!std::isfinite(v)) return std::nullopt;
  if (!(viewportWidth > 0) || !(contentWidth - viewportWidth > 1) || !(gap > 0) || !(speed > 0)) return std::nullopt;
  double distance = contentWidth + gap;
  return TitleMarqueePlan{distance, distance / speed};
}

TitleMarqueeView::TitleMarqueeView() : label_(ui::TextField::label("")) {
  setWantsLayer(true);
  layer()->setMasksToBounds(true);
  addSubview(label_);
}

void TitleMarqueeView::configure(std::string text, ui::Font font, ui::Color color, bool motionAllowed) {
  label_->setStringValue(std::move(text));
  label_->setFont(font);
  label_->setTextColor(std::move(color));
  motionAllowed_ = motionAllowed;
  setNeedsLayout();
}

void TitleMarqueeView::setTextColor(ui::Color color) { label_->setTextColor(std::move(color)); }

void TitleMarqueeView::layout() {
  label_->sizeToFit();
  ui::Size s = label_->frame().size();
  label_->setFrame({0, (bounds().height - s.height) / 2, s.width, s.height});
}

}  // namespace velmora::bar
