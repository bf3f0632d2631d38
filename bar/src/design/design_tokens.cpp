#include "design/design_tokens.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "design/hex_digit.hpp"
#include "platform/ui/application.hpp"

namespace velmora::bar::DesignTokens {

namespace {

// A fixed sRGB colour from 0xRRGGBB, each component exactly n/255.
ui::Color hexColor(uint32_t rgb, double alpha = 1) {
  return ui::Color::srgb(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                         alpha);
}

ui::Color adaptive(std::string_view name, ui::Color light, ui::Color dark) {
  return ui::Color::dynamic("Velmora.bar." + std::string(name),
                            [light = std::move(light), dark = std::move(dark)](const ui::Appearance& a) {
                              auto match = a.bestMatch({ui::Appearance::aqua, ui::Appearance::darkAqua});
                              return match && *match == ui::Appearance::darkAqua ? dark : light;
                            });
}

double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(double r, double g, double b) {
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

}  // namespace

// Each token is made once, on first use (function-local statics are
// thread-safe), and shared afterwards.
#define VELMORA_TOKEN(type, name, ...) \
  const type& name() {                 \
    static const type value = __VA_ARGS__; \
    return value;                      \
  }

namespace Palette {
VELMORA_TOKEN(ui::Color, white, hexColor(0xE5E7EB))
VELMORA_TOKEN(ui::Color, grey, hexColor(0x8B909A))
VELMORA_TOKEN(ui::Color, blue, hexColor(0x6CB6FF))
VELMORA_TOKEN(ui::Color, red, hexColor(0xFF7B72))
VELMORA_TOKEN(ui::Color, green, hexColor(0x8DC891))
VELMORA_TOKEN(ui::Color, yellow, hexColor(0xE5C07B))
VELMORA_TOKEN(ui::Color, orange, hexColor(0xFFA657))
VELMORA_TOKEN(ui::Color, bg0, hexColor(0x1F2026, 217 / 255.0))
VELMORA_TOKEN(ui::Color, bg1, hexColor(0x2A2C33, 230 / 255.0))
VELMORA_TOKEN(ui::Color, bg2, hexColor(0x3B3E47))
VELMORA_TOKEN(ui::Color, bg3, hexColor(0x4A4E59))
}  // namespace Palette

VELMORA_TOKEN(ui::Color, pillHairline,
              adaptive("pillHairline", ui::Color::black().withAlpha(0.06), ui::Color::whiteColor().withAlpha(0.08)))
VELMORA_TOKEN(ui::Color, statusDivider,
              adaptive("statusDivider", ui::Color::black().withAlpha(0.10), ui::Color::whiteColor().withAlpha(0.14)))
VELMORA_TOKEN(ui::Color, text, adaptive("text", hexColor(0x24272F), Palette::white()))
VELMORA_TOKEN(ui::Color, textMuted, adaptive("textMuted", hexColor(0x484D58), hexColor(0xB8BDC7)))
VELMORA_TOKEN(ui::Color, accent, adaptive("accent", hexColor(0x1458A6), Palette::blue()))
VELMORA_TOKEN(ui::Color, alert, adaptive("alert", hexColor(0xAF2825), Palette::red()))
VELMORA_TOKEN(ui::Color, success, adaptive("success", hexColor(0x23622C), Palette::green()))
VELMORA_TOKEN(ui::Color, warning, adaptive("warning", hexColor(0x735000), Palette::yellow()))
VELMORA_TOKEN(ui::Color, charge, adaptive("charge", hexColor(0x8B4400), Palette::orange()))
VELMORA_TOKEN(ui::Color, surfacePod, adaptive("surfacePod", hexColor(0xF7F7F9, 217 / 255.0), Palette::bg0()))
VELMORA_TOKEN(ui::Color, surfacePill,
              adaptive("surfacePill", hexColor(0xF7F7F9, 230 / 255.0), hexColor(0x1F2026, 230 / 255.0)))
VELMORA_TOKEN(ui::Color, surfaceIsland, adaptive("surfaceIsland", hexColor(0xF0F1F4, 230 / 255.0), Palette::bg1()))
VELMORA_TOKEN(ui::Color, edge, ui::Color::separatorColor())
VELMORA_TOKEN(ui::Color, fill, ui::Color::quaternarySystemFillColor())

VELMORA_TOKEN(ui::Font, iconFont, ui::Font::system(13, ui::weight::regular))
VELMORA_TOKEN(ui::Font, textFont, ui::Font::system(12, ui::weight::medium))
VELMORA_TOKEN(ui::Font, numFont, ui::Font::monospacedDigitSystem(12, ui::weight::medium))
VELMORA_TOKEN(ui::Font, chipBadgeFont, ui::Font::monospacedDigitSystem(9, ui::weight::medium))

namespace HoverCard {
VELMORA_TOKEN(ui::Font, titleFont, ui::Font::system(13, ui::weight::semibold))
VELMORA_TOKEN(ui::Font, sectionFont, ui::Font::system(11, ui::weight::semibold))
VELMORA_TOKEN(ui::Font, nameFont, ui::Font::system(12, ui::weight::regular))
VELMORA_TOKEN(ui::Font, percentFont, ui::Font::monospacedDigitSystem(12, ui::weight::medium))
VELMORA_TOKEN(ui::Font, resetFont, ui::Font::monospacedDigitSystem(11, ui::weight::regular))
VELMORA_TOKEN(ui::Font, footerFont, ui::Font::monospacedDigitSystem(10, ui::weight::regular))
VELMORA_TOKEN(ui::Font, bigFont, ui::Font::monospacedDigitSystem(20, ui::weight::medium))
VELMORA_TOKEN(ui::Color, surface,
              adaptive("hoverCardSurface", hexColor(0xF7F7F9, 112 / 255.0), hexColor(0x1F2026, 80 / 255.0)))

double height(int64_t windowCount, int64_t sectionCount, bool hasFooter) {
  const double n = static_cast<double>(windowCount);
  double gaps = 0, sections = 0;
  if (sectionCount <= 0) {
    gaps = std::max<double>(n - 1, 0);
  } else {
    const double s = static_cast<double>(sectionCount);
    gaps = std::max<double>(n - s, 0);
    sections = s * (sectionHeight + sectionGap) + (s - 1) * sectionTopGap;
  }
  return 2 * padding + titleHeight + titleGap + n * rowHeight + gaps * rowGap + sections +
         (hasFooter ? footerGap + footerHeight : 0);
}
}  // namespace HoverCard

namespace Usage {
VELMORA_TOKEN(ui::Font, percentFont, ui::Font::monospacedDigitSystem(10, ui::weight::medium))
VELMORA_TOKEN(ui::Font, captionFont, ui::Font::monospacedDigitSystem(8, ui::weight::regular))
}  // namespace Usage

#undef VELMORA_TOKEN

ui::Color resolvedColor(const ui::Color& color, const ui::Appearance& appearance) {
  return withAppearance(appearance, [&] {
    ui::Rgba c = color.components();
    return ui::Color::srgb(c.r, c.g, c.b, c.a);
  });
}

ui::Color cgColor(const ui::Color& color, const ui::Appearance& appearance) {
  return resolvedColor(color, appearance);
}

ui::Rgba srgbComponents(const ui::Color& color, const ui::Appearance& appearance) {
  return withAppearance(appearance, [&] { return color.components(); });
}

double contrast(const ui::Color& foreground, const ui::Color& background, double wallpaper, double opacity,
                const std::optional<ui::Color>& highlight, const ui::Appearance& appearance) {
  const ui::Rgba f = srgbComponents(foreground, appearance);
  const ui::Rgba b = srgbComponents(background, appearance);
  double s[3] = {b.r * b.a + wallpaper * (1 - b.a), b.g * b.a + wallpaper * (1 - b.a),
                 b.b * b.a + wallpaper * (1 - b.a)};
  if (highlight) {
    const ui::Rgba h = srgbComponents(*highlight, appearance);
    const double hc[3] = {h.r, h.g, h.b};
    for (int i = 0; i < 3; ++i) s[i] = hc[i] * h.a + s[i] * (1 - h.a);
  }
  const double lb = luminance(s[0], s[1], s[2]);
  const double k = opacity * f.a;
  const double fc[3] = {f.r, f.g, f.b};
  double mixed[3];
  for (int i = 0; i < 3; ++i) mixed[i] = fc[i] * k + (1 - k) * s[i];
  const double lf = luminance(mixed[0], mixed[1], mixed[2]);
  return (std::max(lb, lf) + 0.05) / (std::min(lb, lf) + 0.05);
}

ui::Color rgb0HexToColor(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
      hexDigit(text[i + 2]) >= 0)
    i += 2;
  // As the platform's scanner: past 64 bits the value stays at its maximum.
  uint64_t v = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const int d = hexDigit(text[i]);
    if (d < 0) break;
    if (v > (std::numeric_limits<uint64_t>::max() >> 4)) overflow = true;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  if (overflow) v = std::numeric_limits<uint64_t>::max();
  return hexColor(static_cast<uint32_t>(v & 0xFFFFFF));
}

double flowWidth(const std::vector<double>& widths, double gap) {
  if (widths.empty()) return 0;
  double sum = 0;
  for (double w : widths) sum += w;
  return sum + gap * static_cast<double>(widths.size() - 1);
}

namespace Gauge {
double fraction(int64_t percent) { return static_cast<double>(std::clamp<int64_t>(percent, 0, 100)) / 100.0; }
}  // namespace Gauge

namespace Animation {
bool motionEnabled() { return !ui::Application::shared().reduceMotion(); }
double collarFadeReducedMotion() { return motionEnabled() ? collarFade : 0; }
double cardOpenReducedMotion() { return motionEnabled() ? cardOpen : 0; }
double cardCloseReducedMotion() { return motionEnabled() ? cardClose : 0; }
}  // namespace Animation

}  // namespace velmora::bar::DesignTokens
