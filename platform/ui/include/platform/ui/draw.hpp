#pragma once
// The drawing context custom views draw through (y up, points): paths with
// fill and stroke, global alpha, the destination-out blend, transparency
// layers, text lines and images. The renderer hands views a Cairo context;
// tests may hand them a RecordingContext and read what was drawn.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/text.hpp"

namespace velmora::ui {

enum class BlendMode { normal, destinationOut, copy, clear };

class DrawContext {
 public:
  virtual ~DrawContext() = default;
  virtual void save() = 0;
  virtual void restore() = 0;
  virtual void translate(double dx, double dy) = 0;
  virtual void scale(double sx, double sy) = 0;
  // Colours resolve in the current drawing appearance when set.
  virtual void setFillColor(const Color& color) = 0;
  virtual void setStrokeColor(const Color& color) = 0;
  virtual void setLineWidth(double width) = 0;
  virtual void setAlpha(double alpha) = 0;
  virtual void setBlendMode(BlendMode mode) = 0;
  virtual void fillPath(const Path& path) = 0;
  virtual void strokePath(const Path& path) = 0;
  virtual void clip(const Path& path) = 0;
  // Makes the rectangle fully transparent.
  virtual void clearRect(const Rect& rect) = 0;
  virtual void beginTransparencyLayer() = 0;
  virtual void endTransparencyLayer() = 0;
  // The line's baseline starts at `origin`; a line without a colour uses the fill colour.
  virtual void drawTextLine(const TextLine& line, Point origin) = 0;
  // Template images take `tint` (else the fill colour).
  virtual void drawImage(const Image& image, const Rect& rect, std::optional<Color> tint = std::nullopt) = 0;

  void fillRect(const Rect& r) {
    Path p;
    p.addRect(r);
    fillPath(p);
  }
};

// Records each call as one line of text ("fill path(5 elements in 0,0 10x10) srgb(...)").
class RecordingContext final : public DrawContext {
 public:
  void save() override { ops.push_back("save"); }
  void restore() override { ops.push_back("restore"); }
  void translate(double dx, double dy) override;
  void scale(double sx, double sy) override;
  void setFillColor(const Color& color) override { fill_ = color.resolved(currentDrawingAppearance()); }
  void setStrokeColor(const Color& color) override { stroke_ = color.resolved(currentDrawingAppearance()); }
  void setLineWidth(double width) override { lineWidth_ = width; }
  void setAlpha(double alpha) override;
  void setBlendMode(BlendMode mode) override;
  void fillPath(const Path& path) override;
  void strokePath(const Path& path) override;
  void clip(const Path& path) override;
  void clearRect(const Rect& rect) override;
  void beginTransparencyLayer() override { ops.push_back("begin transparency layer"); }
  void endTransparencyLayer() override { ops.push_back("end transparency layer"); }
  void drawTextLine(const TextLine& line, Point origin) override;
  void drawImage(const Image& image, const Rect& rect, std::optional<Color> tint) override;

  std::vector<std::string> ops;

 private:
  Color fill_ = Color::black(), stroke_ = Color::black();
  double lineWidth_ = 1;
};

}  // namespace velmora::ui
