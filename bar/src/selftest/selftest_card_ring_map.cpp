// The self-test's second-generation notch card, collar ring priority,
// monitor map, song entry and settings groups.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "design/design_tokens.hpp"
#include "modules/module_set.hpp"
#include "modules/monitor_map_module.hpp"
#include "notch/notch_card_state.hpp"
#include "notch/notch_hover_card_view.hpp"
#include "panel/bar_content_view.hpp"
#include "selftest/selftest_run.hpp"
#include "usage/codex_usage_display.hpp"
#include "views/module_item_view.hpp"

namespace velmora::bar {

namespace selftest_card_ring_map {

namespace D = DesignTokens;
namespace F = SelftestFormat;

bool all(const std::vector<bool>& list) {
  return std::all_of(list.begin(), list.end(), [](bool b) { return b; });
}

// The card's height limit, the order in which it folds its sections, a
// full card under that limit and the drag that opens it.
void secondGenerationCard(SelftestReport& r) {
  using S = CardSection;
  using Fold = CardFoldState;
  using Intent = NotchHoverCardMachine::Intent;
  r.check(D::cardHeightMax == 340, "HOVERCARD_V2_H_MAX", "=340(카드 높이 상한)");

  auto is = [](const CardFoldStates& states, S s, Fold f) {
    auto it = states.find(s);
    return it != states.end() && it->second == f;
  };
  auto notHidden = [](const CardFoldStates& states, S s) {
    auto it = states.find(s);
    return it == states.end() || it->second != Fold::hidden;
  };
  const CardHeights four{{S::media, 70}, {S::chips, 32}, {S::fileStack, 100}, {S::utils, 30}};
  const CardHeights fourFolded{{S::media, 58}, {S::fileStack, 20}};
  std::vector<bool> list;
  const auto roomy = FoldPolicy::sections(four, fourFolded, 340);
  list.push_back(roomy.size() == four.size() && std::all_of(roomy.begin(), roomy.end(), [](const auto& e) {
                   return e.second == Fold::visible;
                 }));
  const auto tight = FoldPolicy::sections(four, fourFolded, 280);
  list.push_back(is(tight, S::utils, Fold::hidden) && is(tight, S::fileStack, Fold::visible) &&
                 is(tight, S::media, Fold::visible) && is(tight, S::chips, Fold::visible));
  const auto tighter = FoldPolicy::sections(four, fourFolded, 230);
  list.push_back(is(tighter, S::utils, Fold::hidden) && is(tighter, S::fileStack, Fold::folded));
  const auto tightest = FoldPolicy::sections(four, fourFolded, 150);
  list.push_back(is(tightest, S::utils, Fold::hidden) && is(tightest, S::fileStack, Fold::hidden) &&
                 notHidden(tightest, S::media) && notHidden(tightest, S::chips));
  const CardHeights two{{S::media, 70}, {S::chips, 32}};
  const CardHeights twoFolded{{S::media, 58}};
  const auto short125 = FoldPolicy::sections(two, twoFolded, 125);
  list.push_back(is(short125, S::media, Fold::folded) && is(short125, S::chips, Fold::visible));
  list.push_back(notHidden(FoldPolicy::sections(two, twoFolded, 100), S::chips));

  auto card = ui::make<NotchHoverCardView>();
  card->attach(std::make_shared<SelftestMediaControls>());
  card->refresh(NowPlayingSnapshot{"V2", true, std::pair{1.0, 10.0}}, {{1, "1", true, {}}}, {},
                UtilsSectionSnapshot{true, true, false, "뽀모도로"});
  card->setFrame({0, 0, card->fittingWidth(), card->fittingHeight()});
  card->layoutSubtreeIfNeeded();
  const double height = card->fittingHeight();
  list.push_back(card->mediaControls() != nullptr && height >= D::cardHeight && height <= D::cardHeightMax);

  NotchHoverCardMachine machine(true);
  list.push_back(machine.dragEntered() == Intent::open && machine.phase() == NotchHoverCardMachine::Phase::open);
  list.push_back(machine.dragEntered() == Intent::cancelClose);
  list.push_back(machine.combinedExited() == Intent::grace && machine.dragEntered() == Intent::cancelClose);
  NotchHoverCardMachine bare(false);
  list.push_back(bare.dragEntered() == Intent::none);

  r.check(all(list), "HOVERCARD_V2_FOLD_ORDER", "접힘=(UTILS,FILE_STACK) 불변=(MEDIA,CHIPS) 드래그 자동 펼침 5단계 전이");
  r.summary(all(list),
            "PASS HOVERCARD_V2_FOLD_ORDER=(UTILS,FILE_STACK) IMMUTABLE=(MEDIA,CHIPS) DRAG_OPEN=auto H_MAX=" +
                F::whole(D::cardHeightMax),
            "FAIL HOVERCARD_V2_FOLD_ORDER 개별 단언 참조(HOVERCARD_V2_FOLD_*)", SummaryCounts::failuresOnFail);
}

void collarPriority(SelftestReport& r) {
  using Mode = CollarRingPriority::Mode;
  std::vector<bool> list;
  list.push_back(CollarRingPriority::resolve(true, false, true) == Mode::attention);
  list.push_back(CollarRingPriority::resolve(true, true, true) == Mode::attention);
  list.push_back(CollarRingPriority::resolve(true, true, false) == Mode::pausedOff);
  list.push_back(CollarRingPriority::resolve(true, false, false) == Mode::playing);
  list.push_back(CollarRingPriority::resolve(false, false, false) == Mode::idle);
  CollarRingMachine machine;
  machine.setPlaying(true);
  machine.beginAttention("#FF7B72", 1000, 3000);
  list.push_back(machine.mode() == Mode::attention);
  list.push_back(!machine.expireIfDue(3999) && machine.mode() == Mode::attention);
  list.push_back(machine.expireIfDue(4000) && machine.mode() == Mode::playing);
  r.check(all(list), "COLLAR_RING_PRIORITY", "배지 우선 > paused 소등 > 재생중 점등, hold 3s 복귀");
  r.summary(all(list), "PASS COLLAR_BADGE_PRIORITY=배지 펄스가 재생중 점등·paused 소등보다 우선 COLLAR_PAUSED_OFF=1",
            "FAIL COLLAR_BADGE_PRIORITY 개별 단언 참조(COLLAR_RING_PRIORITY)", SummaryCounts::failuresOnFail);
}

MonitorWindowSample sample(std::string app, int64_t layer, bool on, double alpha, ui::Rect bounds) {
  return MonitorWindowSample{std::move(app), layer, on, alpha, bounds};
}

void monitorMap(SelftestReport& r) {
  namespace M = MonitorMapMachine;
  const MonitorDisplay d1{1, {0, 0, 1512, 982}}, d2{2, {1612, 0, 1820, 1080}};
  const std::vector<MonitorDisplay> both{d1, d2};
  using Label = std::optional<std::pair<std::string, int>>;
  auto text = [](const Label& l) { return l ? l->first : std::string("<none>"); };
  std::vector<bool> list;
  list.push_back(M::displayIndex({600, 100, 300, 200}, both) == std::optional<int>(1));
  list.push_back(M::displayIndex({2200, 100, 300, 200}, both) == std::optional<int>(2));
  list.push_back(M::displayIndex({1500, 0, 200, 100}, both) == std::optional<int>(2));
  list.push_back(!M::displayIndex({600, 100, 300, 200}, {}));
  list.push_back(M::build({sample("Safari", 0, true, 1.0, {100, 100, 400, 300}),
                           sample("Dock", 0, true, 1.0, {100, 900, 400, 50}),
                           sample("Code", 20, true, 1.0, {100, 100, 400, 300}),
                           sample("Slack", 0, false, 1.0, {100, 100, 400, 300}),
                           sample("Ghost", 0, true, 0, {100, 100, 400, 300}),
                           sample("Dot", 0, true, 1.0, {0, 0, 0, 0})},
                          both) == std::vector<MonitorMapEntry>{{"Safari", 1}});
  list.push_back(M::build({sample("Safari", 0, true, 1.0, {100, 100, 200, 100}),
                           sample("Safari", 0, true, 1.0, {2200, 100, 200, 100})},
                          both) == std::vector<MonitorMapEntry>{{"Safari", 1}});
  std::vector<MonitorWindowSample> six;
  const char* names[] = {"Safari", "Code", "Slack", "Mail", "Notes", "Music"};
  for (int i = 0; i < 6; ++i) six.push_back(sample(names[i], 0, true, 1.0, {100.0 + i, 100, 200, 100}));
  const auto entries = M::build(six, both);
  list.push_back(entries.size() == 6 && M::label(entries) == Label({"Safari +5", 5}));
  list.push_back(text(M::detailLabel(entries, MonitorMapSpec::maxApps)) == "D1 Safari·Code·Slack·Mail +2");
  const std::vector<MonitorMapEntry> mixed{{"Google Chrome", 2}, {"Safari", 1}, {"Code", 1}};
  list.push_back(M::label(mixed) == Label({"Chrome +2", 2}));
  list.push_back(text(M::detailLabel(mixed, 4)) == "D1 Safari·Code D2 Chrome");
  const std::vector<MonitorMapEntry> single{{"Safari", 1}};
  list.push_back(text(M::label(single)) == "Safari" && text(M::detailLabel(single, 4)) == "D1 Safari");
  list.push_back(!M::label({}));
  ui::WindowInfo info{{ui::windowlist::kOwnerName, std::string("계산기")},
                      {ui::windowlist::kLayer, int64_t(0)},
                      {ui::windowlist::kIsOnscreen, true},
                      {ui::windowlist::kAlpha, 1.0},
                      {ui::windowlist::kBounds, ui::WindowBounds{{"X", 1496}, {"Y", 40}, {"Width", 230}, {"Height", 408}}}};
  const auto parsed = MonitorWindowSample::fromWindowInfo(info);
  list.push_back(parsed && parsed->appName == "계산기" && parsed->layer == 0 && parsed->isOnScreen &&
                 parsed->bounds == ui::Rect{1496, 40, 230, 408});
  ui::WindowInfo boundsOnly{{ui::windowlist::kBounds, ui::WindowBounds{{"X", 0}, {"Y", 0}, {"Width", 10}, {"Height", 10}}}};
  ui::WindowInfo ownerOnly{{ui::windowlist::kOwnerName, std::string("계산기")}};
  list.push_back(!MonitorWindowSample::fromWindowInfo(boundsOnly) && !MonitorWindowSample::fromWindowInfo(ownerOnly));
  auto module = std::make_shared<MonitorMapModule>();
  module->refresh({sample("Safari", 0, true, 1.0, {100, 100, 300, 200})}, both);
  list.push_back(module->pod()->toolTip() == "D1 Safari" && !module->pod()->isHidden());

  r.check(all(list), "MONITOR_MAP_MACHINE",
          "경계폴백 매핑 4·필터 6종·대표창 1개·상한4(+2)·라벨·빈 디스플레이 생략·빈상태·windowInfo 파스(+키결손 폐기) 단언");
  r.summary(all(list),
            "PASS MONITOR_MAP=매핑/필터/상한 검증 (CGWindowList 온스크린 일반레이어 → 앱 대표창 → 디스플레이 중심점 판정, "
            "폴링 " + F::whole(MonitorMapSpec::refreshInterval) + "s + NSWorkspace 알림 즉시, 상한 " +
                std::to_string(MonitorMapSpec::maxApps) + "앱 +N)",
            "FAIL MONITOR_MAP 개별 단언 참조(MONITOR_MAP_MACHINE)", SummaryCounts::failuresOnFail);
}

void songEntry(SelftestReport& r) {
  auto item = ui::make<ModuleItemView>(std::string("speaker.wave.2"), D::textMuted(), std::string());
  int calls = 0;
  item->setOnActivate([&](ui::View&) { ++calls; });
  const bool pressed = item->accessibilityPerformPress();
  r.check(item->acceptsFirstResponder() && item->accessibilityRole() == "AXButton" && pressed && calls == 1,
          "MEDIA_ACCESSIBLE_ENTRY", "song/volume entry supports accessibility press and keyboard focus");
}

// The first right segment as a pod holding exactly the one item `item`.
bool onlyItem(const BarContentView& v, const ui::View* item) {
  const auto& segs = v.rightIsland()->segments();
  if (segs.size() != 1) return false;
  auto* pod = dynamic_cast<ModulePod*>(segs[0].get());
  return pod && pod->items().size() == 1 && pod->items()[0].get() == item;
}

void settings(SelftestReport& r) {
  auto modules = std::make_shared<ModuleSet>();
  auto view = [&](const BarSettings& s, double width = SelftestFixture::screenWidth,
                  std::optional<NotchRange> notch = std::nullopt) {
    return SelftestFixture::contentView(width, notch, s, modules);
  };
  BarSettings s;
  s.showWorkspaces = s.showCpu = s.showMemory = s.showNetwork = s.showBattery = s.showUsage = s.showFocusedApp =
      s.showClock = s.showMedia = s.showVolume = false;
  auto empty = view(s);
  r.check(empty->leftIsland()->isHidden() && empty->rightIsland()->isHidden(), "SETTINGS_EMPTY_BAR",
          "모든 항목을 끄면 빈 캡슐도 표시하지 않음");
  s.showCpu = true;
  r.check(onlyItem(*view(s), modules->cpu->item().get()), "SETTINGS_INDEPENDENT_METRICS", "CPU와 RAM 표시를 각각 선택 가능");
  s.showCpu = false;
  s.showNetwork = true;
  r.check(onlyItem(*view(s), modules->network->item().get()), "SETTINGS_NETWORK_TOGGLE", "네트워크 칩을 독립적으로 켤 수 있음");
  s.showNetwork = false;
  s.showUsage = true;
  s.usageProviders = {"cursor"};
  r.check(usageVisible(s) && CodexUsageDisplay::resolveProviders(s.usageProviders) == std::vector<std::string>{"cursor"},
          "SETTINGS_USAGE_PROVIDERS", "AI provider allowlist filters to known ids in canonical order");
  s.position = BarSettings::Position::edges;
  auto edges = view(s, 1000, NotchRange{450, 550});
  r.check(std::fabs(edges->rightIsland()->frame().maxX() - (1000 - D::edgeMargin)) < 0.5, "SETTINGS_EDGE_POSITION",
          "노치가 있어도 화면 양끝 선택을 따름");
  auto strip = ui::make<WorkspaceStripView>();
  strip->update({{0, "1", true, {QuarnWindow("Finder", 1, 1)}}});
  strip->setShowAppIcons(false);
  r.check(strip->chipLabels() == std::vector<std::string>{"1"} && !strip->chipViews().empty() &&
              strip->chipViews().front()->shownIconCount() == 0,
          "SETTINGS_WORKSPACE_ICONS", "창 아이콘을 숨겨도 워크스페이스 숫자는 유지");
}

}  // namespace selftest_card_ring_map

void SelftestGroups::cardRingMapAndSettings(SelftestReport& report, SelftestRun&) {
  namespace t = selftest_card_ring_map;
  t::secondGenerationCard(report);
  t::collarPriority(report);
  t::monitorMap(report);
  t::songEntry(report);
  t::settings(report);
}

}  // namespace velmora::bar
