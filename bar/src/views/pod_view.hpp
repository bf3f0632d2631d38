#pragma once
// The bar's capsules. A PodView is a rounded surface: a translucent backdrop
// (the visual-effect material, or the desktop's glass view where it exists),
// a tint view in a surface colour and a hairline border, all following light
// and dark. An IslandView is a pod without a surface of its own that lays a
// row of segments out side by side and gives each segment pod the segment
// surface.
//
//   auto island = ui::make<IslandView>();
//   island->setSegments({podA, podB});
//   double w = island->fittingWidth();   // both widths + 8 + 2 × inset
//
// Main thread only.
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/ui/color.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/view.hpp"

namespace velmora::bar {

namespace ui = velmora::ui;

// The side of a pod that touches the notch.
enum class NotchFlushSide { left, right };

class PodView : public ui::View {
 public:
  PodView();

  virtual bool usesGlassEffect();
  virtual bool allowsAdaptiveGlass() const { return allowsAdaptiveGlass_; }
  virtual void setAllowsAdaptiveGlass(bool on);
  virtual const ui::LayerRef& surfaceOverlayLayer() const { return tintView_->layer(); }
  // The colour actually painted: none without a surface, with a hidden tint
  // view or without a background colour on its layer.
  virtual std::optional<ui::Color> paintedSurfaceColor() const;
  virtual bool surfaceOverlayIsAboveBackdrop();
  virtual const ui::Color& surfaceColor() const { return surfaceColor_; }
  virtual void setSurfaceColor(ui::Color color);
  virtual bool drawsSurface() const { return drawsSurface_; }
  virtual void setDrawsSurface(bool on);
  virtual double contentInsetX() const { return contentInsetX_; }
  // Only stores the inset; nothing is laid out again by the write itself.
  virtual void setContentInsetX(double inset) { contentInsetX_ = inset; }
  virtual void setGlassCornerRadius(double radius);
  virtual double fittingWidth() const { return fittingSize().width; }
  // None: all four corners rounded; a side: that side square.
  virtual void setNotchFlushSide(std::optional<NotchFlushSide> side);
  virtual void refreshTokens();
  // The hover cards' look: the popover material, the popup radius and the
  // card surface colour.
  void applyHoverCardSurface();

  void layout() override;
  void viewDidChangeEffectiveAppearance() override;

  const std::shared_ptr<ui::VisualEffectView>& materialView() const { return materialView_; }
  const ui::ViewRef& tintView() const { return tintView_; }
  // The glass view, decided on first use and kept; null where there is none.
  const ui::ViewRef& glassView();

 protected:
  virtual void applySurface();

 private:
  std::optional<ui::ViewRef> glassView_;  // not yet decided while empty
  bool allowsAdaptiveGlass_ = true;
  std::shared_ptr<ui::VisualEffectView> materialView_;
  ui::ViewRef tintView_;
  ui::Color surfaceColor_;
  bool drawsSurface_ = true;
  double contentInsetX_;
};

// The width a pod or an island gives one of its members: a pod's (or an item
// view's) own fitting width, else the width of the view's fitting size.
double presentationWidth(const ui::View& view);

class IslandView : public PodView {
 public:
  IslandView();

  // Replaces the segments: each segment pod gets the segment surface, one
  // hidden divider is made per gap.
  void setSegments(std::vector<ui::ViewRef> segments);
  const std::vector<ui::ViewRef>& segments() const { return segments_; }
  const std::vector<ui::LayerRef>& dividers() const { return dividers_; }
  const std::set<const ui::View*>& suppressedSegments() const { return suppressed_; }
  void setSuppressedSegments(std::set<const ui::View*> suppressed) { suppressed_ = std::move(suppressed); }
  double minimumWidth() const { return minimumWidth_; }
  void setMinimumWidth(double width) { minimumWidth_ = width; }

  double fittingWidth() const override;
  void refreshTokens() override;
  void layout() override;

 private:
  std::vector<ui::View*> visibleSegments() const;

  std::vector<ui::ViewRef> segments_;
  std::vector<ui::LayerRef> dividers_;
  std::set<const ui::View*> suppressed_;
  double minimumWidth_ = 0;
};

}  // namespace velmora::bar
