#include "platform/ui/text.hpp"

#include <fmt/format.h>

#include <mutex>

#include "velmora/utf8.hpp"

namespace velmora::ui {

namespace {

std::mutex gMeasurerMutex;
std::shared_ptr<const TextMeasurer>& measurerSlot() {
  static std::shared_ptr<const TextMeasurer> slot;
  return slot;
}

}  // namespace

std::string Font::describe() const {
  return fmt::format("{:g}pt w{:g}{}{}", pointSize, weight, monospacedDigits ? " monoDigits" : "",
                     monospaced ? " mono" : "");
}

TextMetrics FixedAdvanceMeasurer::measure(std::string_view text, const Font& font) const {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    utf8::next(text, &i);
    ++count;
  }
  double size = font.pointSize;
  return {static_cast<double>(count) * factor_ * size, 0.8 * size, 0.2 * size, 1.2 * size};
}

std::shared_ptr<const TextMeasurer> textMeasurer() {
  std::lock_guard lock(gMeasurerMutex);
  auto& slot = measurerSlot();
  if (!slot) slot = pangoTextMeasurer();
  return slot;
}

void setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer) {
  std::lock_guard lock(gMeasurerMutex);
  measurerSlot() = std::move(measurer);
}

void useSystemTextMeasurer() { setTextMeasurer(pangoTextMeasurer()); }

std::optional<TextLine> TextLine::make(std::string text, Font font, std::optional<Color> color) {
  if (text.empty()) return std::nullopt;
  TextLine line{std::move(text), font, std::move(color), {}};
  line.metrics = textMeasurer()->measure(line.text, font);
  return line;
}

ScopedTextMeasurer::ScopedTextMeasurer(std::shared_ptr<const TextMeasurer> measurer) {
  std::lock_guard lock(gMeasurerMutex);
  previous_ = measurerSlot();
  measurerSlot() = std::move(measurer);
}

ScopedTextMeasurer::~ScopedTextMeasurer() {
  std::lock_guard lock(gMeasurerMutex);
  measurerSlot() = std::move(previous_);
}

}  // namespace velmora::ui
