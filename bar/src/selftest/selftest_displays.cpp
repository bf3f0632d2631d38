// The self-test's groups for several displays: one module set feeding two
// content views, the screen-local workspace and application data, a wide
// overlay in the bar, and the theme.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "design/design_tokens.hpp"
#include "media/inline_media_controls_view.hpp"
#include "media/title_marquee_view.hpp"
#include "modules/module_set.hpp"
#include "panel/bar_content_view.hpp"
#include "panel/bar_panel.hpp"
#include "panel/bar_panel_controller.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/event.hpp"
#include "platform/ui/window_list.hpp"
#include "selftest/selftest_run.hpp"
#include "velmora/json.hpp"
#include "views/module_item_view.hpp"
#include "workspace/quarn_ipc.hpp"

namespace velmora::bar {

namespace selftest_displays {

namespace D = DesignTokens;
namespace wl = ui::windowlist;

template <class T>
T* firstOf(const ui::View& view) {
  for (const auto& sub : view.subviews())
    if (auto* t = dynamic_cast<T*>(sub.get())) return t;
  return nullptr;
}

ModuleItemView* songReplica(const BarContentView& v) {
  const auto& s = v.leftIsland()->segments();
  auto* pod = s.size() > 1 ? dynamic_cast<ModulePod*>(s[1].get()) : nullptr;
  return pod && !pod->items().empty() ? dynamic_cast<ModuleItemView*>(pod->items().front().get()) : nullptr;
}

// The clock's pod: the last item of the right island's last pod, itself a pod.
ModulePod* clockPod(const BarContentView& v) {
  const auto& s = v.rightIsland()->segments();
  auto* last = s.empty() ? nullptr : dynamic_cast<ModulePod*>(s.back().get());
  return last && !last->items().empty() ? dynamic_cast<ModulePod*>(last->items().back().get()) : nullptr;
}
ModuleItemView* clockItem(const BarContentView& v) {
  auto* pod = clockPod(v);
  return pod && !pod->items().empty() ? dynamic_cast<ModuleItemView*>(pod->items().front().get()) : nullptr;
}

ModuleItemView* sourceSong(ModuleSet& m) {
  const auto& items = m.media->pod()->items();
  return items.empty() ? nullptr : dynamic_cast<ModuleItemView*>(items.front().get());
}

void frameTo(ModuleItemView* item) {
  if (!item) return;
  item->setFrame({0, 0, item->fittingWidth(), D::islandHeight});
  item->layoutSubtreeIfNeeded();
}

bool sameResolved(const ui::Color& a, const ui::Color& b, const ui::Appearance& appearance) {
  return D::srgbComponents(a, appearance) == D::srgbComponents(b, appearance);
}

ui::WindowInfo windowRow(int32_t pid, const std::string& name, ui::Rect b) {
  return {{wl::kOwnerName, name},
          {wl::kOwnerPID, int64_t(pid)},
          {wl::kLayer, int64_t(0)},
          {wl::kIsOnscreen, true},
          {wl::kAlpha, 1.0},
          {wl::kBounds, ui::WindowBounds{{"X", b.x}, {"Y", b.y}, {"Width", b.width}, {"Height", b.height}}}};
}

struct Shared {
  std::shared_ptr<ModuleSet> m;
  std::shared_ptr<BarContentView> a, b;
  ui::View* holder1 = nullptr;
  ui::View* holder2 = nullptr;
  int toggles = 0, nexts = 0;
};

void twoDisplays(SelftestReport& r, Shared& s) {
  auto& m = *s.m;
  auto& a = *s.a;
  auto& b = *s.b;
  auto ownedBy = [](const BarContentView& v) {
    return std::all_of(v.rightIsland()->segments().begin(), v.rightIsland()->segments().end(),
                       [&](const ui::ViewRef& seg) { return seg->superview() == v.rightIsland().get(); });
  };
  r.check(ownedBy(a) && ownedBy(b) && a.workspaceZone() != b.workspaceZone() && a.moduleSet() == b.moduleSet(),
          "MULTIDISPLAY_VIEW_OWNERSHIP", "two displays keep independent views while sharing one collector set");
  r.check(!m.clock->pod()->superview() && m.cpu->item()->superview() == m.cpu->pod().get() &&
              a.moduleSet() == s.m && b.moduleSet() == s.m,
          "MULTIDISPLAY_SHARED_SOURCES", "display construction neither reparents sources nor constructs another collector set");

  a.setFrame({0, 0, 1728, D::barHeight});
  a.setNotchRange(NotchRange{770, 958});
  b.setFrame({0, 0, 1920, D::barHeight});
  a.layoutSubtreeIfNeeded();
  b.layoutSubtreeIfNeeded();
  const double wA = a.rightIsland()->frame().width, wB = b.rightIsland()->frame().width;
  m.cpu->item()->setText("CPU 100%");
  const bool dirty = a.needsLayout() && b.needsLayout();
  a.layoutSubtreeIfNeeded();
  b.layoutSubtreeIfNeeded();
  r.check(dirty && a.rightIsland()->frame().width > wA && b.rightIsland()->frame().width > wB &&
              a.rightIsland()->frame().minX() == 958 && b.rightIsland()->frame().maxX() == 1920 - D::edgeMargin,
          "MULTIDISPLAY_TEXT_LAYOUT", "a shared text update relayouts both notch and edge presentations");

  ModuleItemView* source = sourceSong(m);
  if (source) source->setText("Two displays, one current song");
  m.media->pod()->setHidden(false);
  a.layoutSubtreeIfNeeded();
  b.layoutSubtreeIfNeeded();
  const bool shown = !a.leftIsland()->isHidden() && !b.leftIsland()->isHidden();
  m.media->pod()->setHidden(true);
  a.layoutSubtreeIfNeeded();
  b.layoutSubtreeIfNeeded();
  ModuleItemView *songA = songReplica(a), *songB = songReplica(b);
  r.check(source && shown && a.leftIsland()->isHidden() && b.leftIsland()->isHidden() && songA && songB &&
              songA != songB && songA != source && songB != source,
          "MULTIDISPLAY_VISIBILITY", "session appearance and clearing affect all independently owned song views");

  m.media->setOnActivate([&s](ui::View& v) { s.holder1 = &v; });
  const bool pressB = songB && songB->accessibilityPerformPress();
  m.media->setOnActivate([&s](ui::View& v) { s.holder2 = &v; });
  const bool pressA = songA && songA->accessibilityPerformPress();
  r.check(pressA && pressB && s.holder1 == songB && s.holder1 != source && s.holder2 == songA &&
              songB->accessibilityLabel() == "현재 곡과 재생 제어",
          "MULTIDISPLAY_ACTIVATION", "each display passes its own popover anchor to the latest single callback");

  bool measured = false;
  if (source && songA && songB) {
    source->setText("A long media title whose ending must stay inside the padding while its full text scrolls");
    source->setInlinePlayback(true, true, [&s] { ++s.toggles; }, [&s] { ++s.nexts; });
    frameTo(songA);
    frameTo(songB);
    auto* field = firstOf<ui::TextField>(*songA);
    const std::optional<ui::Rect> R = field ? std::optional<ui::Rect>(field->frame()) : std::nullopt;
    auto ghostty = ui::make<ModuleItemView>(std::nullopt, D::textMuted(), std::string("Ghostty"));
    ghostty->setTextCapWidth(D::focusedAppNameWidth);
    frameTo(ghostty.get());
    auto* ghostField = firstOf<ui::TextField>(*ghostty);
    auto* again = firstOf<ui::TextField>(*songA);
    measured = R && again && again->frame() == *R && R->width <= D::Media::titleCapWidth && ghostField &&
               ghostField->frame().width >= ghostField->cellSize().width;
  }
  r.check(measured, "MEDIA_TITLE_MEASUREMENT", "width measurement preserves the cap and includes the native text cell's glyph insets");

  bool marquee = true;
  if (D::Animation::motionEnabled()) {
    auto* viewport = songA ? firstOf<TitleMarqueeView>(*songA) : nullptr;
    marquee = viewport && !viewport->isHidden();
  }
  r.check(marquee, "MEDIA_LONG_TITLE_PRESENTATION",
          "overflow uses the masked title viewport when Reduce Motion is off, including Low Power Mode");

  bool routed = false;
  InlineMediaControlsView *iA = songA ? firstOf<InlineMediaControlsView>(*songA) : nullptr,
                          *iB = songB ? firstOf<InlineMediaControlsView>(*songB) : nullptr;
  if (iA && iB) {
    const double w0 = songA->fittingWidth();
    songA->mouseEntered(ui::Event{});
    iA->layoutSubtreeIfNeeded();
    iB->layoutSubtreeIfNeeded();
    const double half = D::Media::inlineButtonWidth / 2, middle = D::islandHeight / 2;
    // Points in each replica's own coordinates, handed over in its superview's.
    const ui::Point localA{iA->frame().minX() + iA->bounds().maxX() - half, middle};
    auto* hitA = dynamic_cast<ui::Button*>(songA->hitTest({songA->frame().x + localA.x, songA->frame().y + localA.y}));
    if (hitA) hitA->performClick();
    const ui::Point localB{iB->frame().minX() + half, middle};
    auto* hitB = dynamic_cast<ui::Button*>(songB->hitTest({songB->frame().x + localB.x, songB->frame().y + localB.y}));
    if (hitB) hitB->performClick();
    const ui::Point inB{localA.x - iB->frame().minX() + iB->frame().minX(), localA.y};
    routed = hitA && s.nexts == 1 && s.toggles == 1 && hitA->accessibilityLabel() == InlineMediaControlsView::kNextLabel &&
             !iB->hitTest(inB) && songA->fittingWidth() == w0;
  }
  r.check(routed, "MEDIA_INLINE_REPLICA_ROUTING", "hover is local, width stays fixed, and each display routes only the clicked command");

  bool sharedPlayback = false;
  if (source && iA && iB) {
    source->setInlinePlayback(false, true, [&s] { ++s.toggles; }, [&s] { ++s.nexts; });
    const bool pressed = songB->accessibilityPerformPress();
    sharedPlayback = !iA->playing() && !iB->playing() && pressed && s.holder2 == songB;
    source->clearInlinePlayback();
  }
  r.check(sharedPlayback, "MEDIA_INLINE_SHARED_PLAYBACK",
          "session updates reach both displays while title presses retain the local popover anchor");

  ModuleItemView *cA = clockItem(a), *cB = clockItem(b);
  const ui::Font clockFont = ui::Font::monospacedDigitSystem(D::textFont().pointSize);
  auto& clock = *m.clock->item();
  clock.setLabelFont(clockFont);
  clock.setTextCapWidth(72);
  clock.setToolTip("Shared clock tooltip");
  clock.setSymbol("clock", D::warning());
  clock.setTextColor(D::warning());
  const ui::Appearance light = ui::Appearance::light(), dark = ui::Appearance::dark();
  a.applyAppearance(light);
  b.applyAppearance(dark);
  auto carries = [&](ModuleItemView* c) {
    return c && c->labelFont() == std::optional<ui::Font>(clockFont) && c->textCapWidth() == std::optional<double>(72) &&
           c->toolTip() == "Shared clock tooltip" && c->iconView() && c->iconView()->image();
  };
  r.check(carries(cA) && carries(cB) && sameResolved(cA->resolvedTextColor(), D::warning(), light) &&
              sameResolved(cB->resolvedTextColor(), D::warning(), dark),
          "MULTIDISPLAY_ITEM_STATE", "font, cap, tooltip and symbol state propagate while each display resolves its own appearance");

  m.clock->pod()->setHidden(true);
  a.layoutSubtreeIfNeeded();
  b.layoutSubtreeIfNeeded();
  r.check(clockPod(a) && clockPod(a)->isHidden() && clockPod(b) && clockPod(b)->isHidden(), "MULTIDISPLAY_POD_VISIBILITY",
          "module-level hiding reaches both independent pods");

  auto strip = m.workspace->strip();
  strip->setChipsClickable(true);
  const QuarnWorkspaceList w{{0, "1", true, {}}, {1, "2", false, {QuarnWindow("Finder", 0, 0)}}};
  strip->update(w);
  std::optional<int64_t> stored;
  bool flag = true;
  std::weak_ptr<WorkspaceStripView> weakStrip = strip;
  strip->setOnChipActivate([&, weakStrip](int64_t index) {
    stored = index;
    flag = false;
    QuarnWorkspaceList optimistic = w;
    for (auto& ws : optimistic) ws.isActive = ws.index == index;
    if (auto st = weakStrip.lock()) st->update(optimistic);
  });
  auto lastActive = [](const BarContentView& v) {
    const auto& chips = v.workspaceZone()->chipViews();
    return !chips.empty() && chips.back()->isActive();
  };
  const auto& bChips = b.workspaceZone()->chipViews();
  if (!bChips.empty() && bChips.back()->onActivate) bChips.back()->onActivate();
  const bool optimistic = lastActive(a) && lastActive(b);
  strip->update(w);
  strip->setShowAppIcons(false);
  strip->setChipsClickable(false);
  auto settled = [](const BarContentView& v) {
    const auto& chips = v.workspaceZone()->chipViews();
    return v.workspaceZone()->activeChipIndex() == std::optional<size_t>(0) && !chips.empty() &&
           chips.back()->shownIconCount() == 0 &&
           std::none_of(chips.begin(), chips.end(), [](const auto& c) { return c->isClickable(); });
  };
  r.check(optimistic && !flag && stored == std::optional<int64_t>(1) && settled(a) && settled(b),
          "MULTIDISPLAY_WORKSPACE_ROUTING", "secondary clicks route once; optimistic/rollback, icons and clickability update every strip");
  // The handlers above hold this group's locals: none outlives it.
  strip->setOnChipActivate({});
  m.media->setOnActivate({});
}

void releases(SelftestReport& r, Shared& s) {
  auto& m = *s.m;
  std::weak_ptr<BarContentView> weakC;
  std::weak_ptr<ui::View> weakClock;
  {
    auto c = std::make_shared<BarContentView>(s.m, BarSettings{}, true);
    weakC = c;
    if (auto* pod = clockPod(*c))
      if (!pod->items().empty()) weakClock = pod->items().front();
  }
  m.clock->item()->setText("09:41");
  r.check(weakC.expired() && weakClock.expired() && m.clock->item()->liveReplicaCount() == 2 &&
              m.workspace->strip()->liveReplicaCount() == 2 && m.clock->pod()->liveReplicaCount() == 2,
          "MULTIDISPLAY_RELEASE", "discarded display presentations are released; weak source registrations retain only live screens");

  std::weak_ptr<ModuleSet> weakN;
  {
    auto n = std::make_shared<ModuleSet>();
    weakN = n;
    auto v = std::make_shared<BarContentView>(n, BarSettings{}, true);
  }
  r.check(weakN.expired(), "MULTIDISPLAY_COLLECTOR_RELEASE", "presentation callbacks never keep a released collector set alive");

  const auto screens = ui::Screen::screens();
  std::weak_ptr<BarPanel> weakPanel;
  std::weak_ptr<ui::View> weakContent;
  bool each = !screens.empty();
  {
    auto panels = BarPanelController::makePanels(screens, s.m, BarSettings{}, ui::Appearance::light());
    each = each && panels.size() == screens.size();
    for (size_t i = 0; each && i < panels.size(); ++i) {
      auto* content = panels[i]->barContent();
      const auto notch = BarPanelGeometry::notchGeometry(screens[i]);
      const auto& range = content ? content->notchRange() : std::nullopt;
      const bool notchOk = notch ? range && range->lower == notch->range.lower && range->upper == notch->range.upper
                                 : !range;
      each = content && panels[i]->attachedScreen() == screens[i] &&
             panels[i]->frame() == BarPanelGeometry::topFrame(screens[i]) && notchOk && content->moduleSet() == s.m;
    }
    if (!panels.empty()) {
      weakPanel = panels.front();
      weakContent = panels.front()->contentView();
    }
    for (auto& p : panels) p->close();
  }
  r.check(each, "MULTIDISPLAY_CONNECTED_SCREENS",
          "each connected display gets its own frame, notch and shared state; screens=" + std::to_string(screens.size()));
  r.check(weakPanel.expired() && weakContent.expired() && m.clock->item()->liveReplicaCount() == 2,
          "MULTIDISPLAY_PANEL_RELEASE", "closed panels and their presentation views are released before rebuilding");
  BarSettings off;
  off.enabled = false;
  r.check(BarPanelController::makePanels(screens, s.m, off, ui::Appearance::light()).empty(), "MULTIDISPLAY_DISABLED",
          "disabling the bar creates no panels on any display");
}

void screenLocal(SelftestReport& r) {
  auto w = std::make_shared<WorkspaceModule>();
  w->setDisplays({"left", "right"});
  auto L = w->makeDisplayReplica("left");
  auto R = w->makeDisplayReplica("right");
  w->applyDisplayWorkspaces({{"left", {{0, "1", true, {QuarnWindow("Editor", 999999, 100)}}}},
                             {"right", {{2, "3", true, {}}}}});
  r.check(L && R && L->chipLabels() == std::vector<std::string>{"1"} && R->chipLabels() == std::vector<std::string>{"3"},
          "SCREEN_LOCAL_WORKSPACES", "each display receives its own workspace membership and active index");
  w->applyDisplayWorkspaces({{"left", {{0, "1", true, {}}}}});
  r.check(L && R && !L->chipViews().empty() && L->chipViews().front()->shownIconCount() == 0 && R->isEmpty(),
          "SCREEN_LOCAL_WORKSPACE_FAILURE", "same-count changes refresh icons; missing display data clears only that screen");
  w->setDisplays({"left"});
  w->applyDisplayWorkspaces({{"right", {{2, "3", true, {}}}}});
  r.check(!w->displayWorkspaces().count("right"), "SCREEN_LOCAL_REMOVAL", "removed displays never regain stale data");

  const std::map<uint32_t, ui::Rect> screens{{101, {0, 0, 1000, 800}}, {102, {-100, -800, 1000, 800}}};
  const auto same = ScreenAppSelection::apps({{999999, "Editor", {20, 20, 600, 500}},
                                              {999999, "Editor", {20, -700, 600, 500}},
                                              {999998, "Behind", {30, 30, 500, 400}}},
                                             screens);
  r.check(same.count(101) && same.at(101).name == "Editor" && same.count(102) && same.at(102).name == "Editor",
          "SCREEN_LOCAL_SAME_APP", "one app's separate windows are retained on both vertically arranged screens");
  const auto moved = ScreenAppSelection::apps({{999997, "Browser", {-50, -500, 500, 450}}}, screens);
  const auto offscreen = ScreenAppSelection::apps({{1, "Offscreen", {9000, 0, 100, 100}}}, screens);
  r.check(!moved.count(101) && moved.count(102) && moved.at(102).name == "Browser" && offscreen.empty(),
          "SCREEN_LOCAL_WINDOW_MOVE", "moving a window updates only its destination; offscreen windows do not invent an app");

  // The module's screens in screen coordinates (y up): 102 lies above 101.
  auto focused = std::make_shared<FocusedAppModule>(nullptr, FocusedAppModule::Snapshot{}, [] {
    return std::vector<FocusedAppScreen>{{{0, 0, 1000, 800}, 101}, {{-100, 800, 1000, 800}, 102}};
  });
  auto p101 = focused->makeDisplayPod(101);
  auto p102 = focused->makeDisplayPod(102);
  focused->refreshDisplays(std::vector<ui::WindowInfo>{windowRow(999997, "Browser", {-50, -500, 500, 450})});
  auto* item102 = p102 && !p102->items().empty() ? dynamic_cast<ModuleItemView*>(p102->items().front().get()) : nullptr;
  r.check(p101 && p101->isHidden() && p102 && !p102->isHidden() && item102 &&
              item102->accessibilityLabel() == "현재 화면 앱: Browser",
          "SCREEN_LOCAL_APP_PRESENTATION",
          "screen-local pods are independent and describe visible apps without claiming inactive displays have global focus");

  const auto payload = json::parse(QuarnIPC::workspaceSwitchPayload(2, "right"));
  const json::Value* body = payload ? payload->find("switch_workspace_for_display") : nullptr;
  const json::Value* uuid = body ? body->find("display_uuid") : nullptr;
  const json::Value* index = body ? body->find("index") : nullptr;
  int64_t indexValue = -1;
  r.check(uuid && uuid->is_string() && uuid->as_string() == "right" && index && index->get_i64(&indexValue) &&
              indexValue == 2,
          "SCREEN_LOCAL_CLICK_ADDRESS", "nonactivating panels include the clicked display's stable identity in the command");
}

void overlayAndTheme(SelftestReport& r, Shared& s, SelftestRun& run) {
  auto& m = *s.m;
  m.clock->pod()->setHidden(false);
  m.clock->item()->setTextCapWidth(std::nullopt);
  BarSettings edges;
  edges.position = BarSettings::Position::edges;
  auto v = std::make_shared<BarContentView>(s.m, edges, true);
  v->setFrame({0, 0, 1496, D::barHeight});
  run.wideView = v;
  m.clock->item()->setCompactText("16:04");
  m.clock->item()->setText("10월 3일(토) 16:04");
  const auto now = std::chrono::system_clock::now();
  CodexUsageDisplay::Reading codex, zai;
  codex.percent = 12;
  codex.resetsAt = now + std::chrono::seconds(7500);
  zai.percent = 37;
  zai.resetsAt = now + std::chrono::seconds(294);
  m.codexUsage->applyReadings(std::vector<std::pair<std::string, CodexUsageDisplay::Reading>>{{"codex", codex}, {"zai", zai}},
                              now);
  m.cpu->applyCore(json::Value(json::Object{{"percent", 31}}));
  m.memory->applyCore(json::Value(json::Object{{"percent", 48}}));

  v->setReservedRanges({NotchRange{541, 955}});
  v->setNeedsLayout();
  v->layoutSubtreeIfNeeded();
  const ui::Rect L = v->leftIsland()->frame(), R = v->rightIsland()->frame();
  bool inside = true;
  for (const auto& seg : v->rightIsland()->segments())
    if (!seg->isHidden() && seg->alphaValue() > 0) inside = inside && seg->frame().maxX() <= v->rightIsland()->bounds().maxX();
  r.check(L.minX() >= D::edgeMargin && L.maxX() <= 541 && R.minX() >= 955 && R.maxX() <= 1496 - D::edgeMargin &&
              v->rightIsland()->suppressedSegments().empty() && inside,
          "BAR_OVERLAY_AVOIDANCE", "a wide timer cannot cover partial capsules or push text beyond screen padding");
  v->setReservedRanges({});
  v->setNeedsLayout();
  v->layoutSubtreeIfNeeded();
  auto* clock = clockItem(*v);
  r.check(v->rightIsland()->suppressedSegments().empty() && clock && !clock->prefersCompactText(), "BAR_DENSITY_RECOVERY",
          "removing the overlay restores full groups and the date without rewriting user preferences");

  const std::vector<std::string> names{ui::Appearance::aqua, ui::Appearance::darkAqua};
  bool follows = true;
  for (const ui::Appearance& look : {ui::Appearance::light(), ui::Appearance::dark()}) {
    v->applyAppearance(look);
    s.a->applyAppearance(look);
    follows = follows && v->effectiveAppearance().bestMatch(names) == look.name() &&
              s.a->effectiveAppearance().bestMatch(names) == look.name();
  }
  r.check(follows, "SCREEN_LOCAL_THEME", "screen-local data and density still inherit one shared Light/Dark selection");
  bool noGlass = true;
  for (const BarContentView* view : {v.get(), s.a.get()})
    for (const auto* island : {view->leftIsland().get(), view->rightIsland().get()})
      for (const auto& seg : island->segments())
        if (auto* pod = dynamic_cast<PodView*>(seg.get())) noGlass = noGlass && !pod->usesGlassEffect();
  r.check(noGlass, "BAR_STABLE_THEME_MATERIAL",
          "status text and its live backdrop must follow the selected theme instead of independently adapting to wallpaper");
}

}  // namespace selftest_displays

void SelftestGroups::severalDisplays(SelftestReport& report, SelftestRun& run) {
  namespace t = selftest_displays;
  t::Shared s;
  s.m = std::make_shared<ModuleSet>();
  s.a = std::make_shared<BarContentView>(s.m, BarSettings{}, true);
  s.b = std::make_shared<BarContentView>(s.m, BarSettings{}, true);
  run.displaysModules = s.m;
  run.displayA = s.a;
  t::twoDisplays(report, s);
  t::releases(report, s);
  t::screenLocal(report);
  t::overlayAndTheme(report, s, run);
}

}  // namespace velmora::bar
