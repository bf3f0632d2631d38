#pragma once
// The reference the toolkit's text drawing is measured against: text runs
// drawn straight with Pango and Cairo on a fresh ARGB surface, in one font
// context and one font description, as little as a caller of Pango needs.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <string>
#include <utility>

namespace direct_pango {

// One pass: a `width` × `height` surface, `count` runs, run i the text
// `text(i)` at the point `at(i)` (a pair of x and y), in 85% black.
template <class Text, class At>
void draw(int width, int height, std::size_t count, Text&& text, At&& at) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_update_context(cr, context);
  PangoFontDescription* desc = pango_font_description_from_string("Noto Sans CJK KR 12px");
  for (std::size_t i = 0; i < count; ++i) {
    PangoLayout* layout = pango_layout_new(context);
    const std::string run = text(i);
    pango_layout_set_text(layout, run.data(), static_cast<int>(run.size()));
    pango_layout_set_font_description(layout, desc);
    const std::pair<double, double> point = at(i);
    cairo_move_to(cr, point.first, point.second);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.85);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
  pango_font_description_free(desc);
  g_object_unref(context);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
  cairo_surface_destroy(s);
}

}  // namespace direct_pango
