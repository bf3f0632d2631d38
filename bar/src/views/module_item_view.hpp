#pragma once
// The one generic view in which modules show their content: a leading visual
// (a symbol or image icon, a thin gauge, or inline play/pause and next
// buttons), a title (full or compact, optionally capped, optionally
// scrolling) and an optional caption under it. It turns clicks, Return,
// Space and the accessibility press into one activation callback and
// reports hovering to a second one.
//
// The item views that modules update are masters placed in no window; each
// screen shows a replica from makeReplica(). Every change of the master's
// presentation is copied at once to its live replicas; activation and
// hovering on a replica reach the master's callbacks with the replica as
// the view, so a popover opens beside the view that was clicked.
//
//   auto item = ui::make<ModuleItemView>("cpu", DesignTokens::textMuted(), "12%");
//   item->setOnActivate([](ui::View& clicked) { ... });
//   auto onScreen = item->makeReplica();     // owned by the screen
//   item->setText("14%");                    // the replica shows it too
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/gauge_bar_view.hpp"
#include "design/design_tokens.hpp"
#include "media/inline_media_controls_view.hpp"
#include "media/title_marquee_view.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/view.hpp"
#include "views/weak_presentation.hpp"

namespace velmora::bar {

inline constexpr const char* kFallbackSymbols[] = {"circle.fill", "questionmark.circle"};

class ModuleItemView : public ui::View {
 public:
  using ActivateHandler = std::function<void(ui::View&)>;
  using HoverHandler = std::function<void(bool inside, ui::View&)>;

  static constexpr uint16_t kReturnKey = 36, kSpaceKey = 49;
  static constexpr double kScrollingTitleFloor = 32;

  explicit ModuleItemView(std::optional<std::string> symbol = std::nullopt,
                          ui::Color symbolTint = DesignTokens::textMuted(), std::string text = {},
                          ui::Color textColor = DesignTokens::text());

  // ---- content ----
  void setSymbol(const std::string& name, std::optional<ui::Color> tint);
  void setImage(std::shared_ptr<ui::Image> image, std::optional<ui::Color> tint);
  void setGauge(double fraction, ui::Color tint);
  void clearGauge();
  void setText(std::string text);
  const std::string& fullText() const { return fullText_; }
  const std::optional<std::string>& compactText() const { return compactText_; }
  void setCompactText(std::optional<std::string> text);
  bool prefersCompactText() const { return prefersCompactText_; }
  // Each screen chooses for itself: not mirrored.
  void setPrefersCompactText(bool on);
  const std::optional<double>& textCapWidth() const { return textCapWidth_; }
  void setTextCapWidth(std::optional<double> cap);
  bool scrollingTextEnabled() const { return scrollingTextEnabled_; }
  void setScrollingTextEnabled(bool on);
  const std::optional<ui::Font>& labelFont() const { return labelFont_; }
  void setLabelFont(std::optional<ui::Font> font);
  void setTextColor(ui::Color color);
  void setCaption(std::optional<std::string> text);
  std::optional<std::string> captionText() const;
  double iconSlotWidth() const { return iconSlotWidth_; }
  void setIconSlotWidth(double width);
  void setInlinePlayback(bool playing, bool enabled, std::function<void()> onToggle, std::function<void()> onNext);
  void clearInlinePlayback();
  void setToolTip(std::string tip);
  void setAccessibilityLabel(std::string label);
  ui::Color resolvedTextColor() const;
  void refreshTokens();

