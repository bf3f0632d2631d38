#pragma once
// The drawing context the renderer hands custom views, over Cairo.
#include <cairo.h>

#include <mutex>
#include <optional>
#include <vector>

#include "platform/ui/draw.hpp"
#include "platform/ui/layer.hpp"

namespace velmora::ui::detail {

// Cairo is drawn with from more than one thread (screenshots on the capture
// service's threads, windows on the main thread), and Cairo passes memory
// between them: a context or pattern one thread gives back is the next one
// another thread makes, and font options and scaled fonts are shared by all.
// Every Cairo context of the toolkit is therefore made, drawn with and
// destroyed with this lock held: the hand-over from one thread to the next
// goes through it. It is the lock the committed layer state is read under
// (recursive), which every layer drawing holds already.
inline std::recursive_mutex& drawingLock() { return Layer::committedLock(); }

void setSource(cairo_t* cr, const Rgba& c, double alpha);
void appendPath(cairo_t* cr, const Path& path);
Point topLeftOf(cairo_t* cr, const Rect& r);
void drawText(cairo_t* cr, const std::string& text, const Font& font, const Rgba& color, double alpha,
              Point topLeft, double width, TextAlignment alignment, TruncationMode truncation);
void drawImage(cairo_t* cr, const Image& image, const Rect& rect, const std::optional<Rgba>& tint, double alpha);

class CairoContext final : public DrawContext {
 public:
  explicit CairoContext(cairo_t* cr) : cr_(cr) { stack_.push_back({}); }
  void save() override {
    cairo_save(cr_);
    stack_.push_back(stack_.back());
  }
  void restore() override {
    if (stack_.size() <= 1) return;
    cairo_restore(cr_);
    stack_.pop_back();
  }
  void translate(double dx, double dy) override { cairo_translate(cr_, dx, dy); }
  void scale(double sx, double sy) override { cairo_scale(cr_, sx, sy); }
  void setFillColor(const Color& color) override { st().fill = color.components(); }
  void setStrokeColor(const Color& color) override { st().stroke = color.components(); }
  void setLineWidth(double width) override { st().lineWidth = width; }
  void setAlpha(double alpha) override { st().alpha = alpha; }
  void setBlendMode(BlendMode mode) override {
    st().blend = mode;
    cairo_set_operator(cr_, mode == BlendMode::destinationOut ? CAIRO_OPERATOR_DEST_OUT
                            : mode == BlendMode::copy         ? CAIRO_OPERATOR_SOURCE
                            : mode == BlendMode::clear        ? CAIRO_OPERATOR_CLEAR
                                                              : CAIRO_OPERATOR_OVER);
  }
  void fillPath(const Path& path) override {
    cairo_new_path(cr_);
    appendPath(cr_, path);
    setSource(cr_, st().fill, st().alpha);
    cairo_fill(cr_);
  }
  void strokePath(const Path& path) override {
    cairo_new_path(cr_);
    appendPath(cr_, path);
    setSource(cr_, st().stroke, st().alpha);
    cairo_set_line_width(cr_, st().lineWidth);
    cairo_stroke(cr_);
  }
  void clip(const Path& path) override {
    cairo_new_path(cr_);
    appendPath(cr_, path);
    cairo_clip(cr_);
  }
  void clearRect(const Rect& rect) override {
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }
  void beginTransparencyLayer() override {
    layers_.push_back(st().alpha);
    save();
    cairo_push_group(cr_);
    st().alpha = 1;
    setBlendMode(BlendMode::normal);
  }
  void endTransparencyLayer() override {
    if (layers_.empty()) return;
    double alpha = layers_.back();
    layers_.pop_back();
    // Restoring brings the source of before the layer back, so the group is
    // set as the source only after it.
    cairo_pattern_t* group = cairo_pop_group(cr_);
    restore();
    cairo_set_source(cr_, group);
    cairo_paint_with_alpha(cr_, alpha);
    cairo_pattern_destroy(group);
  }
  void drawTextLine(const TextLine& line, Point origin) override {
    Rgba c = line.color ? line.color->components() : st().fill;
    drawText(cr_, line.text, line.font, c, st().alpha, {origin.x, origin.y + line.ascent()}, 0,
             TextAlignment::natural, TruncationMode::none);
  }
  void drawImage(const Image& image, const Rect& rect, std::optional<Color> tint) override {
    std::optional<Rgba> t = tint ? std::optional<Rgba>(tint->components()) : std::optional<Rgba>(st().fill);
    detail::drawImage(cr_, image, rect, t, st().alpha);
  }

 private:
  struct State {
    Rgba fill{0, 0, 0, 1}, stroke{0, 0, 0, 1};
    double lineWidth = 1, alpha = 1;
    BlendMode blend = BlendMode::normal;
  };
  State& st() { return stack_.back(); }
  cairo_t* cr_;
  std::vector<State> stack_;
  std::vector<double> layers_;
};

}  // namespace velmora::ui::detail
