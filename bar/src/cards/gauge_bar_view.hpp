#pragma once
// A thin vertical fill gauge: the lower `fraction` of the bar in `tint`.
#include "platform/ui/color.hpp"
#include "platform/ui/view.hpp"

namespace velmora::bar {

class GaugeBarView : public ui::View {
 public:
  GaugeBarView();
  double fraction() const { return fraction_; }
  const ui::Color& tint() const { return tint_; }
  // The fraction is kept in 0...1 (anything not a number reads as 0).
  void setGauge(double fraction, const ui::Color& tint);
  void draw(ui::DrawContext& context, const ui::Rect& dirty) override;

 private:
  double fraction_ = 0;
  ui::Color tint_;
};

}  // namespace velmora::bar
