#include "cards/hover_card_surface.hpp"

#include "design/design_tokens.hpp"

namespace velmora::bar {

namespace HC = DesignTokens::HoverCard;

HoverCardSurface::HoverCardSurface(std::string title) : titleLabel_(ui::TextField::label("")) {
  applyHoverCardSurface();
  titleLabel_->setFont(HC::titleFont());
  titleLabel_->setStringValue(std::move(title));
  addSubview(titleLabel_);
  setAccessibilityElement(true);
  setAccessibilityRole("AXGroup");
  applyBaseTokens();
}

double HoverCardSurface::titleBottomY() const { return bounds().maxY() - HC::padding - HC::titleHeight; }

void HoverCardSurface::layoutTitle() {
  titleLabel_->setFrame({HC::padding, titleBottomY(), bounds().width - 2 * HC::padding, HC::titleHeight});
}

void HoverCardSurface::applyBaseTokens() {
  titleLabel_->setTextColor(DesignTokens::resolvedColor(DesignTokens::text(), effectiveAppearance()));
}

void HoverCardSurface::viewDidChangeEffectiveAppearance() {
  PodView::viewDidChangeEffectiveAppearance();
  applyBaseTokens();
  applyTokens();
}

}  // namespace velmora::bar
