// Drawing a window of labels through the toolkit against drawing the same
// text runs with Pango directly on a surface of the same size (the goal: at
// most twice the direct time), and PNG encoding on its own.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <utility>

#include "direct_pango.hpp"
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
  const auto count = static_cast<size_t>(state.range(0));
  for (auto _ : state)
    direct_pango::draw(static_cast<int>(kWidth), static_cast<int>(kHeight), count,
                       [](size_t i) { return labelText(static_cast<int>(i)); },
                       [](size_t i) { return std::pair<double, double>((i * 29) % 1400, (i % 2) * 18.0); });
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
