// The self-test's last groups: the AI-usage parsing, reset countdowns and
// direct probes, the CPU and memory hover texts, provider identity and
// scope labels, the battery item on another display and the merged utility
// surface.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "design/design_tokens.hpp"
#include "modules/battery_module.hpp"
#include "modules/codex_usage_module.hpp"
#include "modules/module_set.hpp"
#include "panel/bar_content_view.hpp"
#include "platform/ui/controls.hpp"
#include "selftest/selftest_run.hpp"
#include "telemetry/readouts.hpp"
#include "usage/codex_usage_display.hpp"
#include "usage/native_usage_probe.hpp"
#include "usage/provider_icon.hpp"
#include "usage/usage_http.hpp"
#include "velmora/json.hpp"
#include "views/module_item_view.hpp"

namespace velmora::bar {

namespace selftest_usage {

namespace D = DesignTokens;
namespace U = CodexUsageDisplay;
namespace N = NativeUsageProbe;
using Reading = U::Reading;
using Seconds = std::chrono::seconds;

// 2026-10-03T02:00:00Z.
const Instant kNow = Instant(Seconds(1790992800));

Instant at(const char* iso) { return N::parseISO8601(iso).value_or(Instant{}); }

Reading reading(double percent, std::optional<Instant> resetsAt, std::optional<int64_t> minutes = std::nullopt) {
  Reading r;
  r.percent = percent;
  r.resetsAt = resetsAt;
  r.windowMinutes = minutes;
  return r;
}

std::optional<Reading> parsed(const char* document, const char* provider) { return U::readingFrom(document, provider); }

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

template <class T>
T* firstOf(const ui::View& view) {
  for (const auto& sub : view.subviews())
    if (auto* t = dynamic_cast<T*>(sub.get())) return t;
  return nullptr;
}

ModuleItemView* firstItem(const std::shared_ptr<ModulePod>& pod) {
  return pod && !pod->items().empty() ? dynamic_cast<ModuleItemView*>(pod->items().front().get()) : nullptr;
}

void usage(SelftestReport& r) {
  auto c = std::make_shared<CodexUsageModule>();

  auto f1 = parsed(R"({"provider":"codex","usage":{"primary":null,"secondary":{"usedPercent":12,"resetsAt":"2026-10-03T10:05:35Z"}}})",
                   "codex");
  r.check(f1 && f1->percent == 12 && f1->resetsAt == at("2026-10-03T10:05:35Z"), "USAGE_RESET_SAME_WINDOW",
          "the reset belongs to the same fallback window as the displayed percentage");
  r.check(U::resetCaption(kNow + Seconds(7500), kNow) == std::optional<std::string>("2h5m") &&
              U::resetCaption(kNow + Seconds(294), kNow) == std::optional<std::string>("5m") &&
              !U::resetCaption(std::nullopt, kNow),
          "USAGE_RESET_COUNTDOWN", "remaining time is compact and missing reset times stay absent");

  const std::vector<std::pair<std::string, Reading>> pairs{{"codex", reading(12, kNow + Seconds(7500))},
                                                           {"zai", reading(37, kNow + Seconds(294))}};
  c->applyReadings(pairs, kNow);
  auto replica = c->pod()->makeReplica();
  ModuleItemView* item = firstItem(replica);
  bool layoutOk = false;
  if (item) {
    item->setFrame({0, 0, item->fittingWidth(), D::islandHeight});
    item->layoutSubtreeIfNeeded();
    int shown = 0;
    bool insideAll = true;
    for (const auto& sub : item->subviews())
      if (dynamic_cast<ui::TextField*>(sub.get()) && !sub->isHidden()) {
        ++shown;
        const ui::Rect f = sub->frame(), b = item->bounds();
        insideAll = insideAll && f.minX() >= b.minX() && f.minY() >= b.minY() && f.maxX() <= b.maxX() && f.maxY() <= b.maxY();
      }
    layoutOk = item->captionText() == std::optional<std::string>("2h5m") && shown == 2 && insideAll &&
               contains(item->toolTip(), "초기화까지 2h5m");
  }
  r.check(layoutOk, "USAGE_RESET_REPLICA_LAYOUT", "both rows fit the same slim capsule and the replica retains reset meaning");
  const double w0 = item ? item->fittingWidth() : 0;
  c->applyReadings(pairs, kNow + Seconds(60));
  r.check(item && item->captionText() == std::optional<std::string>("2h4m") && item->fittingWidth() == w0,
          "USAGE_RESET_TICK", "local countdown updates every screen without shifting the percentage column");
  c->applyReadings(pairs, kNow + Seconds(7560));
  r.check(item && item->captionText() == std::optional<std::string>("갱신") && contains(item->toolTip(), "갱신 대기"),
          "USAGE_RESET_EXPIRED", "elapsed reset timestamps wait for fresh provider data instead of inventing a new quota");

  const auto split = CPUDisplay::split({30, 10, 60, 0}, {0, 0, 0, 0});
  const auto none = CPUDisplay::split({5, 5, 5, 5}, {5, 5, 5, 5});
  const std::string load = CPUModule().loadAverageText();
  r.check(split && split->user == 30 && split->system == 10 && !none && !load.empty(), "CPU_HOVER_DETAIL",
          "tick deltas split into user/system shares and load average formats");
  r.check(MemoryDisplay::gbString(1500000000) == "1.5 GB" && MemoryDisplay::gbString(0) == "0.0 GB", "MEMORY_HOVER_DETAIL",
          "byte counts render one-decimal GB rows for the memory hover card");

  auto f2 = parsed(R"({"usage":{"primary":{"usedPercent":8,"resetsAt":"invalid"},"secondary":{"usedPercent":80,"resetsAt":"2026-10-03T10:05:35Z"}}})",
                   "codex");
  r.check(f2 && f2->percent == 8 && !f2->resetsAt, "USAGE_RESET_NO_BORROW",
          "missing primary timestamps never borrow the reset from a different limit window");
  auto f3 = parsed(R"({"usage":{"extraRateWindows":[{"usedPercent":2,"resetsAt":"2026-10-03T10:05:35Z"},{"usedPercent":72,"resetsAt":"2026-10-03T10:05:35.000Z"}]}})",
                   "zai");
  r.check(f3 == std::optional<Reading>(reading(72, at("2026-10-03T10:05:35Z"))), "USAGE_RESET_EXTRA_WINDOW",
          "nested fallback windows preserve the selected record and accept fractional ISO timestamps");
  auto f4 = parsed(
      R"({"provider":"cursor","usage":{"loginMethod":"Cursor premium","primary":{"usedPercent":0,"windowMinutes":44640,"resetsAt":"2026-11-01T00:00:00Z"},"secondary":{"usedPercent":0,"windowMinutes":44640,"resetsAt":"2026-11-01T00:00:00Z"},"extraRateWindows":[{"id":"cursor-grok-bot","title":"Grok Bot","window":{"usedPercent":8.71,"windowMinutes":10080,"resetsAt":"2026-10-26T11:13:34Z"}}]}})",
      "cursor");
  r.check(f4 == std::optional<Reading>(reading(8.71, at("2026-10-26T11:13:34Z"), 10080)), "USAGE_CURSOR_WEEKLY_POOL",
          "an X Subscription cursor account surfaces the shared weekly pool, not the stale 0% monthly leftover");
  auto f5 = parsed(
      R"({"provider":"cursor","usage":{"primary":{"usedPercent":37,"windowMinutes":44640,"resetsAt":"2026-11-01T00:00:00Z"},"extraRateWindows":[{"id":"cursor-grok-bot","title":"Grok Bot","window":{"usedPercent":8.71,"windowMinutes":10080,"resetsAt":"2026-10-26T11:13:34Z"}}]}})",
      "cursor");
  r.check(f5 && f5->percent == 37, "USAGE_CURSOR_MONTHLY_KEEP",
          "a live monthly window stays primary so the weekly override never masks real legacy-plan usage");
  auto f6 = parsed(
      R"({"provider":"zai","usage":{"primary":null,"secondary":null,"extraRateWindows":[{"title":"MCP","id":"zai-mcp","window":{"usedPercent":1.5,"windowMinutes":43200,"resetsAt":"2026-11-10T06:18:15Z"}}]}})",
      "zai");
  r.check(f6 == std::optional<Reading>(reading(1.5, at("2026-11-10T06:18:15Z"), 43200)), "USAGE_NESTED_EXTRA_WINDOW",
          "real codexbar nested extra windows parse instead of silently hiding the provider");

  // A fixed token: {"alg":"HS256"} . {"sub":"user_abcdefghij","exp":1999999999} . a signature.
  constexpr const char* kToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c2VyX2FiY2RlZmdoaWoiLCJleHAiOjE5OTk5OTk5OTl9.sig";
  const auto claims = N::jwtClaims(kToken);
  const json::Value* sub = claims ? claims->find("sub") : nullptr;
  const Instant tokenNow = Instant(Seconds(1790000000));
  r.check(claims && sub && sub->is_string() && sub->as_string() == "user_abcdefghij" && N::isUsableToken(*claims, tokenNow) &&
              !N::isUsableToken(json::Value(json::Object{{"exp", 1.0}}), tokenNow),
          "USAGE_NATIVE_JWT", "state.vscdb JWT claims decode, expiry gate admits fresh tokens and rejects stale ones");
  r.check(N::cursorCookieHeader(json::Value(json::Object{{"sub", "acct_xyz"}}), "pqr.st") ==
              std::optional<std::string>("WorkosCursorSessionToken=acct_xyz%3A%3Apqr.st"),
          "USAGE_NATIVE_COOKIE",
          "the reconstructed cookie keeps the userID::token shape " + std::string(UsageHttp::kCursorHost) + " expects");
  using namespace std::string_literals;
  r.check(N::decodeStateValue("tok") == std::optional<std::string>("tok") &&
              N::decodeStateValue("t\0o\0k\0"s) == std::optional<std::string>("tok") &&
              !N::decodeStateValue("\0t\0o\0k"s) &&
              N::decodeStateValue("\xEF\xBB\xBFtok") == std::optional<std::string>("tok"),
          "USAGE_NATIVE_BLOB",
          "state.vscdb blobs decode ASCII UTF-16LE first, reject NUL-start garbage, and pass plain UTF-8 through");
  const auto sand = N::reading(json::Value(json::Object{{"usagePercent", 11.57},
                                                        {"nextResetTimestampUtc", "2026-10-26T11:13:34.510Z"},
                                                        {"hasNonZeroIncludedLimit", true}}));
  const auto zeroLimit = N::reading(json::Value(json::Object{{"usagePercent", 5}, {"includedLimitZero", true}}));
  r.check(sand == std::optional<Reading>(reading(11.57, at("2026-10-26T11:13:34.510Z"), 10080)) && !zeroLimit,
          "USAGE_NATIVE_SAND", "the weekly pool maps directly and zero-limit accounts surface nothing");
  const ZaiLimit t{"TIME_LIMIT", 5, 1, 1.0, 1, int64_t(1794291495984), true, 15, 1000};
  const ZaiLimit k{"TOKENS_LIMIT", 3, 5, 0, 300, std::nullopt, false, 0, 0};
  const auto windows = N::zaiWindows({t, k});
  const auto mcp = N::reading(t, kNow);
  r.check(N::zaiPercent(t) == std::optional<double>(1.5) && windows && windows->primary == k &&
              windows->timeLimit == std::optional<ZaiLimit>(t) && mcp && mcp->windowMinutes == std::optional<int64_t>(43200),
          "USAGE_NATIVE_ZAI", "zai counts override percentage, token windows rank before MCP, and the monthly MCP marker becomes 30 days");

  c->applyReadings(std::vector<std::pair<std::string, double>>{{"codex", 12.8}, {"cursor", 22}, {"zai", 37}});
  auto p = c->pod()->makeReplica();
  c->applyReadings(std::vector<std::pair<std::string, double>>{{"zai", 50}});
  const char* zaiText = "Z.ai · 플랜 창 50% 소진";
  bool identity = c->item("codex")->isHidden() && c->item("cursor")->isHidden() && c->item("gemini")->isHidden() &&
                  c->item("antigravity")->isHidden() && c->item("zai")->accessibilityLabel() == zaiText;
  ModuleItemView* pFirst = firstItem(p);
  identity = identity && pFirst && pFirst->isHidden() && item && !item->captionText();
  ModuleItemView* zaiReplica = nullptr;
  for (const auto& v : p->items())
    if (auto* it = dynamic_cast<ModuleItemView*>(v.get()))
      if (it->toolTip().rfind("Z.ai", 0) == 0 || it->accessibilityLabel().rfind("Z.ai", 0) == 0) {
        zaiReplica = it;
        break;
      }
  identity = identity && zaiReplica && zaiReplica->toolTip() == zaiText && ProviderIcon::name("cursor") == "Cursor" &&
             ProviderIcon::name("antigravity") == "Antigravity";
  for (const auto& provider : U::kProviders) {
    auto* image = firstOf<ui::ImageView>(*c->item(provider));
    identity = identity && image && image->image() && image->image()->isTemplate();
  }
  r.check(identity, "PROVIDER_IDENTIFIERS",
          "each provider has its own bundled icon and limit percentage; unavailable providers and stale replicas clear");

  auto scope = [](const char* provider, double percent, int64_t minutes) {
    return CodexUsageModule::scopeLabel(provider, reading(percent, std::nullopt, minutes));
  };
  r.check(scope("cursor", 12, 10080) == "주간 공유 풀 12% 소진 (glm 포함 Cursor 과금)" &&
              scope("cursor", 12, 44640) == "사용 한도 12% 소진" &&
              scope("zai", 0, 300) == "5시간 토큰 창 0% 소진 (코딩플랜; BYOK 과금 미반영)" &&
              scope("zai", 1.5, 43200) == "플랜 창 1% 소진" && scope("codex", 8, 300) == "사용 한도 소진율 8% 소진" &&
              scope("antigravity", 89, 10080) == "Gemini 주간 창 89% 소진" &&
              scope("antigravity", 0, 300) == "Gemini 5시간 창 0% 소진",
          "USAGE_SCOPE_LABELS", "tooltips name the measured pool so cursor weekly and zai 5-hour windows are never confused");
}

void utilities(SelftestReport& r, SelftestRun& run) {
  auto battery = std::make_shared<BatteryModule>();
  battery->applyCore(json::Value(json::Object{{"percent", 28}, {"charging", true}}));
  auto replica = battery->item()->makeReplica();
  replica->setFrame({0, 0, replica->fittingWidth(), D::islandHeight});
  replica->layoutSubtreeIfNeeded();
  auto* image = firstOf<ui::ImageView>(*replica);
  r.check(image && image->frame().width == 20 && replica->accessibilityLabel() == "배터리 잔량 28% · 충전 중",
          "BATTERY_PROPORTIONS", "wide battery and charge state survive display replication without squeezing into a square slot");

  bool routed = false;
  if (run.wideView && run.displaysModules) {
    const auto& segs = run.wideView->rightIsland()->segments();
    auto* u = segs.empty() ? nullptr : dynamic_cast<ModulePod*>(segs.back().get());
    std::vector<ModulePod*> inner;
    if (u)
      for (const auto& v : u->items())
        if (auto* pod = dynamic_cast<ModulePod*>(v.get())) inner.push_back(pod);
    auto* source = firstItem(run.displaysModules->media->volumePod());
    ui::View* kept = nullptr;
    if (source) source->setOnActivate([&kept](ui::View& anchor) { kept = &anchor; });
    ModuleItemView* pressed = inner.empty() ? nullptr : dynamic_cast<ModuleItemView*>(
                                                            inner.front()->items().empty() ? nullptr
                                                                                           : inner.front()->items().front().get());
    if (pressed) pressed->accessibilityPerformPress();
    routed = u && inner.size() == 3 &&
             std::all_of(inner.begin(), inner.end(), [](ModulePod* p) { return !p->drawsSurface() && p->contentInsetX() == 0; }) &&
             pressed && kept == pressed && kept != source;
    if (source) source->setOnActivate({});
  }
  r.check(routed, "MERGED_UTILITY_ROUTING", "one utility surface retains source visibility and anchors the volume popover to the clicked display");
}

}  // namespace selftest_usage

void SelftestGroups::usageAndUtilities(SelftestReport& report, SelftestRun& run) {
  selftest_usage::usage(report);
  selftest_usage::utilities(report, run);
}

}  // namespace velmora::bar
