#include "selftest/selftest.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "design/design_tokens.hpp"
#include "modules/module_set.hpp"
#include "panel/bar_content_view.hpp"
#include "panel/bar_panel.hpp"
#include "platform/ui/controls.hpp"
#include "selftest/selftest_run.hpp"

namespace velmora::bar {

// ---- report ----

SelftestReport::SelftestReport(Sink sink) : sink_(std::move(sink)) {}

void SelftestReport::emit(std::string_view text) {
  std::string line = kSelftestLinePrefix;
  line += text;
  if (sink_) {
    sink_(line);
    return;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void SelftestReport::check(bool ok, std::string_view name, std::string_view detail) {
  ++total_;
  if (!ok) ++failures_;
  // The blank before the detail stands also when the detail is empty.
  emit(fmt::format("{} {} {}", passWord(ok), name, detail));
}

void SelftestReport::note(std::string_view text) { emit(text); }

void SelftestReport::summary(bool ok, std::string_view passText, std::string_view failText, SummaryCounts counts) {
  emit(ok ? passText : failText);
  switch (counts) {
    case SummaryCounts::nothing:
      break;
    case SummaryCounts::failuresOnFail:
      if (!ok) ++failures_;
      break;
    case SummaryCounts::totalAlwaysFailuresOnFail:
    case SummaryCounts::totalOnPassTotalAndFailuresOnFail:
      ++total_;
      if (!ok) ++failures_;
      break;
    case SummaryCounts::totalAndFailuresOnFail:
      if (!ok) ++total_, ++failures_;
      break;
  }
}

void SelftestReport::count(int64_t total, int64_t failures) {
  total_ += total;
  failures_ += failures;
}

int32_t SelftestReport::finish() {
  emit(fmt::format("checks total={} failures={}", total_, failures_));
  emit(failures_ == 0 ? std::string("RESULT PASS") : fmt::format("RESULT FAIL failures={}", failures_));
  return failures_ == 0 ? 0 : 1;
}

// ---- texts ----

std::string SelftestFormat::value(double x) {
  std::string out = fmt::format("{}", x);
  if (std::isfinite(x) && out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string SelftestFormat::whole(double x) {
  if (!std::isfinite(x)) return "0";
  return std::to_string(static_cast<int64_t>(std::trunc(x)));
}

std::string SelftestFormat::twoDecimals(double x) { return fmt::format("{:.2f}", x); }

namespace selftest_core {

int channel(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace selftest_core

std::string SelftestFormat::hex(const ui::Color& color, const ui::Appearance& appearance) {
  namespace c = selftest_core;
  const ui::Rgba rgba = DesignTokens::srgbComponents(color, appearance);
  return fmt::format("#{:02X}{:02X}{:02X}", c::channel(rgba.r), c::channel(rgba.g), c::channel(rgba.b));
}

// ---- fixtures ----

bool SelftestFixture::isPaletteHex(const ui::Color& color, const ui::Appearance& appearance, int r, int g, int b) {
  namespace c = selftest_core;
  const ui::Rgba rgba = DesignTokens::srgbComponents(color, appearance);
  return c::channel(rgba.r) == r && c::channel(rgba.g) == g && c::channel(rgba.b) == b;
}

bool SelftestFixture::contains(const ui::View& view, const ui::View* target) {
  if (&view == target) return true;
  for (const auto& sub : view.subviews())
    if (sub && contains(*sub, target)) return true;
  return false;
}

namespace selftest_core {

void collectFields(const ui::View& view, std::vector<ui::View*>& out) {
  for (const auto& sub : view.subviews()) {
    if (!sub) continue;
    if (dynamic_cast<ui::TextField*>(sub.get())) out.push_back(sub.get());
    collectFields(*sub, out);
  }
}

}  // namespace selftest_core

std::vector<ui::View*> SelftestFixture::collectTextFields(const ui::View& view) {
  std::vector<ui::View*> out;
  selftest_core::collectFields(view, out);
  return out;
}

std::shared_ptr<BarContentView> SelftestFixture::contentView(double width, std::optional<NotchRange> notch,
                                                             const BarSettings& settings,
                                                             std::shared_ptr<ModuleSet> modules) {
  if (!modules) modules = std::make_shared<ModuleSet>();
  auto view = std::make_shared<BarContentView>(std::move(modules), settings, false);
  view->setFrame({0, 0, width, DesignTokens::barHeight});
  view->setNotchRange(notch);
  view->layoutSubtreeIfNeeded();
  return view;
}

// ---- sample points ----

std::string VerifySamplePoints::line(const ui::Screen& screen, const BarSettings& settings) {
  const auto notch = BarPanelGeometry::notchGeometry(screen);
  const double width = screen.frame.width;
  auto view = SelftestFixture::contentView(
      width, notch ? std::optional<NotchRange>(notch->range) : std::nullopt, settings);
  const double x0 = screen.frame.minX(), e = edgeInset;
  const ui::Rect L = view->leftIsland()->frame(), R = view->rightIsland()->frame();
  const bool rightVisible = !view->rightIsland()->isHidden();
  auto one = [](double v) { return fmt::format("{:.1f}", v); };

  std::vector<std::string> items;
  items.push_back("SCREEN_W=" + one(width));
  items.push_back("SCREEN_MINX=" + one(x0));
  items.push_back("BAR_H=" + SelftestFormat::whole(DesignTokens::barHeight));
  items.push_back("SAMPLE_Y=" + one(DesignTokens::barHeight - DesignTokens::defaultVerticalPadding -
                                    DesignTokens::islandHeight * 0.5));
  items.push_back("ISLAND_LEFT_X=" + one(x0 + (notch ? L.maxX() - e : L.minX() + e)));
  items.push_back(std::string("RIGHT_ISLAND_VISIBLE=") + (rightVisible ? "1" : "0"));
  items.push_back(std::string("MEDIA_PLAYING=") + (view->mediaPlaying ? "1" : "0"));
  if (rightVisible)
    items.push_back("ISLAND_RIGHT_X=" + one(x0 + (notch ? R.minX() + e : R.maxX() - e)));
  else if (notch)
    items.push_back("RIGHT_MARGIN_X=" + one(x0 + std::min(width - 20, notch->range.upper + 40)));
  if (!notch) {
    items.push_back("MARGIN_X=" + one(x0 + (L.maxX() + R.minX()) * 0.5));
  } else {
    const double lower = notch->range.lower, upper = notch->range.upper;
    items.push_back("MARGIN_X=" + one(x0 + (R.maxX() + width) * 0.5));
    items.push_back("NOTCH_MIN=" + one(x0 + lower));
    items.push_back("NOTCH_MAX=" + one(x0 + upper));
    items.push_back("CENTER_X=" + one((lower + upper) * 0.5 + x0));
    items.push_back("NOTCH_W=" + SelftestFormat::whole(upper - lower));
    items.push_back(std::string("NOTCH_SRC=") + (notch->isMeasured ? "aux" : "fallback"));
  }
  std::string out = "SAMPLEPOINTS";
  for (const auto& item : items) out += " " + item;
  return out;
}

std::vector<std::string> VerifySamplePoints::lines() {
  std::optional<ui::Screen> screen = ui::Screen::mainScreen();
  if (!screen) {
    auto all = ui::Screen::screens();
    if (!all.empty()) screen = all.front();
  }
  if (!screen) return {kNoScreen};
  return {line(*screen)};
}

// ---- the run ----

int32_t Selftest::run(SelftestReport& report) {
  SelftestRun run;
  SelftestGroups::tokensPaletteAndLayout(report, run);
  SelftestGroups::focusedAppGeometryAndCollar(report, run);
  SelftestGroups::cardRingMapAndSettings(report, run);
  SelftestGroups::severalDisplays(report, run);
  SelftestGroups::usageAndUtilities(report, run);
  return report.finish();
}

int32_t Selftest::run() {
  SelftestReport report;
  return run(report);
}

}  // namespace velmora::bar
