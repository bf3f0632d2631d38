#include "platform/ui/draw.hpp"

#include <fmt/format.h>

namespace velmora::ui {

void RecordingContext::translate(double dx, double dy) { ops.push_back(fmt::format("translate {:g} {:g}", dx, dy)); }
void RecordingContext::scale(double sx, double sy) { ops.push_back(fmt::format("scale {:g} {:g}", sx, sy)); }
void RecordingContext::setAlpha(double alpha) { ops.push_back(fmt::format("alpha {:g}", alpha)); }
void RecordingContext::setBlendMode(BlendMode mode) {
  static const char* names[] = {"normal", "destinationOut", "copy", "clear"};
  ops.push_back(fmt::format("blend {}", names[static_cast<int>(mode)]));
}
void RecordingContext::fillPath(const Path& path) { ops.push_back("fill " + path.describe() + " " + fill_.describe()); }
void RecordingContext::strokePath(const Path& path) {
  ops.push_back(fmt::format("stroke {} {} width {:g}", path.describe(), stroke_.describe(), lineWidth_));
}
void RecordingContext::clip(const Path& path) { ops.push_back("clip " + path.describe()); }
void RecordingContext::clearRect(const Rect& r) {
  ops.push_back(fmt::format("clear ({:g}, {:g}, {:g}, {:g})", r.x, r.y, r.width, r.height));
}
void RecordingContext::drawTextLine(const TextLine& line, Point origin) {
  ops.push_back(fmt::format("text \"{}\" at ({:g}, {:g}) {}", line.text, origin.x, origin.y,
                            line.color ? line.color->describe() : fill_.describe()));
}
void RecordingContext::drawImage(const Image& image, const Rect& r, std::optional<Color> tint) {
  ops.push_back(fmt::format("image {} in ({:g}, {:g}, {:g}, {:g}){}",
                            image.isSymbol() ? image.symbolName() : fmt::format("{}x{}", image.pixelWidth(), image.pixelHeight()),
                            r.x, r.y, r.width, r.height, tint ? " tint " + tint->describe() : ""));
}

}  // namespace velmora::ui
