#pragma once
// Fonts and text measuring. Every width the toolkit reports (labels, text
// cells, text layers, text lines) comes from one injectable measurer: the
// Pango measurer in programs, a fixed-advance one in unit tests. Any thread
// may measure: the Pango measurer shares the toolkit's text lock with the
// renderer (render.hpp), and a replaced measurer must be thread-safe too.
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "platform/ui/color.hpp"
#include "platform/ui/geometry.hpp"

namespace velmora::ui {

// Font weights as the desktop numbers them (-1 … 1).
namespace weight {
inline constexpr double ultraLight = -0.8, thin = -0.6, light = -0.4, regular = 0, medium = 0.23,
                        semibold = 0.3, bold = 0.4, heavy = 0.56, black = 0.62;
}

struct Font {
  double pointSize = 13;
  double weight = weight::regular;
  bool monospacedDigits = false;
  bool monospaced = false;

  static Font system(double size, double w = weight::regular) { return {size, w, false, false}; }
  static Font boldSystem(double size) { return {size, weight::bold, false, false}; }
  static Font monospacedDigitSystem(double size, double w = weight::regular) { return {size, w, true, false}; }
  static Font monospacedSystem(double size, double w = weight::regular) { return {size, w, false, true}; }
  bool operator==(const Font&) const = default;
  std::string describe() const;
};

struct TextMetrics {
  double width = 0;   // typographic advance of the whole line
  double ascent = 0;  // above the baseline
  double descent = 0; // below the baseline, positive
  double lineHeight = 0;
  bool operator==(const TextMetrics&) const = default;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // One line: line breaks count as ordinary characters.
  virtual TextMetrics measure(std::string_view text, const Font& font) const = 0;
};

// Every code point advances `factor` × the point size; the line is 1.2 × the
// point size high, 0.8 above the baseline and 0.2 below.
class FixedAdvanceMeasurer final : public TextMeasurer {
 public:
  explicit FixedAdvanceMeasurer(double factor = 0.5) : factor_(factor) {}
  TextMetrics measure(std::string_view text, const Font& font) const override;
  void setFactor(double factor) { factor_ = factor; }

 private:
  double factor_;
};

// The process's measurer (Pango unless replaced). Replacing it is for tests
// and start-up; it is read on every measurement.
std::shared_ptr<const TextMeasurer> textMeasurer();
void setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer);
// Puts the Pango measurer back.
void useSystemTextMeasurer();
// The measurer that lays text out with Pango in the toolkit's fonts.
std::shared_ptr<const TextMeasurer> pangoTextMeasurer();
// The toolkit's fonts are pinned files (Noto Sans CJK, DejaVu Sans); one that
// is missing is said once on standard error. Test hook: other files to pin,
// before any text is measured or drawn in the process.
void usePinnedFontFilesForTesting(std::vector<std::string> files);

// A measured single line of text, ready to draw. With no colour it draws in
// the drawing context's fill colour.
struct TextLine {
  std::string text;
  Font font;
  std::optional<Color> color;
  TextMetrics metrics;

  // None for an empty text.
  static std::optional<TextLine> make(std::string text, Font font, std::optional<Color> color = std::nullopt);
  double width() const { return metrics.width; }
  double ascent() const { return metrics.ascent; }
  double descent() const { return metrics.descent; }
};

// Test hook: a measurer for the length of a scope, the previous one back after.
class ScopedTextMeasurer {
 public:
  explicit ScopedTextMeasurer(std::shared_ptr<const TextMeasurer> measurer);
  ~ScopedTextMeasurer();
  ScopedTextMeasurer(const ScopedTextMeasurer&) = delete;
  ScopedTextMeasurer& operator=(const ScopedTextMeasurer&) = delete;

 private:
  std::shared_ptr<const TextMeasurer> previous_;
};

}  // namespace velmora::ui
