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
  // Telemetry sets the same value most ticks: that returns at once.
  void setGauge(double fraction, const ui::Color& tint) {
    if (fraction == fraction_ && tint == tint_) return;
    change(fraction, tint);
  }
  void draw(ui::DrawContext& context, const ui::Rect& dirty) override;

 private:
  void change(double fraction, const ui::Color& tint);
  double fraction_ = 0;
  ui::Color tint_;
};

}  // namespace velmora::bar
