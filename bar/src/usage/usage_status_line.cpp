#include "usage/usage_status_line.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "design/design_tokens.hpp"
#include "modules/codex_usage_module.hpp"
#include "usage/agy_usage_card.hpp"
#include "usage/provider_icon.hpp"
#include "usage/usage_query.hpp"
#include "velmora/outside.hpp"

namespace velmora::bar::UsageStatusLine {

namespace usage_status_line {

namespace U = CodexUsageDisplay;
using U::Reading;

// The self-check's documents, as the usage tool would print them.
const char* const kDocuments[] = {
    R"({"provider":"zai","usage":{"primary":{"usedPercent":54.7,"resetsAt":"2026-10-12T00:00:00Z"}}})",
    R"({"provider":"zai","extraRateWindows":[{"usedPercent":30},{"name":"extraRateWindows","usedPercent":54.7}]})",
    R"({"provider":"zai","usage":{"primary":{"usedPercent":10}},"extraRateWindows":[{"usedPercent":99}]})",
    R"([{"provider":"cli","usage":{"primary":{"usedPercent":99}}},{"provider":"zai","usage":{"primary":{"usedPercent":54.7}}}])",
    "not json",
    R"({"provider":"codex","usage":{"primary":null,"secondary":{"usedPercent":3}}})",
    R"({"provider":"antigravity","usage":{"primary":null,"secondary":null,"extraRateWindows":[{"id":"antigravity-offline-conversations","usageKnown":false,"window":{"usedPercent":0}}]}})",
    R"({"provider":"antigravity","usage":{"primary":{"usedPercent":89.4,"windowMinutes":10080,"resetsAt":"2026-11-14T02:04:32Z"},"secondary":{"usedPercent":0,"windowMinutes":300}}})",
    R"({"provider":"antigravity","usage":{"primary":{"usedPercent":40,"windowMinutes":10080},"secondary":{"usedPercent":70,"windowMinutes":300},"extraRateWindows":[{"window":{"usedPercent":55,"windowMinutes":10080}}]}})",
    R"({"provider":"antigravity","usage":{"primary":{"usedPercent":30,"windowMinutes":10080},"secondary":{"usedPercent":95,"windowMinutes":300}}})",
    R"({"provider":"antigravity","source":"cli","rateWindowLabels":{"primary":"Gemini Models","secondary":"Claude and GPT"},"usage":{"primary":{"windowMinutes":10080,"resetsAt":"2026-12-03T13:03:52Z","usedPercent":64.88},"secondary":{"windowMinutes":10080,"resetsAt":"2026-12-04T02:11:07Z","usedPercent":100},"tertiary":null,"extraRateWindows":[{"id":"antigravity-quota-summary-gemini-5h","title":"Gemini 5-hour","window":{"windowMinutes":300,"resetsAt":"2026-11-29T17:32:31Z","usedPercent":39.51}},{"id":"antigravity-quota-summary-gemini-weekly","title":"Gemini weekly","window":{"windowMinutes":10080,"resetsAt":"2026-12-03T13:03:52Z","usedPercent":64.88}},{"id":"antigravity-quota-summary-3p-5h","title":"Claude\/GPT 5-hour","usageKnown":false,"window":{"windowMinutes":300,"usedPercent":0}},{"id":"antigravity-quota-summary-3p-weekly","title":"Claude\/GPT weekly","window":{"windowMinutes":10080,"resetsAt":"2026-12-04T02:11:07Z","usedPercent":100}}]}})",
    R"({"provider":"antigravity","usage":{"extraRateWindows":[{"id":"synthetic","title":"Placeholder","isSyntheticPlaceholder":true,"window":{"usedPercent":0,"windowMinutes":300}},{"id":"gpro-w","title":"Gemini Pro weekly","window":{"usedPercent":25,"windowMinutes":10080}},{"id":"gfl-5h","title":"Gemini Flash 5-hour","window":{"usedPercent":10,"windowMinutes":300}},{"title":"AI Credits","window":{"usedPercent":42}},{"title":"Bonus Credits","window":{"usedPercent":15}}]}})",
};

std::string_view doc(int n) { return kDocuments[n - 1]; }

bool contains(const std::vector<std::string>& list, std::initializer_list<const char*> wanted) {
  for (const char* w : wanted)
    if (std::find(list.begin(), list.end(), w) == list.end()) return false;
  return true;
}

bool has(const std::string& text, std::initializer_list<const char*> wanted) {
  for (const char* w : wanted)
    if (text.find(w) == std::string::npos) return false;
  return true;
}

bool percentIs(const std::optional<Reading>& r, double p) { return r && r->percent == p; }
bool idIs(const std::optional<Reading>& r, const char* id) { return r && r->id == id; }

bool window(const Reading& w, const char* group, int64_t minutes, double percent) {
  return w.group == group && w.windowMinutes == minutes && w.percent == percent;
}

// Every text field under `view`, with its frame in the card's coordinates.
void textFields(const ui::View& view, const ui::View& card, std::vector<std::pair<std::string, ui::Rect>>& out) {
  for (const ui::ViewRef& sub : view.subviews()) {
    if (auto* field = dynamic_cast<const ui::TextField*>(sub.get()))
      out.emplace_back(field->stringValue(), sub->convertRectTo(sub->bounds(), &card));
    textFields(*sub, card, out);
  }
}

bool cardLaysOut(const std::vector<AgyUsageCardRow>& rows) {
  auto card = ui::make<AgyUsageCardView>("Antigravity");
  card->render(rows, "클릭으로 창 전환");
  const ui::Size size = card->cardSize();
  if (size.width != DesignTokens::HoverCard::width || size.height != DesignTokens::HoverCard::height(4, 2, true))
    return false;
  card->setFrame({{0, 0}, size});
  card->layout();
  std::vector<std::pair<std::string, ui::Rect>> fields;
  textFields(*card, *card, fields);
  const ui::Rect bounds = card->bounds();
  for (const auto& [text, r] : fields)
    if (r.minX() < bounds.minX() || r.minY() < bounds.minY() || r.maxX() > bounds.maxX() || r.maxY() > bounds.maxY())
      return false;
  auto find = [&](const char* text) -> std::optional<ui::Rect> {
    for (const auto& [t, r] : fields)
      if (t == text) return r;
    return std::nullopt;
  };
  const auto gemini = find("Gemini"), claude = find("Claude/GPT"), unknown = find("미적용"),
             footer = find("클릭으로 창 전환");
  if (!gemini || !claude || !unknown || !footer) return false;
  return gemini->minY() > claude->maxY() && claude->minY() > unknown->maxY() && unknown->minY() > footer->maxY() &&
         unknown->minY() - footer->maxY() == DesignTokens::HoverCard::footerGap;
}

// perl's alarm of one second over a nine-second sleep: it ends by the signal, well within 4 s.
bool alarmBoundHolds() {
  outside::Options o;
  o.program = UsageQuery::perlProgram();
  o.args = {"-e", "alarm shift @ARGV; exec @ARGV", "1", "/bin/sleep", "9"};
  o.stdout_mode = Stdio::Null;
  o.stderr_mode = Stdio::Null;
  const auto started = std::chrono::steady_clock::now();
  auto ran = outside::run(std::move(o));
  const auto took = std::chrono::steady_clock::now() - started;
  return ran && ran->status.signal != 0 && took < std::chrono::seconds(4);
}

}  // namespace usage_status_line

bool selftestCancellationProbe() {
  CodexUsageModule::Environment env;
  env.chipLine = [](const std::string&) {};
  auto module = std::make_shared<CodexUsageModule>(env);
  auto first = std::make_shared<QuerySession>(1);
  module->adoptSession(first, 1);
  bool ok = module->isCurrent(first);

  outside::Options sleeper;
  sleeper.program = outside::Program{"/bin/sleep", {}, std::nullopt};
  sleeper.args = {"9"};
  sleeper.stdout_mode = Stdio::Null;
  sleeper.stderr_mode = Stdio::Null;
  std::optional<outside::Running> child;
  auto launched = first->run(sleeper, child);
  if (!launched || !*launched) {
    first->cancel();
    module->adoptSession(nullptr, module->generation());
    return false;
  }
  const auto before = std::chrono::steady_clock::now();
  first->cancel();
  ok = ok && std::chrono::steady_clock::now() - before < std::chrono::milliseconds(500);
  auto ran = child->wait();
  first->finish(*child);
  ok = ok && ran && ran->status.signal != 0;
  ok = ok && !module->isCurrent(first);

  sleeper.args = {"1"};
  std::optional<outside::Running> never;
  auto again = first->run(sleeper, never);
  ok = ok && again && !*again && !never;

  auto second = std::make_shared<QuerySession>(2);
  module->adoptSession(second, 2);
  ok = ok && module->isCurrent(second);
  module->adoptSession(second, 3);
  ok = ok && !module->isCurrent(second);
  second->cancel();
  module->adoptSession(nullptr, module->generation());
  return ok;
}

std::vector<bool> assertions(const Hooks& hooks) {
  using namespace usage_status_line;
  using U::ProbeOutcome;
  const Instant t1 = *U::parseResetTime("2026-11-11T00:00:00Z");
  const Instant t2 = *U::parseResetTime("2026-11-29T13:23:00Z");
  const std::vector<Reading> w8 = U::windowsFrom(doc(8), "antigravity");
  const std::vector<Reading> w10 = U::windowsFrom(doc(10), "antigravity");
  const std::vector<Reading> w11 = U::windowsFrom(doc(11), "antigravity");
  auto selection = [](std::vector<Reading> w) { return AgyWindowSelection(std::move(w)); };
  auto reading = [](double percent) {
    Reading r;
    r.percent = percent;
    return r;
  };
  std::vector<bool> results;
  auto check = [&](bool value) { results.push_back(value); };

  check(percentIs(U::readingFrom(doc(1), "zai"), 54.7));                      // 1
  check(U::usedPercentFrom(doc(2), "zai") == 54.7);                           // 2
  check(U::usedPercentFrom(doc(3), "zai") == 10);                             // 3
  check(U::usedPercentFrom(doc(4), "zai") == 54.7);                           // 4
  check(!U::usedPercentFrom(doc(5), "zai"));                                  // 5
  check(U::usedPercentFrom(doc(6), "codex") == 3);                            // 6
  check(U::band(49.9) == U::Band::green && U::band(50) == U::Band::yellow &&  // 7
        U::band(79.9) == U::Band::yellow && U::band(80) == U::Band::red);
  check(U::label("zai", 54.7) == "zai 54%");  // 8
  check(U::aggregate({{"codex", ProbeOutcome::valid(reading(3), {})},
                      {"zai", ProbeOutcome::valid(reading(54.7), {})},
                      {"gemini", ProbeOutcome::invalid()}})
            .size() == 2);                                                                      // 9
  check(U::aggregate({{"codex", ProbeOutcome::timeout()}, {"zai", ProbeOutcome::invalid()}}).empty());  // 10
  const std::string tool = "/opt/homebrew/bin/codexbar";
  check(contains(U::queryArguments(tool, "codex", 12),
                 {"alarm shift @ARGV; exec @ARGV", "12", "--provider", "codex", "--source", "cli", "--format",
                  "json"}));                                                                           // 11
  check(contains(U::queryArguments(tool, "cursor", 12), {"cursor", "web"}) &&
        UsageQuery::timeoutSeconds("cursor") == 12);                                                   // 12
  check(contains(U::queryArguments(tool, "zai", 4), {"4", "api"}));                                    // 13
  check(contains(U::queryArguments(tool, "antigravity", 40), {"antigravity", "cli", "40"}) &&
        UsageQuery::timeoutSeconds("antigravity") == 40);                                              // 14
  check(ProviderIcon::name("cursor") == "Cursor" && ProviderIcon::name("antigravity") == "Antigravity");  // 15
  check(U::resolveProviders({"gemini", "nope", "cursor", "cursor", "zai", "antigravity"}) ==
        std::vector<std::string>{"cursor", "zai", "gemini", "antigravity"});  // 16
  check(U::resolveProviders({}).empty());                                      // 17
  check(!U::readingFrom(doc(7), "antigravity"));                               // 18
  check(U::windowsFrom(doc(7), "antigravity").empty());                        // 19
  check(percentIs(U::readingFrom(doc(8), "antigravity"), 89.4));               // 20
  check(w8.size() == 2 && w8[0].windowMinutes == 10080 && w8[0].percent == 89.4 && w8[1].windowMinutes == 300 &&
        w8[1].percent == 0);  // 21
  {
    auto w9 = U::windowsFrom(doc(9), "antigravity");
    check(w9.size() == 2 && w9[0].percent == 55 && w9[1].percent == 70);  // 22
  }
  check(U::windowsFrom(doc(8), "zai").empty());                                        // 23
  check(w10.size() == 2 && percentIs(U::readingFrom(doc(10), "antigravity"), 95));     // 24
  check(percentIs(selection(w10).displayed(), 95));                                    // 25
  check(percentIs(selection(w8).displayed(), 89.4));                                   // 26
  const bool have10 = w10.size() == 2;
  const AgyWindowSelection s1 = selection(w10).advanced();
  check(have10 && s1.pinnedId == w10[0].selectionKey() && percentIs(s1.displayed(), 30));  // 27
  const AgyWindowSelection s2 = s1.advanced();
  check(have10 && s2.pinnedId == w10[1].selectionKey() && percentIs(s2.displayed(), 95));  // 28
  check(AgyWindowSelection(w8, std::nullopt, true) == AgyWindowSelection(w8, std::nullopt, true));  // 29
  if (have10) {
    AgyWindowSelection lone({w10[0]}, w10[1].selectionKey());
    check(percentIs(lone.displayed(), 30) && lone.baseIndex() == lone.autoIndex());  // 30
    AgyWindowSelection single({w10[0]});
    check(single.advanced() == single && percentIs(single.displayed(), 30));  // 31
  } else {
    check(false), check(false);
  }
  check(has(CodexUsageModule::multiWindowToolTip("antigravity", selection(w8), t1),
            {"Gemini 주간 창 89% 소진", "Gemini 5시간 창 0% 소진", "클릭으로 창 전환"}));  // 32
  {
    auto module = std::make_shared<CodexUsageModule>();
    const std::vector<U::ProviderUsage> shown = {{"codex", reading(5), {}}, {"antigravity", reading(95), w10}};
    module->applyReadings(shown, t1);
    AgyWindowSelection clicked = module->agySelection().advanced();
    clicked.hovering = true;
    module->replaceAgySelection(clicked);
    module->applyReadings(shown, t1);
    const AgyWindowSelection& s = module->agySelection();
    check(have10 && s.pinnedId == w10[0].selectionKey() && s.hovering && percentIs(s.displayed(), 30));  // 33
    module->hide();
    check(module->agySelection().windows.empty() && !module->agySelection().hovering);  // 34
  }
  const auto rows8 = AgyUsageCard::rows(w8, 0, t1);
  check(rows8.size() == 2 &&
        rows8[0] == AgyUsageCardRow{std::nullopt, "calendar", "주간", 89, DesignTokens::Gauge::fraction(89),
                                    U::Band::red, "3d2h", true} &&
        rows8[1].icon == "clock" && rows8[1].title == "5시간" && rows8[1].band == U::Band::green &&
        !rows8[1].resetsIn && !rows8[1].isCurrent);  // 35
  check(!rows8.empty() && rows8[0].fraction > 0.885 && rows8[0].fraction < 0.895 &&
        AgyUsageCard::title(10080) == "주간" && AgyUsageCard::title(300) == "5시간" &&
        AgyUsageCard::title(std::nullopt) == "한도" && AgyUsageCard::icon(10080) == "calendar" &&
        AgyUsageCard::icon(300) == "clock" && AgyUsageCard::icon(std::nullopt) == "tag");  // 36
  check(has(AgyUsageCard::accessibilityLabel(rows8), {"표시 중", "주간 89%", "5시간 0%"}));  // 37
  const bool have11 = w11.size() == 4;
  check(have11 && window(w11[0], "Gemini", 10080, 64.88) && window(w11[1], "Gemini", 300, 39.51) &&
        window(w11[2], "Claude/GPT", 10080, 100) && w11[3].group == "Claude/GPT" && w11[3].windowMinutes == 300 &&
        !w11[3].usageKnown);                                                                // 38
  check(idIs(U::readingFrom(doc(11), "antigravity"), "antigravity-quota-summary-3p-weekly"));  // 39
  {
    auto w12 = U::windowsFrom(doc(12), "antigravity");
    check(w12.size() == 4 && w12[0].group == "Gemini Pro" && w12[1].group == "Gemini Flash" && !w12[2].group &&
          w12[2].title == "AI Credits" && w12[2].percent == 42 && w12[3].title == "Bonus Credits" &&
          w12[3].percent == 15 && w12[2].selectionKey() != w12[3].selectionKey());  // 40
  }
  const AgyWindowSelection s11 = selection(w11);
  check(s11.hasMultipleGroups() && s11.selectableIndices() == std::vector<std::size_t>{0, 1, 2} &&
        idIs(s11.displayed(), "antigravity-quota-summary-3p-weekly"));  // 41
  check(s11.displayed() && U::chipCaption(*s11.displayed(), true, t2) == "C/G 4d12h");  // 42
  const AgyWindowSelection s3 = s11.advanced();
  check(idIs(s3.displayed(), "antigravity-quota-summary-gemini-weekly"));                // 43
  check(s3.displayed() && U::chipCaption(*s3.displayed(), true, t2) == "Gem 3d23h");  // 44
  const AgyWindowSelection s4 = s3.advanced();
  check(idIs(s4.displayed(), "antigravity-quota-summary-gemini-5h"));              // 45
  check(idIs(s4.advanced().displayed(), "antigravity-quota-summary-3p-weekly"));  // 46
  check(have11 && U::resetCaption(w11[0].resetsAt, t2) == "3d23h");               // 47
  if (have11) {
    const std::string weekly = CodexUsageModule::scopeLabel("antigravity", w11[2]);
    const std::string fiveHour = CodexUsageModule::scopeLabel("antigravity", w11[3]);
    const std::string tip = CodexUsageModule::multiWindowToolTip("antigravity", s11, t2);
    check(weekly == "Claude/GPT 주간 창 100% 소진" && fiveHour == "Claude/GPT 5시간 창 미적용" &&
          tip.find(weekly) != std::string::npos && tip.find(fiveHour) != std::string::npos);  // 48
  } else {
    check(false);
  }
  const auto rows11 = AgyUsageCard::rows(w11, 2, t2);
  check(rows11.size() == 4 &&
        AgyUsageCard::sectionTitles(rows11) == std::vector<std::string>{"Gemini", "Claude/GPT"} &&
        rows11[2].isCurrent && !rows11[3].percent && !rows11[3].band && !rows11[3].isCurrent);  // 49
  check(has(AgyUsageCard::accessibilityLabel(rows11),
            {"Gemini 주간 64%", "Claude/GPT 주간 100% 표시 중", "Claude/GPT 5시간 미적용"}));  // 50
  check(rows11.size() == 4 && cardLaysOut(rows11));                                             // 51
  check(alarmBoundHolds());                                                                     // 52
  check(selftestCancellationProbe());                                                           // 53

  if (hooks.broken && *hooks.broken >= 1 && std::size_t(*hooks.broken) <= results.size())
    results[std::size_t(*hooks.broken) - 1] = false;
  return results;
}

std::string line(const Hooks& hooks) {
  const std::vector<bool> results = assertions(hooks);
  if (std::find(results.begin(), results.end(), false) != results.end()) return kFailLine;
  std::string order;
  for (const std::string& p : CodexUsageDisplay::kProviders) order += (order.empty() ? "" : "→") + p;
  const std::string tool = UsageQuery::codexbarPath();
  const std::string cli = tool.starts_with("/") ? "found(" + tool + ")" : "missing";
  return "PASS CODEX_USAGE=파싱/임계색/폴백 순서/타임아웃 검증 (합성 JSON + alarm bound 실측) "
         "PARSE=(primary→extraRateWindows 폴백, 복수 JSON 정규화) BAND=<50 GREEN/50-80 YELLOW/≥80 RED ORDER=" +
         order +
         " TIMEOUT=web 12s/api 4s/antigravity-cli 40s NATIVE=(cursor→sand-usage-status, zai→quota/limit) 우선·CLI 폴백 "
         "CANCEL=owned-process-terminated stale-session-rejected CADENCE=" +
         std::to_string(UsageQuery::cadenceSeconds) + "s CLI=" + cli;
}

}  // namespace velmora::bar::UsageStatusLine
