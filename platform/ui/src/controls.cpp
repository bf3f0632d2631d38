#include "platform/ui/controls.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/ui/application.hpp"

#include <cmath>

namespace velmora::ui {

// ---- text fields ----

std::shared_ptr<TextField> TextField::label(std::string text) {
  auto field = make<TextField>();
  field->editable_ = false;
  field->selectable_ = false;
  field->bezeled_ = false;
  field->drawsBackground_ = false;
  field->text_ = std::move(text);
  return field;
}

void TextField::setStringValue(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  setNeedsDisplay();
}

void TextField::setFont(Font font) {
  font_ = font;
  setNeedsDisplay();
}

void TextField::setTextColor(std::optional<Color> color) {
  textColor_ = std::move(color);
  setNeedsDisplay();
}

void TextField::setAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}

void TextField::setLineBreakMode(LineBreakMode mode) {
  lineBreak_ = mode;
  setNeedsDisplay();
}

Size TextField::cellSize() const {
  TextMetrics m = textMeasurer()->measure(text_, font_);
  if (text_.empty()) m.width = 0;
  return {m.width, m.lineHeight};
}

namespace {

size_t nextCharacter(std::string_view text, size_t at) {
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// The text broken into lines no wider than `width` at spaces (a word wider
// than a line is broken between characters), at most `limit` lines (0: no
// limit); what does not fit is left out.
std::vector<std::string> wrapped(std::string_view text, const Font& font, double width, int limit) {
  const auto measurer = textMeasurer();
  auto fits = [&](std::string_view s) { return measurer->measure(s, font).width <= width; };
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size() && (limit <= 0 || static_cast<int>(lines.size()) < limit)) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) break;
    size_t end = at, lastBreak = std::string_view::npos;
    for (size_t next = at; next < text.size();) {
      const size_t after = text[next] == '\n' ? next : nextCharacter(text, next);
      if (text[next] == '\n') {
        end = next;
        lastBreak = std::string_view::npos;
        break;
      }
      if (!fits(text.substr(at, after - at))) break;
      if (text[next] == ' ') lastBreak = next;
      end = after;
      next = after;
    }
    if (end < text.size() && text[end] != '\n' && text[end] != ' ' && lastBreak != std::string_view::npos)
      end = lastBreak;  // break at the last space, not inside a word
    if (end == at) end = nextCharacter(text, at);  // not even one character fits: one per line
    std::string line(text.substr(at, end - at));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
    at = end < text.size() && text[end] == '\n' ? end + 1 : end;
  }
  return lines;
}

}  // namespace

void TextField::draw(DrawContext& context, const Rect&) {
  Rect b = bounds();
  if (drawsBackground_ && background_) {
    context.setFillColor(*background_);
    context.fillRect(b);
  }
  const Color color = textColor_.value_or(Color::labelColor());
  // A wrapping field with room for more than one line breaks its text into
  // lines, at most its maximum number of them.
  const TextMetrics one = textMeasurer()->measure(text_, font_);
  const bool wraps = (lineBreak_ == LineBreakMode::wordWrapping || lineBreak_ == LineBreakMode::charWrapping) &&
                     maxLines_ != 1 && one.lineHeight > 0 && b.height >= 2 * one.lineHeight &&
                     (one.width > b.width || text_.find('\n') != std::string::npos);
  std::vector<std::string> lines = wraps ? wrapped(text_, font_, b.width, maxLines_) : std::vector<std::string>{text_};
  // A label draws its lines from the top of its bounds; what does not fit is cut.
  context.save();
  Path clip;
  clip.addRect(b);
  context.clip(clip);
  double top = b.height;
  for (const std::string& text : lines) {
    auto line = TextLine::make(text, font_, color);
    if (!line) continue;
    double x = 0;
    if (alignment_ == TextAlignment::center) x = (b.width - line->width()) / 2;
    if (alignment_ == TextAlignment::right) x = b.width - line->width();
    context.drawTextLine(*line, {x, top - line->ascent()});
    top -= line->metrics.lineHeight > 0 ? line->metrics.lineHeight : one.lineHeight;
  }
  context.restore();
}

// ---- image views ----

