#include "pango_text.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace velmora::ui::detail {

namespace {

// Noto Sans CJK covers Korean; DejaVu Sans fills what it lacks.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
};
constexpr const char* kFamily = "Noto Sans CJK KR,DejaVu Sans";
constexpr const char* kMonoFamily = "Noto Sans Mono CJK KR,DejaVu Sans";

PangoWeight pangoWeight(double w) {
  if (w <= -0.7) return PANGO_WEIGHT_ULTRALIGHT;
  if (w <= -0.5) return PANGO_WEIGHT_THIN;
  if (w <= -0.2) return PANGO_WEIGHT_LIGHT;
  if (w < 0.15) return PANGO_WEIGHT_NORMAL;
  if (w < 0.27) return PANGO_WEIGHT_MEDIUM;
  if (w < 0.35) return PANGO_WEIGHT_SEMIBOLD;
  if (w < 0.5) return PANGO_WEIGHT_BOLD;
  if (w < 0.6) return PANGO_WEIGHT_ULTRABOLD;
  return PANGO_WEIGHT_HEAVY;
}

// The pinned font files (tests may name others before the first text).
std::vector<std::string>& pinnedFontFiles() {
  static std::vector<std::string> files(std::begin(kFontFiles), std::end(kFontFiles));
  return files;
}

PangoFontMap* buildFontMap() {
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!map) map = pango_cairo_font_map_new();
  FcConfig* config = FcConfigCreate();
  bool any = false;
  std::string missing;
  for (const std::string& file : pinnedFontFiles()) {
    if (::access(file.c_str(), R_OK) == 0 && FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str())))
      any = true;
    else
      missing += (missing.empty() ? "" : ", ") + file;
  }
  if (any && PANGO_IS_FC_FONT_MAP(map)) {
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  }
  // Without the pinned files the system's fonts serve (pictures then differ
  // from the reference, measurements stay sound): said once, as the map is
  // made once.
  if (!missing.empty())
    std::fprintf(stderr, "velmora: pinned font files missing (%s): %s\n", missing.c_str(),
                 any ? "the others stand in for them" : "text is drawn in the system's fonts instead");
  FcConfigDestroy(config);
  return map;
}

std::mutex& textMutex() {
  static std::mutex m;
  return m;
}

PangoFontMap* fontMap() {
  static PangoFontMap* map = buildFontMap();
  return map;
}

}  // namespace

TextLock::TextLock() : lock_(textMutex()) {}

PangoContext* makeContext(const TextLock&) {
  PangoContext* context = pango_font_map_create_context(fontMap());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 72);  // 1 point = 1 unit
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

PangoLayout* makeLayout(const TextLock&, PangoContext* context, std::string_view text, const Font& font) {
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.monospaced ? kMonoFamily : kFamily);
  pango_font_description_set_weight(desc, pangoWeight(font.weight));
  pango_font_description_set_absolute_size(desc, font.pointSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  if (font.monospacedDigits) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  return layout;
}

TextMetrics layoutMetrics(const TextLock&, PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double ascent = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  double height = static_cast<double>(logical.height) / PANGO_SCALE;
  return {static_cast<double>(logical.width) / PANGO_SCALE, ascent, height - ascent, height};
}

size_t TextKeyHash::operator()(const TextKey& key) const {
  size_t h = std::hash<std::string>{}(key.text);
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<double>{}(key.font.pointSize));
  mix(std::hash<double>{}(key.font.weight));
  mix((key.font.monospacedDigits ? 1u : 0u) | (key.font.monospaced ? 2u : 0u) |
      (static_cast<unsigned>(key.truncation) << 2));
  mix(std::hash<double>{}(key.width));
  return h;
}

namespace {

// The measurer's context is never tied to a drawing, so a text's metrics
// depend on its characters and font alone and are kept once found: a bar
// measures the same few texts many times over in every layout pass.
class PangoMeasurer final : public TextMeasurer {
 public:
  PangoMeasurer() : context_(makeContext(TextLock())) {}
  ~PangoMeasurer() override {
    TextLock lock;
    g_object_unref(context_);
  }
  TextMetrics measure(std::string_view text, const Font& font) const override {
    TextLock lock;
    TextKey key{std::string(text), font};
    if (const TextMetrics* known = measured_.find(key)) return *known;
    LayoutRef layout(makeLayout(lock, context_, text, font));
    TextMetrics m = layoutMetrics(lock, layout.get());
    measured_.put(key, m);
    return m;
  }

 private:
  PangoContext* context_;
  mutable RecentCache<TextKey, TextMetrics, TextKeyHash> measured_{512};
};

}  // namespace

}  // namespace velmora::ui::detail

namespace velmora::ui {

std::shared_ptr<const TextMeasurer> pangoTextMeasurer() {
  static const auto measurer = std::make_shared<const detail::PangoMeasurer>();
  return measurer;
}

void usePinnedFontFilesForTesting(std::vector<std::string> files) { detail::pinnedFontFiles() = std::move(files); }

}  // namespace velmora::ui
