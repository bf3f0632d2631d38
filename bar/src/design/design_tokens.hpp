#pragma once
// The bar's one set of visual constants: colours (fixed and adaptive to the
// light or dark appearance), metrics, fonts, timings and a few layout
// functions. Every view of the bar and of its modules draws with these.
//
//   ui::Color c = DesignTokens::resolvedColor(DesignTokens::text(), ui::Appearance::dark());
//   double r = DesignTokens::contrast(DesignTokens::text(), DesignTokens::surfacePill(), 0.5);
//   double w = DesignTokens::flowWidth({10, 20, 30}, 8);        // 76
//   if (DesignTokens::Animation::motionEnabled()) { ... }       // read at each call
//
// Colour and font tokens are made on first use and shared afterwards; the
// adaptive colours resolve anew each time they are drawn.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/color.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/text.hpp"

namespace velmora::bar::DesignTokens {

namespace ui = velmora::ui;

// ---- Colours ----

namespace Palette {
const ui::Color& white();
const ui::Color& grey();
const ui::Color& blue();
const ui::Color& red();
const ui::Color& green();
const ui::Color& yellow();
const ui::Color& orange();
const ui::Color& bg0();
const ui::Color& bg1();
const ui::Color& bg2();
const ui::Color& bg3();
}  // namespace Palette

// Adaptive colours, named "Velmora.bar.<token>".
const ui::Color& pillHairline();
const ui::Color& statusDivider();
const ui::Color& text();
const ui::Color& textMuted();
const ui::Color& accent();
const ui::Color& alert();
const ui::Color& success();
const ui::Color& warning();
const ui::Color& charge();
const ui::Color& surfacePod();
const ui::Color& surfacePill();
const ui::Color& surfaceIsland();
// System colours.
const ui::Color& edge();
const ui::Color& fill();

// Runs body with `appearance` as this thread's drawing appearance and returns
// what it returned; the previous drawing appearance is back afterwards.
template <class Body>
auto withAppearance(const ui::Appearance& appearance, Body&& body) -> decltype(body()) {
  std::optional<decltype(body())> out;
  ui::performAsCurrentDrawingAppearance(appearance, [&] { out.emplace(body()); });
  return std::move(*out);
}

// The colour as a fixed sRGB colour for that appearance.
ui::Color resolvedColor(const ui::Color& color, const ui::Appearance& appearance);
// The fixed colour a layer is given for that appearance (layers take no
// dynamic colours: they must be set again when the appearance changes).
ui::Color cgColor(const ui::Color& color, const ui::Appearance& appearance);
// Red, green, blue and alpha in 0...1 for that appearance.
ui::Rgba srgbComponents(const ui::Color& color, const ui::Appearance& appearance);
// The contrast ratio (1...21, WCAG 2 luminance) of the foreground drawn with
// `opacity` on the background, the background being translucent over a grey
// wallpaper of level `wallpaper` (0 black ... 1 white), with an optional
// highlight laid over the background.
double contrast(const ui::Color& foreground, const ui::Color& background, double wallpaper,
                double opacity = 1.0, const std::optional<ui::Color>& highlight = std::nullopt,
                const ui::Appearance& appearance = ui::currentDrawingAppearance());
// An opaque colour read from hexadecimal text: an optional leading "#", then
// white space, an optional "0x" and the digits; the lowest 24 bits are
// red, green and blue. No digits read as black.
ui::Color rgb0HexToColor(std::string_view text);

// ---- Metrics ----

inline constexpr double barHeight = 38;
inline constexpr double islandHeight = 28;
inline constexpr double islandRadius = 14;
inline constexpr double islandInsetX = 8;
inline constexpr double pillInsetX = 12;
inline constexpr double islandWMinLeft = 0;
inline constexpr double islandWMinRight = 0;
inline constexpr double segmentGap = 8;
inline constexpr double statusGroupGap = 24;
inline constexpr double statusDividerHeight = 12;
inline constexpr double itemPadding = 4;
inline constexpr double insetFine = 4;
inline constexpr double batteryIconWidth = 20;
inline constexpr double focusedAppNameWidth = 160;
inline constexpr double edgeMargin = 10;
inline constexpr double borderWidth = 1;
inline constexpr double popupRadius = 16;
inline constexpr double popupBlur = 20;
inline constexpr double notchWidth = 200;
inline constexpr double notchFillRadius = 12;
inline constexpr double collarRingWidth = 1.5;
inline constexpr double defaultTopOffset = 0;
inline constexpr double maxTopOffset = 120;
inline constexpr double defaultVerticalPadding = 5;
inline constexpr double maxVerticalPadding = 10;

inline constexpr double cardWidthMin = 240;
inline constexpr double cardWidthMax = 360;
inline constexpr double cardHeight = 79;
inline constexpr double cardHeightMax = 340;
inline constexpr double cardMediaRowHeight = 20;
inline constexpr double cardProgressHeight = 3;
inline constexpr double cardRowGap = 6;
inline constexpr double cardSectionGap = 10;
inline constexpr double cardDividerHeight = 1;
inline constexpr double cardUtilRowHeight = 24;
inline constexpr double cardFileStackSummaryHeight = 20;
inline constexpr double hoverGrace = 0.25;  // seconds

inline constexpr double chipIconSize = 13;
inline constexpr double chipIconGap = 2;
inline constexpr double workspaceChipGap = 12;
inline constexpr int chipIconMax = 4;
inline constexpr int chipIconCacheLimit = 16;
inline constexpr double chipDimAlpha = 0.65;
inline constexpr double chipDimHoverAlpha = 0.85;
inline constexpr double chipActiveFillAlpha = 0.08;

const ui::Font& iconFont();
const ui::Font& textFont();
const ui::Font& numFont();
const ui::Font& chipBadgeFont();

// The sum of the widths, first to last, plus gap × (count − 1); 0 when empty.
double flowWidth(const std::vector<double>& widths, double gap);

namespace Media {
inline constexpr double width = 320;
inline constexpr double height = 256;
inline constexpr double padding = 16;
inline constexpr double gap = 12;
inline constexpr double artworkSize = 64;
inline constexpr double titleSize = 13;
inline constexpr double row = 20;
inline constexpr double button = 32;
inline constexpr double controlsY = 96;
inline constexpr double progressY = 152;
inline constexpr double progressHeight = 4;
inline constexpr double volumeY = 24;
inline constexpr double volumeValueWidth = 40;
inline constexpr double titleCapWidth = 180;
inline constexpr double titleLoopGap = 24;
inline constexpr double titleScrollSpeed = 24;  // points per second
inline constexpr double titleInitialHold = 2.0;  // seconds
inline constexpr double titleFadeWidth = 8;
inline constexpr double titleEdgeFadeDuration = 0.15;  // seconds
inline constexpr double inlineButtonWidth = 28;
inline constexpr double inlineTitleMinWidth = 32;
}  // namespace Media

namespace HoverCard {
inline constexpr double width = 280;
inline constexpr double padding = 14;
inline constexpr double titleHeight = 16;
inline constexpr double titleGap = 10;
inline constexpr double rowHeight = 22;
inline constexpr double rowGap = 8;
inline constexpr double sectionHeight = 14;
inline constexpr double sectionGap = 4;
inline constexpr double sectionTopGap = 10;
inline constexpr double footerGap = 10;
inline constexpr double footerHeight = 11;
inline constexpr double barWidth = 84;
inline constexpr double barHeight = 5;
inline constexpr double nameWidth = 40;
inline constexpr double percentWidth = 34;
inline constexpr double resetWidth = 46;
inline constexpr double chipGap = 8;
inline constexpr double currentDotSize = 5;
inline constexpr double sliderWidth = 132;
inline constexpr double sliderHeight = 20;
inline constexpr double sliderRowHeight = 24;
inline constexpr double valueWidth = 44;
inline constexpr double detailValueWidth = 120;
inline constexpr double detailRowHeight = 18;
inline constexpr double detailRowGap = 4;
inline constexpr double rowIconWidth = 16;
inline constexpr double networkGraphHeight = 64;

const ui::Font& titleFont();
const ui::Font& sectionFont();
const ui::Font& nameFont();
const ui::Font& percentFont();
const ui::Font& resetFont();
const ui::Font& footerFont();
const ui::Font& bigFont();
const ui::Color& surface();

// The height of a card with `windowCount` rows, grouped in `sectionCount`
// sections (none when 0 or less), with or without the footer.
double height(int64_t windowCount, int64_t sectionCount = 0, bool hasFooter = true);
}  // namespace HoverCard

namespace Usage {
inline constexpr double columnWidth = 32;
inline constexpr double percentHeight = 12;
inline constexpr double captionHeight = 9;
const ui::Font& percentFont();
const ui::Font& captionFont();
}  // namespace Usage

namespace Gauge {
inline constexpr double barWidth = 3;
inline constexpr double barHeight = 13;
inline constexpr double cornerRadius = 1;
// The percent clamped to 0...100, as a fraction 0...1.
double fraction(int64_t percent);
}  // namespace Gauge

// Reference values of the system menu bar and its materials (raw values of
// the visual-effect materials).
namespace Native {
inline constexpr int materialRawValue = 22;
inline constexpr std::string_view materialName = "menuBar";
inline constexpr int resolvedRawValue = 22;
inline constexpr int resolvedMaterial = 22;
inline const std::vector<int> fallbackRawValues = {10, 6};
inline constexpr int pillMaterial = 6;
inline constexpr int cardMaterial = 6;
inline constexpr double cardBlurApproximates = 20;
inline constexpr double bgLumaDelta = -26.6;
inline constexpr double glyphHeightPt = 9;
inline constexpr double itemGapPt = 12;
inline constexpr double menuBarHeightPt = 24;
}  // namespace Native

namespace Animation {
inline constexpr double collarFade = 0.15;
inline constexpr double cardOpen = 0.15;
inline constexpr double cardClose = 0.15;
inline constexpr double collarIdleDim = 0;
inline constexpr ui::TimingFunction timingFunction = ui::TimingFunction::easeInEaseOut;
// These read the desktop's Reduce Motion setting at every call.
bool motionEnabled();
double collarFadeReducedMotion();
double cardOpenReducedMotion();
double cardCloseReducedMotion();
}  // namespace Animation

}  // namespace velmora::bar::DesignTokens
