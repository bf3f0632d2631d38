#pragma once
// A title that scrolls in a loop when it is wider than its viewport, and the
// plan that says how far and how long one loop runs. Two copies of the title
// ride on one strip, a loop period apart; a gradient mask fades the right
// edge while still and both edges while scrolling. The loop rests 2 s at
// its start, then runs without a pause; it is kept (with its phase) while
// the text, its width and the viewport stay the same, and stops while the
// view is hidden, out of a visible window, or Reduce Motion is on.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/color.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/text.hpp"
#include "platform/ui/view.hpp"

namespace velmora::ui {
class NotificationCenter;
}

namespace velmora::bar {

struct TitleMarqueePlan {
  double distance = 0;  // content width + gap
  double duration = 0;  // distance / speed, in seconds

  // Only for finite values, a viewport above 0, a content more than 1 point
  // wider than the viewport, and gap and speed above 0.
  static std::optional<TitleMarqueePlan> make(double contentWidth, double viewportWidth, double gap, double speed);
};

class TitleMarqueeView : public ui::View {
 public:
  static constexpr const char* kAnimationName = "media-title-scroll";
  static constexpr const char* kEdgeAnimationName = "media-title-edge-fade";

  struct AnimationKey {
    std::string text;
    double width = 0;
    ui::Size viewport;
    bool operator==(const AnimationKey&) const = default;
  };

  TitleMarqueeView();
  ~TitleMarqueeView() override;

  void configure(std::string text, ui::Font font, ui::Color color, bool motionAllowed);
  // Recolours both copies; geometry and the loop are untouched.
  void setTextColor(ui::Color color);
  void refreshAnimation(bool motionAllowed);

  const std::string& text() const { return titleText_; }
  bool motionAllowed() const { return motionAllowed_; }
  bool isScrolling() const { return animationKey_.has_value(); }
  const ui::LayerRef& content() const { return content_; }
  const std::shared_ptr<ui::TextLayer>& first() const { return first_; }
  const std::shared_ptr<ui::TextLayer>& second() const { return second_; }
  const std::shared_ptr<ui::GradientLayer>& fade() const { return fade_; }
  static std::vector<ui::Color> maskColors(bool scrolling);

  void viewDidHide() override;
  void viewDidUnhide() override;
  void viewDidMoveToWindow() override;
  void viewWillDraw() override;
  // The window is about to close: scrolling stops until the view moves into
  // a window again.
  void windowWillClose();

 private:
  void stopScrolling();
  bool scrollingWanted(std::optional<TitleMarqueePlan>& plan) const;

  ui::LayerRef content_;
  std::shared_ptr<ui::TextLayer> first_, second_;
  std::string titleText_;
  ui::Font font_;
  ui::Color color_;
  std::shared_ptr<ui::GradientLayer> fade_;
  std::vector<std::pair<ui::NotificationCenter*, uint64_t>> observers_;
  bool motionAllowed_ = true;
  bool windowClosing_ = false;
  std::optional<AnimationKey> animationKey_;
};

}  // namespace velmora::bar
