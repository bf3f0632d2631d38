#pragma once
// A title that scrolls in a loop when it is wider than its viewport, and the
// plan that says how far and how long one loop runs.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/color.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/text.hpp"
#include "platform/ui/view.hpp"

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
  TitleMarqueeView();
  void configure(std::string text, ui::Font font, ui::Color color, bool motionAllowed);
  void setTextColor(ui::Color color);

  const std::string& text() const { return label_->stringValue(); }
  bool motionAllowed() const { return motionAllowed_; }
  void layout() override;

 private:
  std::shared_ptr<ui::TextField> label_;
  bool motionAllowed_ = false;
};

}  // namespace velmora::bar
