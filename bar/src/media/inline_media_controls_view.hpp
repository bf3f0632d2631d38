#pragma once
// The inline play/pause and next buttons of a media item: the toggle sits
// over the item's icon slot, the next button at the far end and only while
// the pointer is over the item. Clicks elsewhere go to the host item.
#include <functional>
#include <memory>

#include "platform/ui/controls.hpp"
#include "platform/ui/view.hpp"

namespace velmora::bar {

class InlineMediaButton : public ui::Button {
 public:
  InlineMediaButton();
  std::function<void()> onActivate;
};

class InlineMediaControlsView : public ui::View {
 public:
  static constexpr const char* kNextSymbol = "forward.end.fill";
  static constexpr const char* kNextLabel = "다음 곡";

  InlineMediaControlsView();

  const std::shared_ptr<InlineMediaButton>& toggle() const { return toggle_; }
  const std::shared_ptr<InlineMediaButton>& next() const { return next_; }
  bool playing() const { return playing_; }
  bool enabled() const { return enabled_; }
  bool hovering() const { return hovering_; }
  const std::function<void()>& onToggle() const { return toggle_->onActivate; }
  void setOnToggle(std::function<void()> f) { toggle_->onActivate = std::move(f); }
  const std::function<void()>& onNext() const { return next_->onActivate; }
  void setOnNext(std::function<void()> f) { next_->onActivate = std::move(f); }

  void configure(bool playing, bool enabled);
  void setHovered(bool hovered);
  void refreshTokens();

  // The toggle, else the next button, each only when shown and holding the
  // point (in the superview's coordinates); else nothing.
  ui::View* hitTest(ui::Point point) override;
  void layout() override;
  void viewDidChangeEffectiveAppearance() override;

 private:
  void refresh();

  std::shared_ptr<InlineMediaButton> toggle_, next_;
  bool playing_ = false, enabled_ = false, hovering_ = false;
};

}  // namespace velmora::bar