  // ---- interaction ----
  const ActivateHandler& onActivate() const { return onActivate_; }
  void setOnActivate(ActivateHandler handler);
  const HoverHandler& onHover() const { return onHover_; }
  void setOnHover(HoverHandler handler);
  bool acceptsFirstResponder() const override { return bool(onActivate_); }
  void keyDown(const ui::Event& e) override;
  void mouseDown(const ui::Event& e) override;
  void mouseUp(const ui::Event& e) override;
  // When the last left press on the item came (the event's timestamp), so a
  // click's release can be told apart from the press that began it.
  std::optional<double> lastPressTimestamp() const { return lastPress_; }
  bool accessibilityPerformPress() override;
  void resetCursorRects() override;
  ui::View* hitTest(ui::Point point) override;
  void updateTrackingAreas() override;
  void mouseEntered(const ui::Event& e) override;
  void mouseMoved(const ui::Event& e) override;
  void mouseExited(const ui::Event& e) override;
  void viewDidChangeEffectiveAppearance() override;
  void viewDidHide() override { changed(); }
  void viewDidUnhide() override { changed(); }

  // ---- measuring and layout ----
  double fittingWidth() const;
  // The width in compact or full form under an optional cap, measured apart
  // from the shown title.
  double measuredWidth(bool compact, std::optional<double> cap) const;
  ui::Size intrinsicContentSize() const override { return {fittingWidth(), ui::kNoIntrinsicMetric}; }
  void layout() override;

  // ---- replicas ----
  std::shared_ptr<ModuleItemView> makeReplica();
  size_t liveReplicaCount() const { return countLive(replicas_); }

  // ---- parts ----
  const std::shared_ptr<ui::ImageView>& iconView() const { return iconView_; }
  const std::shared_ptr<ui::TextField>& label() const { return label_; }
  const std::shared_ptr<ui::TextField>& captionLabel() const { return captionLabel_; }
  const std::shared_ptr<GaugeBarView>& gaugeView() const { return gaugeView_; }
  bool gaugeVisible() const { return gaugeVisible_; }
  const std::shared_ptr<TitleMarqueeView>& titleViewport() const { return titleViewport_; }
  const std::shared_ptr<InlineMediaControlsView>& inlinePlayback() const { return inlinePlayback_; }
  bool mediaHovered() const { return mediaHovered_; }
  const std::optional<ui::Color>& symbolColor() const { return symbolColor_; }
  const ui::Color& labelColor() const { return labelColor_; }
  double iconSide() const { return iconSide_; }
  double gap() const { return gap_; }

 protected:
  // A blank view of this view's own class, for replicas.
  virtual std::shared_ptr<ModuleItemView> makeBlank() const;

 private:
  void relayout();
  void mirror();
  // Relayout, then mirror: what most content changes end with.
  void changed() {
    relayout();
    mirror();
  }
  void copyPresentation(ModuleItemView& r) const;
  void updatePresentedText();
  void updateAccessibility();
  void tellButtonsHovered(bool inside);
  bool hasLeadingVisual() const;
  double leadingWidth() const;
  double titleSpaceWidth() const;
  double captionWidth() const;
  std::string address() const;

  ActivateHandler onActivate_;
  HoverHandler onHover_;
  bool hoverTrackingWanted_ = false;
  std::shared_ptr<ui::ImageView> iconView_;
  std::shared_ptr<ui::TextField> label_;
  std::shared_ptr<ui::TextField> captionLabel_;
  std::shared_ptr<GaugeBarView> gaugeView_;
  bool gaugeVisible_ = false;
  ui::Color labelColor_;
  std::optional<ui::Color> symbolColor_;
  const double iconSide_;
  double iconSlotWidth_;
  const double gap_;
  std::vector<WeakPresentation<ModuleItemView>> replicas_;
  std::shared_ptr<TitleMarqueeView> titleViewport_;
  std::shared_ptr<InlineMediaControlsView> inlinePlayback_;
  bool mediaHovered_ = false;
  std::optional<double> lastPress_;
  std::string fullText_;
  std::optional<std::string> compactText_;
  bool prefersCompactText_ = false;
  bool scrollingTextEnabled_ = false;
  std::optional<ui::Font> labelFont_;
  std::optional<double> textCapWidth_;
};

}  // namespace velmora::bar
