// A full redraw of one bar panel (layout pass and render) with every slot
// showing text, against drawing the same number of text runs with Pango
// directly (the goal: at most three times the direct time); and the layout
// pass alone for 1, 4 and 13 modules of 1 to 4 items each, whose cost per
// item should stay flat (at 52 items at most twice that at 4).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "direct_pango.hpp"
#include "modules/module_set.hpp"
#include "panel/bar_content_view.hpp"
#include "panel/bar_panel.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/render.hpp"
#include "views/module_item_view.hpp"

namespace {

using namespace velmora;
using namespace velmora::bar;

ui::Screen notchedScreen() {
  ui::Screen s;
  s.screenNumber = 1;
  s.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
  s.frame = {0, 0, 1512, 982};
  s.safeAreaInsets.top = 32;
  return s;
}

void showText(const std::shared_ptr<ModulePod>& pod, const std::string& text) {
  std::dynamic_pointer_cast<ModuleItemView>(pod->items().at(0))->setText(text);
  pod->setHidden(false);
}

// Every slot of both islands shows a text; answers how many text runs.
int fillSlots(ModuleSet& m, BarContentView& content) {
  showText(m.media->pod(), "Midnight City — M83");
  showText(m.codexUsage->pod(), "codex 12% · 3h");
  m.cpu->item()->setText("CPU 12%");
  m.memory->item()->setText("MEM 40%");
  m.network->item()->show({0.1, 0.5, 0.3}, "1.2 MB/s");
  showText(m.media->volumePod(), "볼륨 50%");
  showText(m.battery->pod(), "90%");
  showText(m.clock->pod(), "5월 3일(토) 14:05");
  auto& focused = *std::dynamic_pointer_cast<ModuleItemView>(content.focusedAppZone()->items().at(0));
  focused.setText("Safari");
  content.focusedAppZone()->setHidden(false);
  return 9;
}

struct Panel {
  std::shared_ptr<ModuleSet> modules = std::make_shared<ModuleSet>();
  std::shared_ptr<BarPanel> panel = BarPanel::make(notchedScreen());
  std::shared_ptr<BarContentView> content;
  int runs = 0;

  Panel() {
    content = std::make_shared<BarContentView>(modules, BarSettings{}, true, 1, notchedScreen().uuid);
    panel->setContent(content);
    runs = fillSlots(*modules, *content);
    panel->layoutIfNeeded();
  }
};

void BM_PanelRedraw(benchmark::State& state) {
  Panel p;
  for (auto _ : state) {
    p.content->setNeedsLayout();
    auto image = ui::renderWindow(*p.panel);
    benchmark::DoNotOptimize(image);
  }
  state.counters["textRuns"] = p.runs;
  // VELMORA_BENCH_PNG=<path> keeps what was drawn (and <path>@2x at scale 2),
  // so a change to the renderer can be checked to draw the same pixels.
  if (const char* path = std::getenv("VELMORA_BENCH_PNG"); path && *path) {
    for (double scale : {1.0, 2.0})
      if (auto image = ui::renderWindow(*p.panel, scale))
        (void)ui::writePng(*image, scale == 1 ? std::string(path) : std::string(path) + "@2x");
  }
}

void BM_DirectPangoRuns(benchmark::State& state) {
  const std::vector<std::string> texts{"Midnight City — M83", "codex 12% · 3h", "CPU 12%", "MEM 40%", "1.2 MB/s",
                                       "볼륨 50%", "90%", "5월 3일(토) 14:05", "Safari"};
  for (auto _ : state)
    direct_pango::draw(1512, 38, texts.size(), [&](size_t i) { return texts[i]; },
                       [](size_t i) { return std::pair<double, double>(100.0 + 140.0 * double(i), 11); });
  state.counters["textRuns"] = double(texts.size());
}

// The layout pass alone: `modules` fake modules of `items` items each on
// the right island of a wide screen.
void BM_LayoutPass(benchmark::State& state) {
  const int moduleCount = int(state.range(0)), itemCount = int(state.range(1));
  Panel p;
  std::vector<ui::ViewRef> segments;
  for (int m = 0; m < moduleCount; ++m) {
    std::vector<ui::ViewRef> items;
    for (int i = 0; i < itemCount; ++i)
      items.push_back(ui::make<ModuleItemView>("cpu", DesignTokens::textMuted(),
                                               "모듈 " + std::to_string(m) + "." + std::to_string(i)));
    segments.push_back(ui::make<ModulePod>(std::move(items)));
  }
  p.content->rightIsland()->setSegments(std::move(segments));
  p.panel->setFrame({0, 944, 12000, 38});
  for (auto _ : state) {
    p.content->setNeedsLayout();
    p.content->layoutSubtreeIfNeeded();
  }
  const double total = double(moduleCount * itemCount);
  state.counters["items"] = total;
  state.counters["perItem"] =
      benchmark::Counter(total, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PanelRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectPangoRuns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutPass)
    ->ArgsProduct({{1, 4, 13}, {1, 2, 3, 4}})
    ->Unit(benchmark::kMicrosecond);

