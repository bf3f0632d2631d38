#pragma once
// Controls: text fields (labels), image views, buttons, sliders and
// visual-effect views. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image.hpp"
#include "platform/ui/text.hpp"
#include "platform/ui/view.hpp"

namespace velmora::ui {

// Line-break modes with the platform's raw values.
enum class LineBreakMode { wordWrapping = 0, charWrapping = 1, clipping = 2, truncatingHead = 3,
                           truncatingTail = 4, truncatingMiddle = 5 };

class TextField : public View {
 public:
  TextField() = default;
  // A label-style field: not editable, not selectable, no bezel or background.
  static std::shared_ptr<TextField> label(std::string text);

  const std::string& stringValue() const { return text_; }
  void setStringValue(std::string text);
  const Font& font() const { return font_; }
  void setFont(Font font);
  // None: the label colour.
  const std::optional<Color>& textColor() const { return textColor_; }
  void setTextColor(std::optional<Color> color);
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment a);
  LineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(LineBreakMode mode);
  bool isEditable() const { return editable_; }
  void setEditable(bool on) { editable_ = on; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool on) { selectable_ = on; }
  bool isBezeled() const { return bezeled_; }
  void setBezeled(bool on) { bezeled_ = on; }
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool on) { drawsBackground_ = on; }
  const std::optional<Color>& backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> color) { background_ = std::move(color); }
  int maximumNumberOfLines() const { return maxLines_; }
  void setMaximumNumberOfLines(int n) { maxLines_ = n; }

  // The measured text: its width and line height, without padding.
  Size cellSize() const;
  Size intrinsicContentSize() const override { return cellSize(); }
  void sizeToFit() { setFrameSize(cellSize()); }
  void draw(DrawContext& context, const Rect& dirty) override;
  std::optional<std::string> inspectText() const override { return text_; }

 private:
  std::string text_;
  Font font_ = Font::system(13);
  std::optional<Color> textColor_;
  TextAlignment alignment_ = TextAlignment::natural;
  LineBreakMode lineBreak_ = LineBreakMode::wordWrapping;
  bool editable_ = true, selectable_ = true, bezeled_ = true, drawsBackground_ = false;
  std::optional<Color> background_;
  int maxLines_ = 0;
};
using Label = TextField;

enum class ImageScaling { proportionallyDown = 0, axesIndependently = 1, none = 2, proportionallyUpOrDown = 3 };

class ImageView : public View {
 public:
  ImageView() = default;
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  const std::optional<Color>& contentTintColor() const { return tint_; }
  void setContentTintColor(std::optional<Color> color);
  const std::optional<SymbolConfiguration>& symbolConfiguration() const { return config_; }
  void setSymbolConfiguration(std::optional<SymbolConfiguration> config);
  ImageScaling imageScaling() const { return scaling_; }
  void setImageScaling(ImageScaling s) { scaling_ = s; }
  Size intrinsicContentSize() const override;
  void draw(DrawContext& context, const Rect& dirty) override;
  std::optional<std::string> inspectSymbol() const override;

 private:
  std::shared_ptr<Image> image_;
  std::optional<Color> tint_;
  std::optional<SymbolConfiguration> config_;
  ImageScaling scaling_ = ImageScaling::proportionallyDown;
};

class Control : public View {
 public:
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on);
  // The action runs on performClick and on a click (a press tracked until
  // its release inside the control).
  void setAction(std::function<void(Control&)> action) { action_ = std::move(action); }
  bool hasAction() const { return bool(action_); }
  virtual void performClick();
  bool isHighlighted() const { return highlighted_; }
  void mouseDown(const Event& e) override;

 protected:
  void sendAction() {
    if (action_ && enabled_) action_(*this);
  }

 private:
  bool enabled_ = true;
  bool highlighted_ = false;
  std::function<void(Control&)> action_;
};

class Button : public Control {
 public:
  enum class State { off = 0, on = 1, mixed = -1 };
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  const std::optional<Color>& contentTintColor() const { return tint_; }
  void setContentTintColor(std::optional<Color> color);
  bool isBordered() const { return bordered_; }
  void setBordered(bool on);
  State state() const { return state_; }
  void setState(State s) { state_ = s; }
  const Font& font() const { return font_; }
  void setFont(Font f);
  Size intrinsicContentSize() const override;
  void draw(DrawContext& context, const Rect& dirty) override;
  std::optional<std::string> inspectText() const override;
  std::optional<std::string> inspectSymbol() const override;

 private:
  std::string title_;
  std::shared_ptr<Image> image_;
  std::optional<Color> tint_;
  bool bordered_ = true;
  State state_ = State::off;
  Font font_ = Font::system(13);
};

class Slider : public Control {
 public:
  double doubleValue() const { return value_; }
  void setDoubleValue(double v);
  double minValue() const { return min_; }
  double maxValue() const { return max_; }
  void setRange(double min, double max);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool on) { continuous_ = on; }
  void draw(DrawContext& context, const Rect& dirty) override;
  // A press sets the value under the pointer and tracks it until the
  // release: a continuous slider sends its action at each change, any slider
  // at the release.
  void mouseDown(const Event& e) override;
  // An enabled slider takes the keyboard: the arrow keys move the value by
  // a twentieth of the range (left and down lower it) and send the action.
  bool acceptsFirstResponder() const override { return isEnabled(); }
  void keyDown(const Event& e) override;

 private:
  double value_ = 0, min_ = 0, max_ = 1;
  bool continuous_ = false;
};

// A determinate bar from minValue to maxValue (an indeterminate one draws
// its track only).
class ProgressIndicator : public View {
 public:
  double doubleValue() const { return value_; }
  // Clamped to the range.
  void setDoubleValue(double v);
  double minValue() const { return min_; }
  double maxValue() const { return max_; }
  void setRange(double min, double max);
  bool isIndeterminate() const { return indeterminate_; }
  void setIndeterminate(bool on);
  // The filled share of the bar, 0…1.
  double fraction() const { return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0; }
  void draw(DrawContext& context, const Rect& dirty) override;

 private:
  double value_ = 0, min_ = 0, max_ = 100;
  bool indeterminate_ = true;
};

// Blending and state with the platform's raw values.
enum class BlendingMode { behindWindow = 0, withinWindow = 1 };
enum class EffectState { followsWindowActiveState = 0, active = 1, inactive = 2 };

// A translucent backdrop. Blur is not drawn: each material paints a fixed
// translucent fill for light and for dark.
class VisualEffectView : public View {
 public:
  int material() const { return material_; }
  void setMaterial(int raw);
  BlendingMode blendingMode() const { return blending_; }
  void setBlendingMode(BlendingMode m) { blending_ = m; }
  EffectState state() const { return state_; }
  void setState(EffectState s) { state_ = s; }
  bool isEmphasized() const { return emphasized_; }
  void setEmphasized(bool on) { emphasized_ = on; }
  // The fill the renderer paints for an appearance.
  Color fillColor(const Appearance& appearance) const;
  void draw(DrawContext& context, const Rect& dirty) override;

 private:
  int material_ = 0;
  BlendingMode blending_ = BlendingMode::behindWindow;
  EffectState state_ = EffectState::followsWindowActiveState;
  bool emphasized_ = false;
};

}  // namespace velmora::ui
