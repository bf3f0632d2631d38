// Drawing a window of labels through the toolkit against drawing the same
// text runs with Pango directly on a surface of the same size (the goal: at
// most twice the direct time), and PNG encoding on its own.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>

#include "platform/ui/application.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/render.hpp"
#include "platform/ui/window.hpp"

namespace {

using namespace velmora::ui;

constexpr double kWidth = 1512, kHeight = 38;

std::string labelText(int i) { return fmt::format("모듈 {} · 42%", i); }

std::shared_ptr<Window> labelWindow(int count) {
  auto window = Window::make({0, 0, kWidth, kHeight}, stylemask::borderless);
  window->setBackgroundColor(Color::clear());
  for (int i = 0; i < count; ++i) {
    auto label = TextField::label(labelText(i));
    label->setFont(Font::system(12));
    label->sizeToFit();
    label->setFrameOrigin({static_cast<double>((i * 29) % 1400), (i % 2) * 18.0});
    window->contentView()->addSubview(label);
  }
  return window;
}

void BM_ToolkitLabels(benchmark::State& state) {
  auto window = labelWindow(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto image = renderWindow(*window);
    benchmark::DoNotOptimize(image);
  }
}

void BM_DirectPango(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  PangoFontMap* map = pango_cairo_font_map_get_default();
  for (auto _ : state) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth), static_cast<int>(kHeight));
    cairo_t* cr = cairo_create(s);
    PangoContext* context = pango_font_map_create_context(map);
    pango_cairo_update_context(cr, context);
    PangoFontDescription* desc = pango_font_description_from_string("Noto Sans CJK KR 12px");
    for (int i = 0; i < count; ++i) {
      PangoLayout* layout = pango_layout_new(context);
      std::string text = labelText(i);
      pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
      pango_layout_set_font_description(layout, desc);
      cairo_move_to(cr, (i * 29) % 1400, (i % 2) * 18.0);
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
}

void BM_PngEncode(benchmark::State& state) {
  auto window = labelWindow(50);
  auto image = renderWindow(*window);
  for (auto _ : state) {
    auto png = encodePng(*image);
    benchmark::DoNotOptimize(png);
  }
}

}  // namespace

BENCHMARK(BM_ToolkitLabels)->Arg(13)->Arg(50);
BENCHMARK(BM_DirectPango)->Arg(13)->Arg(50);
BENCHMARK(BM_PngEncode);
