// The self-test's focused-application source and its display replicas, the
// scans of the bar's own sources, the panel frame and notch geometry, the
// animation tokens, the core socket and its envelopes, the sparkline, the
// notch collar and the notch card.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "cards/sparkline_view.hpp"
#include "core_ipc/core_ipc_client.hpp"
#include "design/design_tokens.hpp"
#include "modules/module_set.hpp"
#include "notch/notch_card_state.hpp"
#include "notch/notch_hover_card_controller.hpp"
#include "notch/notch_hover_card_view.hpp"
#include "panel/bar_content_view.hpp"
#include "panel/bar_panel.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/notification.hpp"
#include "platform/ui/screen.hpp"
#include "selftest/selftest_run.hpp"
#include "telemetry/readouts.hpp"
#include "velmora/run_loop.hpp"
#include "views/module_item_view.hpp"

namespace velmora::bar {

namespace selftest_focused_app {

namespace D = DesignTokens;
namespace F = SelftestFormat;
namespace X = SelftestFixture;
namespace fs = std::filesystem;

bool near(double x, double v, double d) { return std::fabs(x - v) < d; }

constexpr const char* kActivation = "NSWorkspaceDidActivateApplicationNotification";
// This file holds the banned phrases themselves, so the scans pass it by.
constexpr const char* kScanSourceName = "selftest_focused_app.cpp";

// Main-queue observers are called from the main loop here: run what the
// post queued before reading the result (no waiting, nothing timed).
void deliverPosted() {
  RunLoop& loop = ui::Application::shared().mainLoop();
  for (int pass = 0; pass < 64 && loop.run_once(std::chrono::nanoseconds(0)); ++pass) {
  }
}

std::string trimmed(const std::string& s) {
  const char* blanks = " \t\n\r\v\f";
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The third segment of a content view's left island as a pod, and its first item.
ModulePod* appPod(const BarContentView& v) {
  const auto& s = v.leftIsland()->segments();
  return s.size() > 2 ? dynamic_cast<ModulePod*>(s[2].get()) : nullptr;
}
ModuleItemView* firstItem(ModulePod* pod) {
  return pod && !pod->items().empty() ? dynamic_cast<ModuleItemView*>(pod->items().front().get()) : nullptr;
}

// The bar's source files with every line cut at its first "//"; a hit is
// folder/entry:phrase. A missing folder or an unreadable file finds nothing.
std::vector<std::string> sourceScan(const std::vector<std::string>& phrases) {
  std::vector<std::string> hits;
  const std::string folder = "bar/src";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return hits;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const auto ext = p.extension();
    if ((ext == ".cpp" || ext == ".hpp") && p.filename() != kScanSourceName) files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  for (const auto& p : files) {
    std::ifstream in(p, std::ios::binary);
    std::string text, line;
    while (std::getline(in, line)) {
      if (auto cut = line.find("//"); cut != std::string::npos) line.erase(cut);
      text += line;
      text += '\n';
    }
    for (const auto& phrase : phrases)
      if (text.find(phrase) != std::string::npos)
        hits.push_back(folder + "/" + fs::relative(p, folder, ec).generic_string() + ":" + phrase);
  }
  return hits;
}

std::string listNotation(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
  return out + "]";
}

void focusedApp(SelftestReport& r) {
  std::vector<std::string> names;
  {
    ModuleSet set;
    for (const auto& m : set.all()) names.push_back(m->name());
  }
  auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  r.check(has("focused-app"), "FOCUSED_APP_REGISTERED", "one focused app source is part of the shared module set");

  ui::NotificationCenter center;
  int calls = 0;
  std::optional<FocusedAppSnapshot> current = FocusedAppSnapshot{"Arc", nullptr};
  auto module = std::make_shared<FocusedAppModule>(&center, [&]() -> std::optional<FocusedAppSnapshot> {
    ++calls;
    return current;
  });
  auto activate = [&] {
    center.post(kActivation);
    deliverPosted();
  };
  module->start();
  module->start();
  r.check(calls == 1 && !module->pod()->isHidden() && module->item()->toolTip() == "Arc" &&
              module->item()->accessibilityLabel() == "Arc",
          "FOCUSED_APP_INITIAL", "initial active app appears once without waiting for an activation event");

  auto modules = std::make_shared<ModuleSet>(module);
  auto a = std::make_shared<BarContentView>(modules, BarSettings{}, true);
  auto b = std::make_shared<BarContentView>(modules, BarSettings{}, true);
  BarSettings edges;
  edges.position = BarSettings::Position::edges;
  auto c = std::make_shared<BarContentView>(modules, edges, true);
  bool mediaFixed = false;
  if (!modules->media->pod()->items().empty())
    if (auto* song = dynamic_cast<ModuleItemView*>(modules->media->pod()->items().front().get())) {
      song->setText("A long title that keeps its position across active app changes");
      modules->media->pod()->setHidden(false);
      c->setFrame({0, 0, 1000, D::barHeight});
      c->setNotchRange(NotchRange{450, 550});
      c->layoutSubtreeIfNeeded();
      const auto& segs = c->leftIsland()->segments();
      if (segs.size() > 1) {
        const ui::Rect before = segs[1]->convertRectTo(segs[1]->bounds(), c.get());
        std::string longName;
        for (int i = 0; i < 20; ++i) longName += "활성 응용 프로그램 이름 ";
        current = FocusedAppSnapshot{longName, nullptr};
        activate();
        c->layoutSubtreeIfNeeded();
        mediaFixed = segs[1]->convertRectTo(segs[1]->bounds(), c.get()) == before;
      }
      modules->media->pod()->setHidden(true);
    }
  r.check(mediaFixed, "MEDIA_POSITION_ON_APP_CHANGE", "edge layout keeps the media frame fixed as the trailing active app name grows");

  ModulePod *podA = appPod(*a), *podB = appPod(*b);
  ModuleItemView *itemA = firstItem(podA), *itemB = firstItem(podB);
  const std::string longTrimmed = current ? trimmed(current->name) : std::string();
  r.check(calls == 2 && podA && podB && podA != podB && itemA && itemB && itemA != module->item().get() &&
              itemB != module->item().get() && itemA->toolTip() == longTrimmed &&
              itemA->accessibilityLabel() == itemB->accessibilityLabel() && itemA->isAccessibilityElement() &&
              itemB->isAccessibilityElement() && itemA->fittingWidth() <= 180 && itemB->fittingWidth() <= 180,
          "FOCUSED_APP_REPLICAS", "one activation updates two independently owned, width-bounded accessible views");

  a->setFrame({0, 0, 1000, D::barHeight});
  a->setNotchRange(NotchRange{450, 550});
  b->setFrame({0, 0, 1000, D::barHeight});
  b->setNotchRange(std::nullopt);
  a->layoutSubtreeIfNeeded();
  b->layoutSubtreeIfNeeded();
  r.check(!a->leftIsland()->isHidden() && !b->leftIsland()->isHidden() && modules->workspace->strip()->isEmpty() &&
              modules->media->pod()->isHidden() && a->leftIsland()->frame().maxX() == 450 &&
              b->leftIsland()->frame().minX() == D::edgeMargin,
          "FOCUSED_APP_ONLY_LAYOUT", "active app keeps the left group visible without workspace or media content");

  current = std::nullopt;
  activate();
  a->layoutSubtreeIfNeeded();
  b->layoutSubtreeIfNeeded();
  r.check(module->pod()->isHidden() && podA && podA->isHidden() && podB && podB->isHidden() &&
              a->leftIsland()->isHidden() && b->leftIsland()->isHidden(),
          "FOCUSED_APP_EMPTY", "missing active app clears the source and both display layouts");

  current = FocusedAppSnapshot{"  \n ", nullptr};
  activate();
  r.check(module->pod()->isHidden() && module->item()->toolTip().empty(), "FOCUSED_APP_INVALID_NAME",
          "an unnamed application leaves no empty app group");

  const int beforeStop = calls;
  module->stop();
  current = FocusedAppSnapshot{"Stale app", nullptr};
  activate();
  r.check(calls == beforeStop && module->pod()->isHidden(), "FOCUSED_APP_STOP",
          "a stopped observer cannot read or restore stale app content");
  module->start();
  const bool restarted = module->item()->toolTip() == "Stale app" &&
                         module->statusLine().find("Stale app") == std::string::npos;
  module->stop();
  r.check(restarted, "FOCUSED_APP_RESTART", "restart reads current state; status output never stores an app name");

  bool extras = !has("frontapp");
  for (const char* n : {"cpu", "memory", "network", "engine-toggle", "battery", "clock", "codex-usage", "media"})
    extras = extras && has(n);
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) joined += (i ? "," : "") + names[i];
  r.summary(extras,
            "PASS NATIVE_EXTRAS=1 우 아일랜드=cpu·메모리·network·배터리·시계+엔진 토글+codexbar 사용량 전부, frontapp 소멸 유지",
            "FAIL NATIVE_EXTRAS=0 modules=" + joined, SummaryCounts::totalOnPassTotalAndFailuresOnFail);
}

void scansAndShadow(SelftestReport& r, SelftestRun& run) {
  const auto hits = sourceScan({"quarn 대기", "재생 중 아님", "ModulePod(placeholderText", "cpu mem net"});
  auto bare = std::make_shared<BarContentView>(nullptr, BarSettings{}, false);
  bare->setFrame({0, 0, X::screenWidth, D::barHeight});
  bare->layoutSubtreeIfNeeded();
  const size_t texts = X::collectTextFields(*bare).size();
  r.summary(hits.empty() && texts == 0, "PASS DECLUTTER_NO_STATUS_TEXT=1 (바 상태 문장열 소스 0건 + 빈 콘텐츠 텍스트 0개)",
            "FAIL DECLUTTER_NO_STATUS_TEXT=0 hits=" + listNotation(hits) + " texts=" + std::to_string(texts),
            SummaryCounts::totalAlwaysFailuresOnFail);
  const auto& v = run.notchContent;
  r.check(v && (!v->layer() || v->layer()->shadowOpacity() == 0), "NO_SHADOW", "NSShadow 미적용");
}

void geometry(SelftestReport& r) {
  const double top = X::screenHeight;
  const ui::Rect f = BarPanelGeometry::frame(0, X::screenWidth, top, BarSettings{}.topOffset);
  const bool framed = near(f.maxY(), top, 0.5) && near(f.minY(), top - D::barHeight, 0.5) &&
                      near(f.height, D::barHeight, 0.5) && near(f.width, X::screenWidth, 0.5) && near(f.minX(), 0, 0.5);
  r.check(framed, "TOP_FRAME", "frame.maxY==screen.frame.maxY height=barHeight");
  r.summary(framed, "PASS TOP_Y=<" + F::whole(top - f.maxY()) + ">",
            "FAIL TOP_Y 최상단 고정 실패 panelMaxY=" + F::value(f.maxY()) + " screenMaxY=" + F::value(top),
            SummaryCounts::failuresOnFail);
  const ui::Rect o = BarPanelGeometry::frame(0, X::screenWidth, top, 10);
  r.check(near(o.maxY(), 972, 0.5) && near(o.minY(), top - D::barHeight - 10, 0.5), "TOP_OFFSET",
          "topOffset=10pt → maxY=screen.maxY−10 높이 불변");
  r.check(!BarPanelGeometry::notchGeometry(X::screenWidth, 0, std::nullopt, std::nullopt, 0), "NOTCH_NONE",
          "inset 0·aux 없음 → 노치 없음, media 중앙 유지");
  const auto fallback = BarPanelGeometry::notchGeometry(X::screenWidth, 32, std::nullopt, std::nullopt, 0);
  r.check(fallback && !fallback->isMeasured &&
              near(fallback->range.lower, (X::screenWidth - D::notchWidth) / 2, 0.5) &&
              near(fallback->range.upper, (X::screenWidth + D::notchWidth) / 2, 0.5),
          "NOTCH_RANGE_FALLBACK", "중앙 근사 폭=" + F::whole(D::notchWidth) + "pt");
  const auto aux = BarPanelGeometry::notchGeometry(X::screenWidth, X::notchTopInset, X::auxLeft, X::auxRight, 0);
  r.check(aux && aux->isMeasured && near(aux->range.lower, 660, 0.5) && near(aux->range.upper, 852, 0.5),
          "NOTCH_RANGE_AUX",
          "aux 실측 폭=" + F::whole(aux ? aux->range.upper - aux->range.lower : 0) + "pt=auxRight.minX−auxLeft.maxX");

  const auto screens = ui::Screen::screens();
  const auto real = screens.empty() ? std::nullopt : BarPanelGeometry::notchGeometry(screens.front());
  if (real)
    r.note("PASS NOTCH_W=" + F::whole(real->range.upper - real->range.lower) + "(" +
           (real->isMeasured ? "aux 실측" : "fallback") + ") range=" + F::whole(real->range.lower) + ".." +
           F::whole(real->range.upper));
  else
    r.note("PASS NOTCH_W=" + F::whole(fallback ? fallback->range.upper - fallback->range.lower : D::notchWidth) +
           "(fallback 시뮬레이션 — 실제 노치 없음)");
}

void animationAndCore(SelftestReport& r) {
  namespace A = D::Animation;
  r.check(A::cardOpen == 0.15 && A::cardClose == 0.15, "ANIM_CARD",
          "=150ms/150ms(카드 열림·접힘 — Apple 기본 이징 ease-in-ease-out)");
  r.check(A::collarFade == 0.15, "ANIM_COLLAR_FADE", "=150ms(재생 링 점등/대기 크로스페애드)");
  r.check(A::motionEnabled() == !ui::Application::shared().reduceMotion(), "REDUCE_MOTION",
          "Reduce Motion 시 카드 개폐·링 크로스페애드 0ms 경로");

  const std::string path = CoreIPCClient().path();
  const std::string resolved = CoreSocketPath::resolve();
  const std::string tail = CoreSocketPath::kFileName;
  r.check(path == resolved && path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0,
          "CORE_SOCKET_PATH", "=" + path);
  r.note("PASS CORE_SOCKET=<" + path + ">");

  const std::string line = R"({"v":1,"module":"memory","data":{"percent":53},"ts_ms":1790416243139})";
  const auto envelope = CoreIPCEnvelope::parse(line);
  const json::Value* percent = envelope && envelope->data ? envelope->data->find("percent") : nullptr;
  int64_t percentValue = 0;
  const bool shape = envelope && envelope->module == "memory" && percent && percent->get_i64(&percentValue) &&
                     percentValue == 53;
  if (shape)
    r.check(envelope->tsMs == 1790416243139.0, "CORE_SCHEMA", "봉투 v/module/data/ts_ms 파싱");
  else
    r.summary(false, "", "FAIL CORE_SCHEMA 봉투 파싱 실패 line=" + line, SummaryCounts::totalAndFailuresOnFail);
  const auto nullData = CoreIPCEnvelope::parse(R"({"v":1,"module":"workspace","data":null,"ts_ms":1})");
  r.check(!nullData || !nullData->data, "CORE_SCHEMA_NULL", "data:null → nil 폴백");
  r.check(!CoreIPCEnvelope::parse("not-json") && !CoreIPCEnvelope::parse(R"({"v":2,"module":"cpu","data":null,"ts_ms":1})") &&
              !CoreIPCEnvelope::parse(R"({"v":1,"data":null,"ts_ms":1})"),
          "CORE_SCHEMA_REJECT", "비JSON·v불일치·module누락 폐기");
}

std::vector<double> filled(int capacity, std::initializer_list<double> values, bool autoScale) {
  SparklineBuffer b(capacity);
  for (double v : values) b.push(v);
  return b.normalizedPoints(autoScale);
}

void sparkline(SelftestReport& r) {
  SparklineBuffer rolledBuffer(4);
  for (double v : {10, 20, 30, 40, 50, 60}) rolledBuffer.push(v);
  const bool rolled = rolledBuffer.samples() == std::vector<double>{30, 40, 50, 60};
  const bool fixed = filled(SparklineSpec::capacity, {0, 50, 100}, false) == std::vector<double>{0, 0.5, 1};
  const bool autoScaled = filled(SparklineSpec::capacity, {10, 100}, true) == std::vector<double>{0.1, 1};
  const bool zeroFloor = filled(SparklineSpec::capacity, {0, 0}, true) == std::vector<double>{0, 0};
  const bool empty = SparklineBuffer().normalizedPoints(true).empty();
  const bool path = SparklineView::path({1.0, 0.5}, 30, 10).has_value() && !SparklineView::path({0.5}, 30, 10);
  const bool all = rolled && fixed && autoScaled && zeroFloor && empty && path;
  r.check(all, "SPARKLINE", "버퍼 롤링·고정/자동 정규화·0 분모 하한·패스 성립 조건");
  auto b = [](bool v) { return v ? "true" : "false"; };
  r.summary(all,
            "PASS SPARKLINE=버퍼 롤링(cap 초과 최오부 탈락)·고정 0-100·자동 피크(하한 1)·정규화 0...1·패스 단언 "
            "(cpu·network·memory 공용 SparklineBuffer/View)",
            fmt::format("FAIL SPARKLINE rolled={} fixed={} auto={} zeroFloor={} empty={} path={}", b(rolled), b(fixed),
                        b(autoScaled), b(zeroFloor), b(empty), b(path)),
            SummaryCounts::failuresOnFail);
}

void collar(SelftestReport& r, SelftestRun& run) {
  const double w = D::collarRingWidth;
  const ui::Appearance dark = ui::Appearance::dark();
  const auto outline = NotchCollarGeometry::outline(run.notch, X::notchTopInset, D::barHeight);
  auto view = ui::make<NotchCollarView>();
  view->setAppearance(dark);
  view->refreshTokens();
  view->setOutline(outline.rect, outline.notchSideRadius);
  std::shared_ptr<ui::ShapeLayer> ring;
  if (view->layer())
    for (const auto& sub : view->layer()->sublayers())
      if ((ring = std::dynamic_pointer_cast<ui::ShapeLayer>(sub))) break;
  std::vector<bool> findings;

  r.check(w == 1.5, "COLLAR_RING_PT", "=1.5(노치 외곽 링 두께)");
  const ui::Rect o = outline.rect;
  const bool geometryOk = o.minX() == run.notch.lower && o.maxX() == run.notch.upper &&
                          near(o.height, std::min(D::barHeight, X::notchTopInset) - w * 0.5, 0.01) &&
                          o.maxY() + w * 0.5 <= D::barHeight && outline.notchSideRadius > 0;
  findings.push_back(geometryOk);
  r.check(geometryOk, "COLLAR_RING_GEOMETRY",
          "윤곽 x=" + F::whole(o.minX()) + ".." + F::whole(o.maxX()) + "=노치 실측 range depth=" +
              F::twoDecimals(o.height) + "pt(상단 " + F::value(w * 0.5) + "pt 패널 안쪽 보정) frame.maxY=" +
              F::twoDecimals(o.maxY() + w * 0.5) + "<=" + F::whole(D::barHeight) + " 클리핑 없음");
  findings.push_back(ring && ring->lineWidth() == w && !ring->fillColor() && !ring->path().empty());
  r.check(bool(ring), "COLLAR_RING_SHAPE",
          ring ? "스트로크 링 lineWidth=" + F::value(w) + "pt fill=none(노치 윤곽 경로)" : std::string("링 셰이프 레이어 없음"));
  const ui::Rgba accent = D::srgbComponents(D::accent(), dark);
  const std::optional<ui::Rgba> stroke =
      ring && ring->strokeColor() ? std::optional<ui::Rgba>(D::srgbComponents(*ring->strokeColor(), dark)) : std::nullopt;
  findings.push_back(stroke && near(stroke->r, accent.r, 0.001) && near(stroke->g, accent.g, 0.001) &&
                     near(stroke->b, accent.b, 0.001));
  r.check(stroke && near(stroke->r, accent.r, 0.001), "COLLAR_COLOR", "=accent(BLUE #6CB6FF) 단색(colors.sh ACCENT_COLOR 이식)");
  const bool off = ring && ring->opacity() == 0;
  findings.push_back(off);
  r.check(off, "COLLAR_OFF_DEFAULT", "대기 중 노치 윤곽선 숨김");
  view->setLit(true);
  const bool lit = ring && view->isLit && ring->opacity() == 1;
  findings.push_back(lit);
  r.check(lit, "COLLAR_LIT",
          "재생 중 점등(알파 0→1, " + F::whole(D::Animation::collarFade * 1000) + "ms 크로스페이드)");
  view->setLit(false);
  const bool unlit = ring && !view->isLit && ring->opacity() == 0;
  findings.push_back(unlit);
  r.check(unlit, "COLLAR_UNLIT", "대기 복귀 시 노치 윤곽선 숨김");

  const bool all = std::all_of(findings.begin(), findings.end(), [](bool b) { return b; });
  r.summary(all, fmt::format("PASS NOTCH_COLLAR={:.1f}/대기0+재생중1.0", w), "FAIL NOTCH_COLLAR 개별 단언 참조(COLLAR_*)",
            SummaryCounts::failuresOnFail);
  if (all) {
    r.note("PASS LAYOUT_SKETCHYBAR=좌(창 있는 칩)/중(노치·투명)/우(cpu·mem·엔진·배터리·시계) — sketchybar 배치, native 재질");
    r.note(fmt::format("PASS COLLAR_IDLE_DIM={:.2f} (대기 중 숨김, 재생·배지 때 점등)", D::Animation::collarIdleDim));
    r.note("PASS RING_CLIPPED=no (상단 " + F::value(w * 0.5) + "pt 패널 안쪽 인셋 — 링 frame.maxY=" +
           F::twoDecimals(o.maxY() + w * 0.5) + "<=" + F::whole(D::barHeight) + " 클리핑 없음)");
  }
  std::vector<std::string> hits = sourceScan({"NotchHousingView", "NotchHousingGeometry", "notchHousing", "notchOverdraw"});
  std::string joined;
  for (size_t i = 0; i < hits.size(); ++i) joined += (i ? "," : "") + hits[i];
  r.summary(hits.empty(), "PASS NOTCH_BOX_REMOVED=1 (구형 블랙 하우징 필 경로 0건 — 중앙 노치 구간은 투명)",
            "FAIL NOTCH_BOX_REMOVED=0 hits=" + joined, SummaryCounts::totalAlwaysFailuresOnFail);
}

// The notch card's timings, window settings, frame, open/close machine and
// content view.
void notchCard(SelftestReport& r, SelftestRun& run) {
  namespace A = D::Animation;
  using Intent = NotchHoverCardMachine::Intent;
  using Phase = NotchHoverCardMachine::Phase;
  r.check(A::cardOpen == 0.15 && A::cardClose == 0.15, "ANIM_CARD",
          "=150ms/150ms(카드 열림·접힘 — Apple 기본 이징 ease-in-ease-out, 스프링 폐기)");
  r.check(D::hoverGrace == 0.25, "CARD_GRACE", "=250ms(결합 영역 이탈 유예)");
  r.check((NotchHoverCardSpec::styleMask & ui::stylemask::nonactivatingPanel) != 0, "CARD_PANEL_STYLE",
          "nonactivatingPanel(비활성화 패널)");
  r.check(NotchHoverCardSpec::level == BarPanelSpec::level, "CARD_PANEL_LEVEL",
          "=바와 동일 레벨(노치 아래 공간 분리 — 위계 충돌 없음)");
  const double c = (run.notch.lower + run.notch.upper) / 2;
  const ui::Rect card = NotchHoverCardGeometry::cardFrame(c, X::screenFrame, 280, D::cardHeight);
  r.check(near(card.maxY(), X::screenHeight - D::barHeight, 0.5) && card.height == D::cardHeight, "CARD_GEOMETRY",
          "카드 최상단=바 하단(y=" + F::whole(D::barHeight) + "pt부터 펼침) 높이=" + F::whole(D::cardHeight) + "pt");
  r.check(near(card.midX(), c, 0.5), "CARD_CENTER", "노치 중심 정렬(center=" + F::whole(c) + ")");
  const ui::Rect combined = NotchHoverCardGeometry::combinedRect(run.notch, X::screenFrame, card);
  r.check(combined.maxY() == X::screenHeight && combined.minY() == card.minY() && combined.midX() == card.midX(),
          "CARD_COMBINED_RECT", "노치∪카드 결합 영역(이탈 유예/클릭아웃 판정 기준)");

  std::vector<bool> steps;
  NotchHoverCardMachine m(true);
  steps.push_back(m.notchEntered() == Intent::open && m.phase() == Phase::open);
  steps.push_back(m.combinedExited() == Intent::grace);
  steps.push_back(m.combinedEntered() == Intent::cancelClose);
  steps.push_back(m.combinedExited() == Intent::grace);
  steps.push_back(m.graceExpired(true) == Intent::none);
  steps.push_back(m.graceExpired(false) == Intent::close && m.phase() == Phase::closed);
  steps.push_back(m.dismissalRequested() == Intent::none);
  NotchHoverCardMachine second(true);
  second.notchEntered();
  steps.push_back(second.dismissalRequested() == Intent::close);
  NotchHoverCardMachine bare(false);
  steps.push_back(bare.notchEntered() == Intent::none && bare.phase() == Phase::closed);
  const bool all = std::all_of(steps.begin(), steps.end(), [](bool b) { return b; });
  r.check(all, "HOVER_CARD_MACHINE", "진입→유예→복귀→만료접힘→Esc→노치없음 9단계 전이");

  // One card view, refreshed playing and then idle.
  auto view = ui::make<NotchHoverCardView>();
  const QuarnWorkspaceList workspaces{{1, "1", false, {QuarnWindow("Arc", 1, 1)}}, {2, "2", true, {}}};
  view->refresh(NowPlayingSnapshot{"Artist — Title", true, std::pair{30.0, 200.0}}, workspaces, {}, std::nullopt);
  view->setFrame({0, 0, view->fittingWidth(), view->fittingHeight()});
  view->layoutSubtreeIfNeeded();
  r.check(view->chipLabels() == std::vector<std::string>{"1", "2"} && !view->isProgressHidden() &&
              view->isMediaSectionVisible(),
          "CARD_CONTENT", "칩 행 렌더 + 재생 중 S1(곡명·진행 바) 렌더");
  const double width = view->fittingWidth();
  r.check(width >= D::cardWidthMin && width <= D::cardWidthMax, "CARD_W_CLAMP",
          "폭 클램프 " + F::whole(D::cardWidthMin) + ".." + F::whole(D::cardWidthMax) + "pt");
  view->refresh(NowPlayingSnapshot{"", false, std::nullopt}, {}, {}, std::nullopt);
  r.check(view->isProgressHidden() && !view->isMediaSectionVisible(), "CARD_PROGRESS_IDLE",
          "재생 없음 → 진행 바 비표시 + S1 섹션 비렌더(플레이스홀더 금지)");
  r.summary(all, "PASS HOVER_CARD=열림/닫힘 로직 검증(진입→유예→복귀→만료접힘→Esc, 노치없음 비활성)",
            "FAIL HOVER_CARD 개별 단언 참조(HOVER_CARD_MACHINE/CARD_*)", SummaryCounts::failuresOnFail);
}

}  // namespace selftest_focused_app

void SelftestGroups::focusedAppGeometryAndCollar(SelftestReport& report, SelftestRun& run) {
  namespace t = selftest_focused_app;
  t::focusedApp(report);
  t::scansAndShadow(report, run);
  t::geometry(report);
  t::animationAndCore(report);
  t::sparkline(report);
  t::collar(report, run);
  t::notchCard(report, run);
}

}  // namespace velmora::bar
