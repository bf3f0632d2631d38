#pragma once
// The placeholder a hover card shows while its open or switch delay runs:
// up to four pulsing grey bars of fixed relative widths.
#include <vector>

#include "platform/ui/layer.hpp"
#include "views/pod_view.hpp"

namespace velmora::bar {

class SkeletonCardView : public PodView {
 public:
  static constexpr const char* kPulseKey = "skeletonPulse";
  SkeletonCardView();
  // (height - 2 padding + 8) / 20 bars, 1 to 4.
  static int barCount(double height);
  const std::vector<ui::LayerRef>& bars() const { return bars_; }
  void layout() override;
  void viewDidChangeEffectiveAppearance() override;

 private:
  std::vector<ui::LayerRef> bars_;
};

}  // namespace velmora::bar
