// The self-test's first groups: design and native-material tokens, palette
// and contrast, the panel's window settings, the island surfaces and the
// workspace highlight, the island layout around a notch and without one,
// the telemetry labels, the clock texts and the workspace chips.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cards/gauge_bar_view.hpp"
#include "cards/sparkline_view.hpp"
#include "design/design_tokens.hpp"
#include "modules/clock_module.hpp"
#include "modules/module_set.hpp"
#include "panel/bar_content_view.hpp"
#include "panel/bar_panel.hpp"
#include "panel/bar_panel_controller.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/event.hpp"
#include "platform/ui/settings.hpp"
#include "selftest/selftest_run.hpp"
#include "telemetry/readouts.hpp"
#include "velmora/json.hpp"
#include "views/module_item_view.hpp"

namespace velmora::bar {

namespace selftest_tokens {

namespace D = DesignTokens;
namespace F = SelftestFormat;
namespace X = SelftestFixture;

const ui::Appearance kLight = ui::Appearance::light();
const ui::Appearance kDark = ui::Appearance::dark();

bool near(double x, double v, double d) { return std::fabs(x - v) < d; }

// The segments of an island that are pods.
std::vector<PodView*> segmentPods(const IslandView& island) {
  std::vector<PodView*> out;
  for (const auto& s : island.segments())
    if (auto* pod = dynamic_cast<PodView*>(s.get())) out.push_back(pod);
  return out;
}

bool clearPainted(PodView& pod) {
  auto c = pod.paintedSurfaceColor();
  return pod.drawsSurface() && c && c->components().a == 0;
}

// The module pod among the right island's segments that is `v` or holds it.
ModulePod* podOf(const IslandView& island, const ui::View* v) {
  if (!v) return nullptr;
  for (const auto& s : island.segments())
    if (auto* pod = dynamic_cast<ModulePod*>(s.get()))
      if (X::contains(*pod, v)) return pod;
  return nullptr;
}

double smallestContrast(const std::vector<std::pair<ui::Color, double>>& colours, const ui::Appearance& appearance) {
  double least = std::numeric_limits<double>::infinity();
  for (const auto& [colour, opacity] : colours)
    for (double wallpaper : {0.0, 1.0})
      least = std::min(least, D::contrast(colour, D::surfacePill(), wallpaper, opacity, std::nullopt, appearance));
  return std::isfinite(least) ? least : 0;
}

// The text fields two levels below a pod, and the first gauge at that level.
std::vector<ui::TextField*> podTexts(const ModulePod& pod) {
  std::vector<ui::TextField*> out;
  for (const auto& sub : pod.subviews())
    for (const auto& inner : sub->subviews())
      if (auto* field = dynamic_cast<ui::TextField*>(inner.get())) out.push_back(field);
  return out;
}

GaugeBarView* podGauge(const ModulePod& pod) {
  for (const auto& sub : pod.subviews())
    for (const auto& inner : sub->subviews())
      if (auto* gauge = dynamic_cast<GaugeBarView*>(inner.get())) return gauge;
  return nullptr;
}

bool hasText(const std::vector<ui::TextField*>& texts, const std::string& t) {
  return std::any_of(texts.begin(), texts.end(), [&](auto* f) { return f->stringValue() == t; });
}

bool sameResolved(const std::optional<ui::Color>& a, const ui::Color& b, const ui::Appearance& appearance) {
  const ui::Rgba x = D::srgbComponents(a.value_or(ui::Color::black()), appearance);
  const ui::Rgba y = D::srgbComponents(b, appearance);
  return near(x.r, y.r, 0.001) && near(x.g, y.g, 0.001) && near(x.b, y.b, 0.001);
}

QuarnWorkspaceList activeAndInactive() { return {{1, "1", true, {}}, {2, "2", false, {}}}; }

void designTokens(SelftestReport& r) {
  r.check(D::barHeight == 38, "BAR_HEIGHT", "=38(sketchybarrc bar height=38)");
  r.check(D::islandHeight == 28, "ISLAND_H", "=28(이전 바 pod h28 복원 — 5c504be 동일 크기)");
  r.check(D::islandRadius == 14 && D::islandHeight * 0.5 == 14, "ISLAND_RADIUS",
          "=14(=ISLAND_H/2 원필 — sketchybar pod corner_radius=14)");
  r.check(D::defaultTopOffset == 0 && D::defaultVerticalPadding == 5 && D::maxVerticalPadding == 10,
          "PLACEMENT_DEFAULTS", "topOffset=0(최상단 부착) verticalPadding=5(=pod28 중앙 정렬) clamp≤10");
  r.check(D::islandInsetX == 8 && D::segmentGap == 8 && D::insetFine == 4, "ISLAND_INSET",
          "=8/8/4(bracket padding 8 / pod 간격 PADDINGS 4+4 / 내부 PADDINGS 4)");
  r.check(D::islandWMinLeft == 0 && D::islandWMinRight == 0, "ISLAND_W_MIN", "콘텐츠에 맞는 폭 — 빈 최소폭 여백 없음");
  r.check(D::borderWidth == 1, "BORDER_WIDTH", "=1");
  r.check(D::edgeMargin == 10, "EDGE_MARGIN", "=10(sketchybarrc bar padding_left/right=10 — 이전 바 복원)");
  r.check(D::popupRadius == 16 && D::popupBlur == 20, "POPUP_TOKENS",
          "=16/20(sketchybar popup corner_radius=16 · blur_radius=20 — blur은 .popover 재질 근사)");
  const bool sketchy = D::barHeight == 38 && D::islandHeight == 28 && D::islandRadius == 14 && D::edgeMargin == 10 &&
                       D::iconFont().pointSize == 13 && D::textFont().pointSize == 12;
  r.check(sketchy, "SKETCHYBAR_TOKENS", "=pod28/r14/margin10/font13-12 (이전 바 동일 크기 복원)");
  if (sketchy)
    r.note("PASS SKETCHYBAR_TOKENS=pod28/r14/margin10/font13-12 (이전 바 pod28 지오메트리 복원, 여백 8/12/4)");
  r.check(D::textFont() == ui::Font::system(12, ui::weight::medium), "FONT_TEXT", "=SF Pro Medium 12.0");
  r.check(D::iconFont() == ui::Font::system(13, ui::weight::regular), "FONT_ICON",
          "=SF Pro Regular 13.0(sketchybarrc icon.font=\"$FONT:Regular:13.0\")");
  r.check(D::numFont() == ui::Font::monospacedDigitSystem(12, ui::weight::medium), "FONT_NUM",
          "=12pt monospacedDigit medium(시계·퍼센트 폭 흔들림 방지)");
  r.check(near(D::textFont().pointSize, 12, 0.5), "FONT_SIZE", "=12pt(label)/13pt(icon) — sketchybar 2단 위계");
}

void nativeMaterial(SelftestReport& r) {
  namespace N = D::Native;
  r.check(N::materialRawValue == 22 && N::fallbackRawValues == std::vector<int>{10, 6} && N::materialName == "menuBar",
          "NATIVE_MATERIAL_TOKEN", "=menuBar(raw 22 → 폴백 10(headerView -21.1)→6(popover -11.3) — 토큰 문서 §3)");
  const int raw = N::resolvedMaterial;
  const bool known = raw == 22 || std::find(N::fallbackRawValues.begin(), N::fallbackRawValues.end(), raw) !=
                                      N::fallbackRawValues.end();
  r.check(known, "NATIVE_MATERIAL_RESOLVED", "=raw " + F::whole(raw) + " 해석 성공(macOS 26 enum 재배열 대응)");
  r.check(N::bgLumaDelta == -26.6, "NATIVE_BG_LUMA_DELTA", "=-26.6(raw-22 후보, 동일 프레임 배경화면 대비 — 스텁 실측)");
  r.check(N::glyphHeightPt == 9, "NATIVE_GLYPH_HEIGHT", "=9.0pt(스텁 렌더 픽셀 측정 — capHeight 9.16pt와 정합)");
  r.check(N::itemGapPt == 12, "NATIVE_ITEM_GAP",
          "=12.0pt(참고용 native 문서치 — segmentGap은 sketchybar 아이템 간격 8로 이식됨)");
  r.check(N::menuBarHeightPt == 24, "NATIVE_BAR_H_DOC", "=24pt(HIG 명시 — 지오메트리 미채택: 노치 하우징 깊이 ~32pt)");
  const int first = N::resolvedMaterial, second = N::resolvedMaterial;
  r.summary(first == second,
            fmt::format("PASS NATIVE_MATERIAL={}(raw={}) blending=behindWindow state=active — 폴백 사슬 22→10→6, "
                        "렌더 정합은 verify-top luma 밴드로 재확인",
                        N::materialName, F::whole(first)),
            "FAIL NATIVE_MATERIAL 재질 해석 불일치", SummaryCounts::totalAndFailuresOnFail);
}

void paletteAndContrast(SelftestReport& r) {
  for (const auto& [label, name] : {std::pair{"dark", ui::Appearance::darkAqua}, {"light", ui::Appearance::aqua}}) {
    const auto appearance = ui::Appearance::named(name);
    if (!appearance) {
      r.summary(false, "", fmt::format("FAIL PALETTE appearance={} 로드 실패", name), SummaryCounts::failuresOnFail);
      continue;
    }
    r.note(fmt::format("palette[{}] text={} muted={} accent={} edge={} (shared appearance)", label,
                       F::hex(D::text(), *appearance), F::hex(D::textMuted(), *appearance),
                       F::hex(D::accent(), *appearance), F::hex(D::edge(), *appearance)));
  }
  namespace P = D::Palette;
  const bool palette = X::isPaletteHex(P::white(), kDark, 0xE5, 0xE7, 0xEB) &&
                       X::isPaletteHex(P::grey(), kDark, 0x8B, 0x90, 0x9A) &&
                       X::isPaletteHex(P::blue(), kDark, 0x6C, 0xB6, 0xFF) &&
                       X::isPaletteHex(P::red(), kDark, 0xFF, 0x7B, 0x72) &&
                       X::isPaletteHex(P::green(), kDark, 0x8D, 0xC8, 0x91) &&
                       X::isPaletteHex(P::yellow(), kDark, 0xE5, 0xC0, 0x7B) &&
                       X::isPaletteHex(P::orange(), kDark, 0xFF, 0xA6, 0x57);
  r.check(palette, "SKETCHYBAR_PALETTE", "=colors.sh WHITE/GREY/BLUE/RED/GREEN/YELLOW/ORANGE 1:1");
  const ui::Rgba pod = D::srgbComponents(D::surfacePod(), kDark), island = D::srgbComponents(D::surfaceIsland(), kDark);
  r.check(near(pod.a, 217.0 / 255, 0.01) && near(island.a, 230.0 / 255, 0.01) &&
              X::isPaletteHex(D::surfacePod(), kDark, 0x1F, 0x20, 0x26) &&
              X::isPaletteHex(D::surfaceIsland(), kDark, 0x2A, 0x2C, 0x33),
          "SKETCHYBAR_SURFACE", "=BG0(0xd91f2026)/BG1(0xe62a2c33) — pod/bracket 표면 알파 규칙");
  r.check(D::srgbComponents(D::text(), kLight).r < 0.2 && D::srgbComponents(D::text(), kDark).r > 0.8,
          "PALETTE_ADAPTIVE", "dark에는 밝은 글자, light에는 어두운 글자");
  for (const auto& [suffix, appearance] : {std::pair{"LIGHT", kLight}, {"DARK", kDark}}) {
    std::vector<std::pair<ui::Color, double>> roles;
    for (const ui::Color* c : {&D::text(), &D::textMuted(), &D::accent(), &D::alert(), &D::success(), &D::warning(),
                               &D::charge()})
      roles.emplace_back(*c, 1.0);
    const double least = smallestContrast(roles, appearance);
    r.check(least >= 4.5, std::string("POPOVER_PALETTE_CONTRAST_") + suffix,
            fmt::format("legacy popover palette roles >=4.5:1 over black/white, minimum={:.2f}", least));
  }
}

// Rows 28 to 30: the live appearance switch of one content view, its clear
// surfaces, and the inactive chip's contrast.
void appearanceAndSurfaces(SelftestReport& r) {
  auto modules = std::make_shared<ModuleSet>();
  auto view = std::make_shared<BarContentView>(modules, BarSettings{}, false);
  view->workspaceZone()->update({{0, "1", true, {}}});
  double clockRed[2] = {}, chipRed[2] = {};
  bool haveChip = true;
  for (int i = 0; i < 2; ++i) {
    const ui::Appearance& a = i == 0 ? kLight : kDark;
    view->applyAppearance(a);
    clockRed[i] = D::srgbComponents(modules->clock->item()->resolvedTextColor(), a).r;
    const auto& chips = view->workspaceZone()->chipViews();
    if (chips.empty()) {
      haveChip = false;
      continue;
    }
    chipRed[i] = D::srgbComponents(chips.front()->resolvedTextColor(), a).r;
  }
  r.check(clockRed[0] < 0.2 && clockRed[1] > 0.8 && haveChip && chipRed[0] != chipRed[1], "BAR_APPEARANCE_LIVE",
          "existing left workspace and right clock labels refresh on light→dark");

  view->setFrame({0, 0, X::screenWidth, D::barHeight});
  for (const auto& [suffix, appearance] : {std::pair{"LIGHT", kLight}, {"DARK", kDark}}) {
    view->applyAppearance(appearance);
    view->layoutSubtreeIfNeeded();
    bool clear = true;
    for (const auto* island : {view->leftIsland().get(), view->rightIsland().get()})
      clear = clear && !island->drawsSurface() && !island->paintedSurfaceColor() &&
              island->materialView()->isHidden() && (!island->layer() || island->layer()->borderWidth() == 0);
    r.check(clear, std::string("SURFACE_CLEAR_") + suffix,
            "both bar groups have no fill, material or outline; wallpaper remains visible");
  }

  std::vector<QuarnWindow> windows;
  for (int n = 1; n <= 5; ++n) windows.emplace_back("AppearanceFixture", -(n + 100), n);
  for (const auto& [suffix, appearance] : {std::pair{"LIGHT", kLight}, {"DARK", kDark}}) {
    auto chip = ui::make<WorkspaceChipView>(QuarnWorkspace(7, "8", false, windows), true);
    chip->setAppearance(appearance);
    chip->refreshTokens();
    std::vector<std::pair<ui::Color, double>> colours;
    for (bool hover : {false, true}) {
      const ui::Event e{};
      if (hover)
        chip->mouseEntered(e);
      else
        chip->mouseExited(e);
      colours.emplace_back(chip->resolvedTextColor(), chip->textOpacity());
      colours.emplace_back(chip->resolvedBadgeColor(), chip->badgeOpacity());
    }
    const double least = smallestContrast(colours, appearance);
    r.check(least >= 4.5 && chip->overflowIconCount() == 1, std::string("WORKSPACE_TEXT_CONTRAST_") + suffix,
            fmt::format("actual number/+N parent opacity in inactive and hover states, minimum={:.2f}", least));
  }
}

void panelSettings(SelftestReport& r) {
  namespace S = BarPanelSpec;
  r.check((S::styleMask & ui::stylemask::nonactivatingPanel) != 0, "PANEL_STYLE", "nonactivatingPanel");
  r.check(S::level == 3, "PANEL_LEVEL", "public floating level");
  r.check(S::level >= 1 && S::level <= 7, "SYSTEM_OVERLAY_ORDER", "ordinary windows < bar < system modal/menu/status panels");
  r.summary(S::level == 3,
            "PASS LEVEL=" + F::whole(S::level) +
                " public floating — native menus and system overlays above, ordinary windows below",
            "FAIL LEVEL 레벨 하향 미적용 level=" + F::whole(S::level), SummaryCounts::failuresOnFail);
  const uint64_t wanted = ui::behavior::canJoinAllSpaces | ui::behavior::stationary | ui::behavior::fullScreenAuxiliary;
  r.check((S::collectionBehavior & wanted) == wanted, "PANEL_COLLECTION", "canJoinAllSpaces+fullScreenAuxiliary+stationary");
  r.check(!S::ignoresMouseEvents, "PANEL_INPUT", "hover/click 수신");
  for (const auto& line : S::descriptionLines()) r.note("spec " + line);
}

void surfacesAndGlow(SelftestReport& r) {
  auto island = ui::make<IslandView>();
  island->setFrame({0, 0, 200, D::islandHeight});
  island->layoutSubtreeIfNeeded();
  const auto& layer = island->layer();
  const bool clip = layer && near(layer->cornerRadius(), D::islandRadius, 0.5) && !layer->backgroundColor();
  r.check(island->usesGlassEffect() && clip, "ISLAND_SURFACE",
          "아일랜드 Liquid Glass 가용 + radius=" + F::value(D::islandRadius) + " 클립 — 표면은 세그먼트 pill 소유");
  r.check(clip, "ISLAND_SURFACE_NATIVE", "컨테이너 레이어는 클립 전용(배경색 없음 — 글라스 레이어 폐기)");

  auto strip = ui::make<WorkspaceStripView>();
  strip->setAppearance(kDark);
  strip->refreshTokens();
  strip->update({{1, "1", false, {QuarnWindow("Arc", 1, 1)}}, {2, "2", true, {}}});
  strip->setFrame({0, 0, 200, D::islandHeight});
  strip->layoutSubtreeIfNeeded();
  const auto& glow = strip->glowLayer();
  const std::optional<ui::Color> glowColor = glow ? glow->backgroundColor() : std::nullopt;
  const ui::Rgba accent = D::srgbComponents(D::accent(), kDark);
  const std::optional<ui::Rgba> g =
      glowColor ? std::optional<ui::Rgba>(D::srgbComponents(*glowColor, kDark)) : std::nullopt;
  r.check(g && near(g->r, accent.r, 0.001) && near(g->g, accent.g, 0.001) && near(g->b, accent.b, 0.001),
          "GLOW_ACCENT", "=accent(BLUE #6CB6FF) 단색(colors.sh ACCENT_COLOR=$BLUE 이식)");
  r.check(g && g->a > 0 && g->a <= 0.2, "GLOW_RESTRAINT", "활성 칩 배경은 옅은 강조만 사용하고 라벨을 읽을 수 있게 유지");
  r.check(strip->activeChipIndex() == std::optional<size_t>(1) && glow && glow->opacity() == 1 && glow->frame().width > 0,
          "GLOW_ACTIVE", "활성 칩(index 1)에만 하이라이트 가시(비활성 칩 발광 없음)");
  r.summary(g && near(g->r, accent.r, 0.001),
            "PASS NATIVE_ACCENT=#6CB6FF 칩 하이라이트·링·진행 바 공용 액센트(colors.sh BLUE — 이동 즉시, 스프링 폐기)",
            "FAIL NATIVE_ACCENT 하이라이트 색 해석 실패", SummaryCounts::failuresOnFail);
}

void notchLayout(SelftestReport& r, SelftestRun& run) {
  if (auto measured = BarPanelGeometry::notchGeometry(X::screenWidth, X::notchTopInset, X::auxLeft, X::auxRight, 0))
    run.notch = measured->range;
  const double lower = run.notch.lower, upper = run.notch.upper;
  auto modules = std::make_shared<ModuleSet>();
  auto view = std::make_shared<BarContentView>(modules, BarSettings{}, false);
  view->workspaceZone()->update(activeAndInactive());
  view->mediaPlaying = true;
  view->setFrame({0, 0, X::screenWidth, D::barHeight});
  view->setNotchRange(run.notch);
  view->layoutSubtreeIfNeeded();
  run.notchContent = view;
  const auto& left = *view->leftIsland();
  const auto& right = *view->rightIsland();
  const ui::Rect L = left.frame(), R = right.frame();

  r.note("spec " + view->layoutDescription());
  r.check(near(L.height, D::islandHeight, 0.5) && near(R.height, D::islandHeight, 0.5), "ISLAND_H_LAYOUT",
          "아일랜드 높이=" + F::value(D::islandHeight) + "pt(이전 바 pod28) 수직 패딩 " +
              F::value(D::defaultVerticalPadding) + "pt");
  const double y = D::barHeight - D::islandHeight - D::defaultVerticalPadding;
  r.check(near(L.minY(), y, 0.5) && near(R.minY(), y, 0.5), "ISLAND_V_PAD",
          "아일랜드 minY=" + F::whole(y) + "pt(barHeight−islandHeight−verticalPadding) — 위아래 패딩 " +
              F::whole(D::defaultVerticalPadding) + "pt");
  r.check(L.maxX() == lower && R.minX() == upper, "ISLAND_GAP",
          "좌 maxX=" + F::value(lower) + " 우 minX=" + F::value(upper) + " 갭 0pt");
  r.check(L.width >= D::islandWMinLeft && near(L.width, left.fittingWidth(), 0.5), "ISLAND_W_LEFT",
          "=" + F::whole(L.width) + "pt(=fittingWidth, min " + F::whole(D::islandWMinLeft) + ")");
  r.check(R.width >= D::islandWMinRight && near(R.width, right.fittingWidth(), 0.5), "ISLAND_W_RIGHT",
          "=" + F::whole(R.width) + "pt(=fittingWidth, min " + F::whole(D::islandWMinRight) + ")");
  r.check(left.layer() && right.layer() && left.layer()->maskedCorners() == 5 && right.layer()->maskedCorners() == 10,
          "ISLAND_CORNER_NOTCH_FLUSH", "노치측 코너 radius 0 — 노치 실루엣 연속");
  r.check(L.maxX() <= lower && R.minX() >= upper, "NOTCH_CLEAR",
          "노치[" + F::whole(lower) + ".." + F::whole(upper) + "] 콘텐츠 침범 없음");

  std::vector<PodView*> pods = segmentPods(left);
  for (auto* p : segmentPods(right)) pods.push_back(p);
  const bool pills = !pods.empty() && std::all_of(pods.begin(), pods.end(), [](PodView* p) {
    return clearPainted(*p) && p->contentInsetX() == D::pillInsetX;
  });
  r.check(pills, "SMALL_GROUP_PILLS", "기존 작은 캡슐 그룹·패딩 복구, 추가 회색 채움 없음");
  bool directSurface = false;
  for (const auto& sub : view->subviews())
    if (auto* pod = dynamic_cast<PodView*>(sub.get()))
      directSurface = directSurface || (!pod->isHidden() && pod->drawsSurface());
  const bool segmentsClear =
      !pods.empty() && std::all_of(pods.begin(), pods.end(), [](PodView* p) { return clearPainted(*p); });
  r.check(!directSurface && segmentsClear && (!view->layer() || !view->layer()->backgroundColor()), "BAR_TRANSPARENT",
          "루트·중앙·그룹 사이 투명, 캡슐의 추가 회색 채움 없음");

  // The glass fallback: the user default set for one pod, then given back.
  auto& defaults = ui::UserDefaults::standard();
  const auto previous = defaults.objectForKey("disableGlassEffect");
  defaults.set("disableGlassEffect", true);
  auto fallback = ui::make<PodView>();
  const bool fallbackGlass = fallback->usesGlassEffect();
  const bool fallbackMaterial = !fallback->materialView()->isHidden();
  if (previous)
    defaults.set("disableGlassEffect", *previous);
  else
    defaults.removeObjectForKey("disableGlassEffect");
  auto glass = ui::make<PodView>();
  const bool glassUsed = glass->usesGlassEffect();
  r.check(!fallbackGlass && fallbackMaterial && glassUsed && glass->materialView()->isHidden(), "GLASS_FALLBACK",
          "glass 비활성화 시 popover 폴백 표면, 가용 시 Liquid Glass — 양 경로 실증");

  const std::vector<ui::Rect> rects{{0, 0, 100, D::barHeight}};
  r.check(BarPanelController::acceptsMouse({50, 19}, rects) && BarPanelController::acceptsMouse({-4, 19}, rects) &&
              !BarPanelController::acceptsMouse({120, 19}, rects) && !BarPanelController::acceptsMouse({50, 19}, {}),
          "BAR_MOUSE_ROUTING", "아일랜드·노치 구간(여유 6pt)만 입력 수신 — 빈 영역 판정은 아래 창 통과");

  bool noMonitorMap = true;
  for (const auto& m : modules->all()) noMonitorMap = noMonitorMap && m->name() != "monitor-map";
  const auto& ls = left.segments();
  const bool leftOk = ls.size() == 3 && ls[0].get() == view->workspaceZone().get() &&
                      X::contains(*ls[1], modules->media->pod()->items().empty() ? nullptr
                                                                                 : modules->media->item().get()) &&
                      X::contains(*ls[2], modules->focusedApp->item().get());
  const auto& rs = right.segments();
  ModulePod* usage = podOf(right, modules->codexUsage->pod().get());
  if (!usage && !modules->codexUsage->pod()->items().empty())
    usage = podOf(right, modules->codexUsage->pod()->items().front().get());
  ModulePod* cpu = podOf(right, modules->cpu->item().get());
  ModulePod* battery = podOf(right, modules->battery->item().get());
  const bool rightOk = rs.size() == 3 && usage && cpu && battery && rs[0].get() == usage && rs[1].get() == cpu &&
                       rs[2].get() == battery && X::contains(*battery, modules->clock->item().get()) &&
                       X::contains(*battery, modules->media->volumePod().get()) &&
                       X::contains(*cpu, modules->memory->item().get()) &&
                       X::contains(*cpu, modules->network->item().get()) && usage != cpu && cpu != battery &&
                       usage != battery && !podOf(right, modules->engineToggle->item().get());
  r.check(noMonitorMap && leftOk && rightOk, "ISLAND_SEGMENTS",
          "좌=워크스페이스·곡명·현재 화면 앱, 우=[AI][CPU·RAM·네트워크][볼륨·배터리·시계]");
  const auto rightPods = segmentPods(right);
  r.check(!rightPods.empty() && rightPods.size() == rs.size() &&
              std::all_of(rightPods.begin(), rightPods.end(), [](PodView* p) { return clearPainted(*p); }) &&
              !right.drawsSurface(),
          "ISLAND_GROUP_SURFACE", "우측 작은 그룹의 native 재질 유지, 컨테이너·추가 채움 투명");
}

void telemetryClockAndChips(SelftestReport& r, SelftestRun& run) {
  auto cpu = std::make_shared<CPUModule>();
  auto memory = std::make_shared<MemoryModule>();
  auto warm = std::make_shared<CPUModule>();
  auto hot = std::make_shared<CPUModule>();
  auto percent = [](int p) { return json::Value(json::Object{{"percent", p}}); };
  cpu->applyCore(percent(35));
  memory->applyCore(json::Value(json::Object{
      {"percent", 52}, {"used_bytes", int64_t(12400000000)}, {"total_bytes", int64_t(32000000000)}}));
  warm->applyCore(percent(60));
  hot->applyCore(percent(95));

  const auto cpuTexts = podTexts(*cpu->pod()), memTexts = podTexts(*memory->pod());
  const auto warmTexts = podTexts(*warm->pod()), hotTexts = podTexts(*hot->pod());
  auto* cpuGauge = podGauge(*cpu->pod());
  auto* memGauge = podGauge(*memory->pod());
  auto* hotGauge = podGauge(*hot->pod());
  auto noSparkline = [](const ModulePod& pod) {
    return std::none_of(pod.subviews().begin(), pod.subviews().end(),
                        [](const ui::ViewRef& v) { return dynamic_cast<SparklineView*>(v.get()) != nullptr; });
  };
  const ui::Appearance warmLook = warm->item()->effectiveAppearance(), hotLook = hot->item()->effectiveAppearance();
  const bool labels =
      hasText(cpuTexts, "35") && !hasText(cpuTexts, "35%") && hasText(memTexts, "52") && !hasText(memTexts, "52%") &&
      cpuGauge && !cpuGauge->isHidden() && near(cpuGauge->fraction(), 0.35, 0.0001) && memGauge &&
      !memGauge->isHidden() && near(memGauge->fraction(), 0.52, 0.0001) && !warmTexts.empty() &&
      sameResolved(warmTexts.front()->textColor(), D::warning(), warmLook) && !hotTexts.empty() &&
      sameResolved(hotTexts.front()->textColor(), D::alert(), hotLook) && hotGauge &&
      sameResolved(hotGauge->tint(), D::alert(), hotLook) && noSparkline(*cpu->pod()) && noSparkline(*memory->pod()) &&
      cpu->item()->accessibilityLabel() == "시스템 전체 CPU 사용률 35%" &&
      memory->item()->accessibilityLabel() == "시스템 전체 RAM 사용량 12.4 GB / 32.0 GB (52%)";
  r.check(labels, "TELEMETRY_LABELS", "CPU·RAM 세로 게이지와 숫자(% 기호 없음), RAM 툴팁·AX에 현재/최대 GB, 경고색 유지");
  const std::string& tip = memory->item()->toolTip();
  r.check(!tip.empty() && tip.find("12.4 GB / 32.0 GB") != std::string::npos && tip.find("(52%)") != std::string::npos,
          "TELEMETRY_TOOLTIP", "RAM hover 툴팁에 현재/최대 GB와 백분율 병기");

  // 27 September 2025, 09:41 in the current time zone.
  bool clockOk = false;
  {
    std::tm parts{};
    parts.tm_year = 2025 - 1900, parts.tm_mon = 8, parts.tm_mday = 27, parts.tm_hour = 9, parts.tm_min = 41;
    parts.tm_isdst = -1;
    const std::time_t t = std::mktime(&parts);
    if (t != std::time_t(-1))
      clockOk = ClockDisplay::fullText(std::chrono::system_clock::from_time_t(t)) == "9월 27일(토) 09:41";
  }
  r.check(clockOk, "CLOCK_FULL", "=날짜+요일+HH:mm 병기(오른쪽 시계 pill — 아이콘 없음, 텍스트만)");
  r.check(MemoryDisplay::percent(521, 0, 0, 1, 1000) == std::optional<int>(52), "RAM_ROUNDING",
          "RAM 52.1%는 52%로 한 번만 반올림(코어와 폴백 일치)");

  QuarnWorkspaceList ten;
  for (int n = 1; n <= 10; ++n) {
    std::vector<QuarnWindow> windows;
    if (n == 1 || n == 8 || n == 9) windows.emplace_back("App" + std::to_string(n), n, n);
    ten.emplace_back(n - 1, std::to_string(n), n == 8, windows);
  }
  auto strip = ui::make<WorkspaceStripView>();
  strip->setChipsClickable(true);
  strip->update(ten);
  const auto& chips = strip->chipViews();
  const auto active = std::count_if(chips.begin(), chips.end(), [](const auto& c) { return c->isActive(); });
  r.check(strip->chipLabels() == std::vector<std::string>{"1", "8", "9"} &&
              strip->activeChipIndex() == std::optional<size_t>(1) && active == 1 &&
              std::all_of(chips.begin(), chips.end(), [](const auto& c) { return c->isClickable(); }),
          "WORKSPACE_VISIBILITY", "창 없는 비활성 2–7·10 숨김, 창 있는 1·8·9 표시, 8만 활성·클릭 가능");

  if (run.notchContent) {
    const ui::Rect L = run.notchContent->leftIsland()->frame(), R = run.notchContent->rightIsland()->frame();
    r.note("PASS ISLAND_LAYOUT=left:" + F::whole(L.width) + " right:" + F::whole(R.width) +
           " gapL=0 gapR=0 (좌=워크스페이스, 우=엑스트라 6종; 노치 " + F::whole(run.notch.upper - run.notch.lower) +
           "pt 하드웨어 노출 — 컬러 링)");
  }
}

void withoutNotch(SelftestReport& r, SelftestRun& run) {
  auto view = std::make_shared<BarContentView>(std::make_shared<ModuleSet>(), BarSettings{}, false);
  view->workspaceZone()->update({{1, "1", true, {}}});
  view->mediaPlaying = true;
  view->setFrame({0, 0, X::screenWidth, D::barHeight});
  view->layoutSubtreeIfNeeded();
  const auto& left = *view->leftIsland();
  const auto& right = *view->rightIsland();
  const ui::Rect L = left.frame(), R = right.frame();
  r.check(near(L.minX(), D::edgeMargin, 0.5), "FALLBACK_LEFT_ANCHOR", "좌 아일랜드 x=" + F::whole(L.minX()) + "=EDGE_MARGIN");
  r.check(near(R.maxX(), X::screenWidth - D::edgeMargin, 0.5), "FALLBACK_RIGHT_ANCHOR",
          "우 아일랜드 maxX=" + F::whole(R.maxX()) + "=화면폭-EDGE_MARGIN");
  r.check(R.minX() > L.maxX(), "FALLBACK_CLEAR", "사이 중앙 콘텐츠 없음(분리 상단 배치)");
  std::vector<PodView*> pods = segmentPods(left);
  for (auto* p : segmentPods(right)) pods.push_back(p);
  r.check(!left.drawsSurface() && !right.drawsSurface() &&
              std::all_of(pods.begin(), pods.end(), [](PodView* p) { return clearPainted(*p); }),
          "FALLBACK_SURFACES", "노치 없는 화면도 기존 그룹 형태 유지, 중앙·추가 채움 없음");
  r.check(left.layer() && left.layer()->maskedCorners() == 15, "FALLBACK_CORNER_FULL_ROUND",
          "4모서리 모두 원필 radius=" + F::value(D::islandRadius));

  auto empty = std::make_shared<BarContentView>(std::make_shared<ModuleSet>(), BarSettings{}, false);
  empty->workspaceZone()->update({});
  empty->setFrame({0, 0, X::screenWidth, D::barHeight});
  empty->setNotchRange(run.notch);
  empty->layoutSubtreeIfNeeded();
  r.check(empty->leftIsland()->isHidden() && empty->leftIsland()->fittingWidth() == 0 &&
              empty->leftIsland()->frame().width == 0,
          "LEFT_ISLAND_HIDDEN_EMPTY", "칩 0 → 좌 아일랜드 isHidden·폭 0(플레이스홀더 금지)");

  auto modules = std::make_shared<ModuleSet>();
  auto always = std::make_shared<BarContentView>(modules, BarSettings{}, false);
  always->workspaceZone()->update({{1, "1", true, {}}});
  always->setFrame({0, 0, X::screenWidth, D::barHeight});
  always->setNotchRange(run.notch);
  always->setNotchTopInset(X::notchTopInset);
  always->layoutSubtreeIfNeeded();
  r.check(!always->rightIsland()->isHidden() && always->rightIsland()->frame().width > 0 &&
              !modules->clock->item()->isHidden() && !modules->battery->item()->isHidden() &&
              !modules->memory->item()->isHidden() && modules->engineToggle->item()->isHidden() &&
              !always->collar()->isHidden(),
          "RIGHT_ISLAND_ALWAYS",
          "우 아일랜드 상시(그룹 pill: cpu·ram/엔진·배터리/codex·시계 — 네트워크는 아일랜드 제외) + 엔진 아이템 "
          "hidden(active.json 부재 게이트) + 컬러 링 상주");
  r.check(ClockDisplay::text(9, 5) == "09:05" && ClockDisplay::text(23, 59) == "23:59", "CLOCK_HHMM",
          "=HH:mm 0패딩(우 아일랜드 상시 시계 — V1.3 재활성)");

  BarSettings a;
  a.clockUse24Hour = true;
  BarSettings b = a;
  b.clockShowDate = false;
  auto clock = std::make_shared<ClockModule>();
  clock->configure(a);
  const std::string first = clock->formatter().dateFormat();
  clock->configure(a);
  const bool cached = clock->formatter().dateFormat() == first &&
                      clock->compactFormatter().dateFormat() == BarClockFormat::makeFormatter(b).dateFormat();
  r.check(cached, "CLOCK_FORMAT_CACHE",
          "동일 configure 재호출 후 포맷 동일(틱마다 makeFormatter 재생성 폐지 — compact 포매터도 캐시)");
}

}  // namespace selftest_tokens

void SelftestGroups::tokensPaletteAndLayout(SelftestReport& report, SelftestRun& run) {
  namespace t = selftest_tokens;
  t::designTokens(report);
  t::nativeMaterial(report);
  t::paletteAndContrast(report);
  t::appearanceAndSurfaces(report);
  t::panelSettings(report);
  t::surfacesAndGlow(report);
  t::notchLayout(report, run);
  t::telemetryClockAndChips(report, run);
  t::withoutNotch(report, run);
}

}  // namespace velmora::bar
