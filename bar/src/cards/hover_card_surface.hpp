#pragma once
// The base of every hover card's content: the card surface (popover
// material, popup radius, card surface colour) with a title at the top left.
// Subclasses recolour their own parts in applyTokens(), which an appearance
// change calls after the title's colour.
#include <memory>
#include <string>

#include "platform/ui/controls.hpp"
#include "views/pod_view.hpp"

namespace velmora::bar {

class HoverCardSurface : public PodView {
 public:
  explicit HoverCardSurface(std::string title);
  const std::shared_ptr<ui::TextField>& titleLabel() const { return titleLabel_; }
  // The bottom of the title row: bounds maxY - padding - title height.
  virtual double titleBottomY() const;
  virtual void layoutTitle();
  virtual void applyBaseTokens();
  virtual void applyTokens() {}
  void viewDidChangeEffectiveAppearance() override;

 private:
  std::shared_ptr<ui::TextField> titleLabel_;
};

}  // namespace velmora::bar