void ImageView::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setContentTintColor(std::optional<Color> color) {
  tint_ = std::move(color);
  setNeedsDisplay();
}

void ImageView::setSymbolConfiguration(std::optional<SymbolConfiguration> config) {
  config_ = config;
  setNeedsDisplay();
}

Size ImageView::intrinsicContentSize() const {
  if (!image_) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
  if (image_->isSymbol() && config_) return {config_->pointSize, config_->pointSize};
  return image_->size();
}

void ImageView::draw(DrawContext& context, const Rect&) {
  if (!image_) return;
  Rect b = bounds();
  Size s = intrinsicContentSize();
  Rect target = b;
  if (scaling_ != ImageScaling::axesIndependently && s.width > 0 && s.height > 0) {
    double k = std::min(b.width / s.width, b.height / s.height);
    if (scaling_ == ImageScaling::proportionallyDown) k = std::min(k, 1.0);
    if (scaling_ == ImageScaling::none) k = 1;
    target = {(b.width - s.width * k) / 2, (b.height - s.height * k) / 2, s.width * k, s.height * k};
  }
  context.drawImage(*image_, target, tint_);
}

std::optional<std::string> ImageView::inspectSymbol() const {
  if (image_ && image_->isSymbol()) return image_->symbolName();
  return std::nullopt;
}

// ---- controls ----

void Control::setEnabled(bool on) {
  enabled_ = on;
  setNeedsDisplay();
}

void Control::performClick() { sendAction(); }

void Control::mouseDown(const Event&) {
  if (!enabled_) return;
  auto keep = shared_from_this();
  highlighted_ = true;
  setNeedsDisplay();
  bool inside = true;
  Application::shared().trackMouse([&](const Event& e) {
    inside = bounds().contains(convertPointFrom(e.locationInWindow, nullptr));
    highlighted_ = inside && e.type != eventtype::leftMouseUp;
    setNeedsDisplay();
  });
  highlighted_ = false;
  if (inside) sendAction();
}

void Slider::mouseDown(const Event& e) {
  if (!isEnabled()) return;
  auto keep = shared_from_this();
  auto valueAt = [&](const Event& ev) {
    double x = convertPointFrom(ev.locationInWindow, nullptr).x;
    double f = bounds().width > 0 ? std::clamp(x / bounds().width, 0.0, 1.0) : 0;
    return min_ + f * (max_ - min_);
  };
  auto moveTo = [&](double v) {
    double before = value_;
    setDoubleValue(v);
    if (continuous_ && value_ != before) sendAction();
  };
  moveTo(valueAt(e));
  Application::shared().trackMouse([&](const Event& ev) {
    if (ev.type == eventtype::leftMouseUp) {
      setDoubleValue(valueAt(ev));
      sendAction();
    } else {
      moveTo(valueAt(ev));
    }
  });
}

void Button::setTitle(std::string title) {
  title_ = std::move(title);
  setNeedsDisplay();
}

void Button::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void Button::setContentTintColor(std::optional<Color> color) {
  tint_ = std::move(color);
  setNeedsDisplay();
}

void Button::setBordered(bool on) {
  bordered_ = on;
  setNeedsDisplay();
}

void Button::setFont(Font f) {
  font_ = f;
  setNeedsDisplay();
}

Size Button::intrinsicContentSize() const {
  double w = 0, h = 0;
  if (image_) w = image_->size().width, h = image_->size().height;
  if (!title_.empty()) {
    TextMetrics m = textMeasurer()->measure(title_, font_);
    w += (w > 0 ? 4 : 0) + m.width;
    h = std::max(h, m.lineHeight);
  }
  if (bordered_) w += 16, h += 6;
  return {w, h};
}

