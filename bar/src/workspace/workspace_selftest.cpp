// The workspace module's self-test probes: each builds its own strips,
// chips, caches or a spare module, needs no window manager and leaves
// nothing running.
#include <algorithm>

#include <fmt/format.h>

#include "design/design_tokens.hpp"
#include "platform/ui/event.hpp"
#include "workspace/workspace_icons.hpp"
#include "workspace/workspace_module.hpp"

namespace velmora::bar {

namespace workspace_selftest {

QuarnWindow app(int i) { return QuarnWindow("App" + std::to_string(i), -100 - i, i); }

std::shared_ptr<WorkspaceStripView> laidOutStrip(const QuarnWorkspaceList& list, double width) {
  auto strip = ui::make<WorkspaceStripView>();
  strip->update(list);
  strip->setFrame({0, 0, width, DesignTokens::islandHeight});
  strip->layout();
  return strip;
}

std::shared_ptr<ui::Image> blank() { return ui::Image::bitmap(1, 1, std::vector<uint8_t>(4, 0)); }

}  // namespace workspace_selftest

std::pair<bool, std::string> WorkspaceModule::selftestChipNavProbe() {
  namespace t = workspace_selftest;
  bool ok = ChipNavigation::commandPayload(5) == R"({"execute_command":{"command":{"layout":{"switch_to_workspace":5}}}})";
  ChipNavigation nav;
  ok = ok && !nav.begin(2, 2) && nav.isIdle();           // the active one: a no-op
  ok = ok && nav.begin(3, 2) && !nav.begin(4, 2);        // one at a time
  ok = ok && nav.pendingIndex() == 3;
  ok = ok && nav.rollback() == 3 && nav.isIdle();
  ok = ok && nav.begin(1, std::nullopt);
  nav.confirm();
  ok = ok && nav.isIdle();
  auto strip = t::laidOutStrip({}, 400);
  ok = ok && strip->chipViews().empty() && strip->chipLabels().empty() && strip->fittingWidth() == 0;
  return {ok, "payload=execute_command/layout/switch_to_workspace index=0-based noop·single-flight·rollback·confirm·empty-render"};
}

std::pair<bool, std::string> WorkspaceModule::selftestChipIconProbe() {
  namespace t = workspace_selftest;
  std::vector<QuarnWindow> six;
  for (int i = 0; i < 6; ++i) six.push_back(t::app(i));
  const int cap = DesignTokens::chipIconMax;
  ChipIconPlan plan(six, cap);
  bool ok = static_cast<int>(plan.shown.size()) == cap && plan.overflow == 2;
  ChipIconPlan repeated({six[0], six[0], six[1]}, cap);
  ok = ok && repeated.shown.size() == 2 && repeated.overflow == 0;

  WorkspaceIconCache cache(2);
  auto one = t::blank(), two = t::blank(), three = t::blank();
  cache.insert(one, 1);
  cache.insert(two, 2);
  ok = ok && cache.count() == 2 && cache.lookup(1) == one;
  cache.insert(three, 3);
  ok = ok && cache.count() == 2 && !cache.lookup(2) && cache.lookup(1) == one && cache.lookup(3) == three;
  auto fallback = WorkspaceIconCache::resolve(-1, "분명히없는앱xyz");
  ok = ok && fallback && fallback->size().width > 0;

  auto strip = t::laidOutStrip({QuarnWorkspace(1, "1", true, six)}, 600);
  ok = ok && !strip->chipViews().empty() && strip->chipViews()[0]->shownIconCount() == cap &&
       strip->chipViews()[0]->overflowIconCount() == 2;
  return {ok, fmt::format("pid-중복제거 cap={}+N lru={}(상한방출·접촉재정렬) 폴백=generic·appname", cap,
                          DesignTokens::chipIconCacheLimit)};
}

std::pair<bool, std::string> WorkspaceModule::selftestChipDimProbe() {
  namespace t = workspace_selftest;
  const double dim = DesignTokens::chipDimAlpha, hover = DesignTokens::chipDimHoverAlpha;
  const std::string detail = fmt::format(
      "active=1.0(idle{}·hover{}와 무관) icons dim→hover 밝아짐; number/badge opaque; 클릭유지", dim, hover);
  bool ok = hover > dim;
  auto strip = ui::make<WorkspaceStripView>();
  strip->update({QuarnWorkspace(1, "1", false, {t::app(0)}), QuarnWorkspace(2, "2", true, {})});
  strip->setChipsClickable(true);
  if (strip->chipViews().size() < 2) return {false, "칩 렌더 실패"};
  auto& inactive = *strip->chipViews()[0];
  auto& active = *strip->chipViews()[1];
  auto all = [](const std::vector<double>& values, double want) {
    return std::all_of(values.begin(), values.end(), [&](double v) { return v == want; });
  };
  auto atRest = [&] {
    return inactive.dimAlpha() == dim && all(inactive.iconOpacities(), dim) && inactive.textOpacity() == 1.0 &&
           inactive.badgeOpacity() == 1.0;
  };
  ok = ok && atRest();
  ok = ok && active.dimAlpha() == 1.0 && active.alphaValue() == 1.0;
  ok = ok && inactive.isClickable();
  const ui::Cursor before = ui::Cursor::current();
  inactive.mouseEntered(ui::Event{});
  ok = ok && inactive.dimAlpha() == hover && all(inactive.iconOpacities(), hover) && inactive.alphaValue() == 1.0 &&
       inactive.textOpacity() == 1.0 && inactive.badgeOpacity() == 1.0;
  ok = ok && ui::Cursor::current() == ui::Cursor::pointingHand();
  inactive.mouseExited(ui::Event{});
  ok = ok && atRest() && ui::Cursor::current() == before;
  return {ok, detail};
}

std::pair<bool, std::string> WorkspaceModule::selftestLifecycleProbe() {
  auto m = std::make_shared<WorkspaceModule>();
  m->isRunning_ = true;
  ++m->sessionGeneration_;
  const uint64_t first = m->sessionGeneration_;
  m->scheduleRestart("selftest-quarn-absent");
  bool ok = m->restartScheduled_ && m->retryUsed_ && m->restartTimer_.has_value();
  m->stop();
  ok = ok && !m->restartScheduled_ && !m->retryUsed_ && !m->restartTimer_;
  ok = ok && !m->isRunning_;
  const int resyncs = m->resyncCount_;
  m->resync("late-poll");
  m->scheduleRestart("late-disconnect");
  ok = ok && m->resyncCount_ == resyncs && !m->restartTimer_;
  m->isRunning_ = true;
  ++m->sessionGeneration_;
  ok = ok && m->sessionGeneration_ != first;
  m->scheduleRestart("selftest-reenabled");
  ok = ok && m->restartScheduled_ && m->retryUsed_ && m->restartTimer_.has_value();
  m->stop();
  ok = ok && m->lastWorkspaces_.empty() && m->strip_->chipViews().empty();
  return {ok, "stop-cancels-retry stale-session-rejected reenable-rearms"};
}

}  // namespace velmora::bar
