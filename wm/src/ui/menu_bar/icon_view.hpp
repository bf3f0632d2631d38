#pragma once
// The status item's picture: a view inside the status item's button that
// draws the boxes of IconViewState with the toolkit's drawing context, and
// draws again when the appearance changes (the label colour follows it).
#include <string>

#include "platform/ui/view.hpp"
#include "ui/menu_bar/icon_layout.hpp"

namespace quarn_wm::ui::menu_bar {

class IconView final : public velmora::ui::View {
 public:
  using View::View;
  std::string className() const override { return "QuarnMenuBarIconView"; }

  const IconViewState& state() const { return state_; }
  // Replaces the whole picture and asks for a redraw.
  void set_state(IconViewState state);

  void draw(velmora::ui::DrawContext& ctx, const velmora::ui::Rect& dirty) override;
  void viewDidChangeEffectiveAppearance() override;

 private:
  IconViewState state_;
};

}  // namespace quarn_wm::ui::menu_bar