void Button::draw(DrawContext& context, const Rect&) {
  Rect b = bounds();
  if (!isEnabled()) context.setAlpha(0.45);
  if (bordered_) {
    Path p;
    p.addRoundedRect(b.insetBy(0.5, 0.5), 5);
    context.setFillColor(Color::quaternarySystemFillColor());
    context.fillPath(p);
  }
  Color ink = tint_.value_or(Color::labelColor());
  auto line = TextLine::make(title_, font_, ink);
  double contentW = (image_ ? image_->size().width : 0) + (line ? line->width() + (image_ ? 4 : 0) : 0);
  double x = (b.width - contentW) / 2;
  if (image_) {
    Size s = image_->size();
    context.drawImage(*image_, {x, (b.height - s.height) / 2, s.width, s.height}, ink);
    x += s.width + 4;
  }
  if (line) context.drawTextLine(*line, {x, (b.height - (line->ascent() + line->descent())) / 2 + line->descent()});
}

std::optional<std::string> Button::inspectText() const {
  if (title_.empty()) return std::nullopt;
  return title_;
}

std::optional<std::string> Button::inspectSymbol() const {
  if (image_ && image_->isSymbol()) return image_->symbolName();
  return std::nullopt;
}

void Slider::setDoubleValue(double v) {
  value_ = std::clamp(v, min_, max_);
  setNeedsDisplay();
}

namespace controls_range {
// The range min…max (max at least min), with the value moved into it.
void set(double& lo, double& hi, double& value, double min, double max) {
  lo = min, hi = std::max(min, max);
  value = std::clamp(value, lo, hi);
}
}  // namespace controls_range

void Slider::setRange(double min, double max) {
  controls_range::set(min_, max_, value_, min, max);
  setNeedsDisplay();
}

void Slider::draw(DrawContext& context, const Rect&) {
  Rect b = bounds();
  double f = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
  Path track;
  track.addRoundedRect({0, b.midY() - 2, b.width, 4}, 2);
  context.setFillColor(Color::quaternarySystemFillColor());
  context.fillPath(track);
  Path fill;
  fill.addRoundedRect({0, b.midY() - 2, b.width * f, 4}, 2);
  context.setFillColor(Color::controlAccentColor());
  context.fillPath(fill);
}

void Slider::keyDown(const Event& e) {
  constexpr uint16_t kLeft = 123, kRight = 124, kDown = 125, kUp = 126;
  double step = (max_ - min_) / 20;
  if (e.keyCode == kLeft || e.keyCode == kDown)
    step = -step;
  else if (e.keyCode != kRight && e.keyCode != kUp)
    return View::keyDown(e);
  if (!isEnabled()) return;
  setDoubleValue(value_ + step);
  sendAction();
}

// ---- progress indicators ----

void ProgressIndicator::setDoubleValue(double v) {
  if (!std::isfinite(v)) return;
  value_ = std::clamp(v, min_, max_);
  setNeedsDisplay();
}

void ProgressIndicator::setRange(double min, double max) {
  controls_range::set(min_, max_, value_, min, max);
  setNeedsDisplay();
}

void ProgressIndicator::setIndeterminate(bool on) {
  indeterminate_ = on;
  setNeedsDisplay();
}

void ProgressIndicator::draw(DrawContext& context, const Rect&) {
  Rect b = bounds();
  double r = b.height / 2;
  Path track;
  track.addRoundedRect(b, r);
  context.setFillColor(Color::quaternarySystemFillColor());
  context.fillPath(track);
  if (indeterminate_) return;
  Path fill;
  fill.addRoundedRect({0, 0, b.width * fraction(), b.height}, r);
  context.setFillColor(Color::controlAccentColor());
  context.fillPath(fill);
}

// ---- visual effects ----

void VisualEffectView::setMaterial(int raw) {
  material_ = raw;
  setNeedsDisplay();
}

Color VisualEffectView::fillColor(const Appearance& appearance) const {
  // Fixed stand-ins for the blurred materials: light or dark, a little more
  // opaque for the heavier materials (menu, popover, HUD and sheet-like ones).
  bool heavy = material_ == 5 || material_ == 6 || material_ == 7 || material_ == 13 || material_ == 11;
  double a = heavy ? 0.85 : 0.72;
  return appearance.isDark() ? Color::srgb(0.16, 0.16, 0.18, a) : Color::srgb(0.96, 0.96, 0.97, a);
}

void VisualEffectView::draw(DrawContext& context, const Rect&) {
  context.setFillColor(fillColor(effectiveAppearance()));
  context.fillRect(bounds());
}

}  // namespace velmora::ui
