// The usage tool's output as one table of small JSON documents: the primary
// reading and the window list each gives for a provider.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage/codex_usage_display.hpp"
#include "usage_fixtures.hpp"

namespace velmora::bar {
namespace usage_parsing_test {
namespace {

namespace U = CodexUsageDisplay;
using U::Reading;
using namespace usage_fixtures;

struct R {
  double percent;
  std::optional<int64_t> minutes = std::nullopt;
  const char* reset = nullptr;
  std::optional<std::string> id = std::nullopt;
  std::optional<std::string> group = std::nullopt;
  std::optional<std::string> title = std::nullopt;
  bool known = true;
  operator Reading() const {
    return Reading{percent, reset ? U::parseResetTime(reset) : std::nullopt, minutes, id, group, title, known};
  }
};

std::string show(const std::optional<Reading>& r) {
  if (!r) return "none";
  std::string out = std::to_string(r->percent) + " min=" + (r->windowMinutes ? std::to_string(*r->windowMinutes) : "-");
  out += " reset=" + std::string(r->resetsAt ? "yes" : "no") + " id=" + r->id.value_or("-") +
         " group=" + r->group.value_or("-") + " title=" + r->title.value_or("-") + (r->usageKnown ? "" : " unknown");
  return out;
}

struct Case {
  std::string name;
  std::string json;
  std::string provider;
  std::optional<R> reading;
  std::vector<R> windows = {};
};

TEST(UsageParsing, ReadingsAndWindowsOfDocuments) {
  const char* t = "2026-10-03T10:05:35Z";
  const std::vector<Case> cases = {
      {"a null primary falls to the secondary", R"({"provider":"codex","usage":{"primary":null,
        "secondary":{"usedPercent":12,"resetsAt":"2026-10-03T10:05:35Z"}}})",
       "codex", R{12, std::nullopt, t}},
      {"an unparsable reset time stays absent", R"({"usage":{"primary":{"usedPercent":8,"resetsAt":"invalid"},
        "secondary":{"usedPercent":80,"resetsAt":"2026-10-03T10:05:35Z"}}})",
       "codex", R{8}},
      {"extra windows keep their own reset times", R"({"usage":{"extraRateWindows":[
        {"usedPercent":2,"resetsAt":"2026-10-01T00:00:00Z"},
        {"usedPercent":72,"resetsAt":"2026-10-03T10:05:35.000Z"}]}})",
       "zai", R{72, std::nullopt, t}},
      {"an extra window never borrows another's reset time", R"({"usage":{"extraRateWindows":[
        {"usedPercent":60},{"usedPercent":40,"resetsAt":"2026-10-03T10:05:35Z"}]}})",
       "zai", R{60}},
      {"cursor's weekly pool when the monthly windows are idle", R"({"provider":"cursor","usage":{
        "primary":{"usedPercent":0,"windowMinutes":44640},"secondary":{"usedPercent":0,"windowMinutes":44640},
        "extraRateWindows":[{"id":"cursor-grok-bot","title":"Grok Bot",
          "window":{"usedPercent":8.71,"windowMinutes":10080,"resetsAt":"2026-10-26T11:13:34Z"}}]}})",
       "cursor", R{8.71, 10080, "2026-10-26T11:13:34Z"}},
      {"a live monthly window stays cursor's figure", R"({"provider":"cursor","usage":{
        "primary":{"usedPercent":37,"windowMinutes":44640},
        "extraRateWindows":[{"id":"cursor-grok-bot","title":"Grok Bot",
          "window":{"usedPercent":8.71,"windowMinutes":10080}}]}})",
       "cursor", R{37, 44640}},
      {"zai's extra window when the named ones are null", R"({"provider":"zai","usage":{"primary":null,
        "secondary":null,"extraRateWindows":[{"id":"zai-mcp","title":"MCP",
          "window":{"usedPercent":1.5,"windowMinutes":43200,"resetsAt":"2026-11-10T06:18:15Z"}}]}})",
       "zai", R{1.5, 43200, "2026-11-10T06:18:15Z"}},
      {"document 1", kDoc1, "zai", R{54.7, std::nullopt, "2026-10-12T00:00:00Z"}},
      {"document 2: top-level extra windows, the highest", kDoc2, "zai", R{54.7}},
      {"document 3: a named window before extra ones", kDoc3, "zai", R{10}},
      {"document 4: entries of other providers are passed over", kDoc4, "zai", R{54.7}},
      {"document 5: not JSON", kDoc5, "zai", std::nullopt},
      {"document 6", kDoc6, "codex", R{3}},
      {"document 7: an unknown window alone", kDoc7, "antigravity", std::nullopt},
      {"document 8: plan windows", kDoc8, "antigravity", R{89.4, 10080, "2026-11-14T02:04:32Z"},
       {R{89.4, 10080, "2026-11-14T02:04:32Z"}, R{0, 300}}},
      {"document 8 for another provider", kDoc8, "zai", std::nullopt},
      {"document 9: the extra window replaces the primary", kDoc9, "antigravity", R{70, 300},
       {R{55, 10080}, R{70, 300}}},
      {"document 10", kDoc10, "antigravity", R{95, 300}, {R{30, 10080}, R{95, 300}}},
      {"document 11: labelled plan windows dropped as present", kDoc11, "antigravity",
       R{100, 10080, "2026-12-04T02:11:07Z", "antigravity-quota-summary-3p-weekly", "Claude/GPT"},
       {R{64.88, 10080, "2026-12-03T13:03:52Z", "antigravity-quota-summary-gemini-weekly", "Gemini"},
        R{39.51, 300, "2026-11-29T17:32:31Z", "antigravity-quota-summary-gemini-5h", "Gemini"},
        R{100, 10080, "2026-12-04T02:11:07Z", "antigravity-quota-summary-3p-weekly", "Claude/GPT"},
        R{0, 300, nullptr, "antigravity-quota-summary-3p-5h", "Claude/GPT", std::nullopt, false}}},
      {"document 12: placeholders skipped, groups first, then by position", kDoc12, "antigravity",
       R{42, std::nullopt, nullptr, std::nullopt, std::nullopt, "AI Credits"},
       {R{25, 10080, nullptr, "gpro-w", "Gemini Pro"}, R{10, 300, nullptr, "gfl-5h", "Gemini Flash"},
        R{42, std::nullopt, nullptr, std::nullopt, std::nullopt, "AI Credits"},
        R{15, std::nullopt, nullptr, std::nullopt, std::nullopt, "Bonus Credits"}}},
      {"labels inside usage", R"({"provider":"antigravity","usage":{"rateWindowLabels":{"primary":"Gemini Models",
        "secondary":7},"primary":{"usedPercent":5,"windowMinutes":300},"secondary":{"usedPercent":6,"windowMinutes":60}}})",
       "antigravity", R{6, 60}, {R{5, 300, nullptr, std::nullopt, "Gemini"}, R{6, 60}}},
      {"the provider filter ignores case", R"({"provider":"ZAI","usage":{"primary":{"usedPercent":5}}})", "zai", R{5}},
      {"an array holding a number gives nothing", R"([1,{"provider":"zai","usage":{"primary":{"usedPercent":5}}}])",
       "zai", std::nullopt},
      {"an empty array gives nothing", "[]", "zai", std::nullopt},
      {"unusable named percents are skipped", R"({"usage":{"primary":{"usedPercent":100.5},
        "secondary":{"usedPercent":20}}})", "codex", R{20}},
      {"a negative named percent is skipped", R"({"usage":{"primary":{"usedPercent":-1},
        "secondary":{"usedPercent":"9"}},"extraRateWindows":[{"usedPercent":7}]})", "codex", R{7}},
      {"extra windows out of range or without a number are left out", R"({"provider":"antigravity","usage":{
        "extraRateWindows":[{"title":"A","window":{"usedPercent":100.5,"windowMinutes":60}},
          {"title":"B","window":{"usedPercent":-1,"windowMinutes":60}},
          {"title":"C","window":{"usedPercent":"x","windowMinutes":60}},
          {"title":"D","usageKnown":false,"window":{"usedPercent":"x","windowMinutes":60}}]}})",
       "antigravity", std::nullopt, {R{0, 60, nullptr, std::nullopt, std::nullopt, "D", false}}},
      {"a window of unknown usage carries 0 whatever percent it lists", R"({"provider":"antigravity","usage":{
        "extraRateWindows":[{"title":"E","usageKnown":false,"window":{"usedPercent":55,"windowMinutes":60}},
          {"title":"F","usageKnown":false,"window":{"usedPercent":100.5,"windowMinutes":300}}]}})",
       "antigravity", std::nullopt, {R{0, 60, nullptr, std::nullopt, std::nullopt, "E", false}}},
      {"repeated keys: the last wins", R"({"usage":{"primary":{"usedPercent":10,"usedPercent":20}}})", "zai", R{20}},
      {"minutes are truncated; negative zero is zero", R"({"usage":{"primary":{"usedPercent":-0.0,
        "windowMinutes":300.9}}})", "zai", R{0, 300}},
      {"keys of the wrong type count as absent", R"({"provider":5,"usage":{"primary":{"usedPercent":5,
        "windowMinutes":"300","resetsAt":12}}})", "zai", R{5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Reading> got = U::readingFrom(c.json, c.provider);
    const std::optional<Reading> want = c.reading ? std::optional<Reading>(*c.reading) : std::nullopt;
    EXPECT_EQ(got, want) << "got " << show(got) << "\nwant " << show(want);
    const std::vector<Reading> windows = U::windowsFrom(c.json, c.provider);
    ASSERT_EQ(windows.size(), c.windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i)
      EXPECT_EQ(windows[i], Reading(c.windows[i])) << i << ": " << show(windows[i]);
    EXPECT_EQ(U::usedPercentFrom(c.json, c.provider), got ? std::optional<double>(got->percent) : std::nullopt);
  }
}

TEST(UsageParsing, GroupsAndTitles) {
  using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
  const std::vector<std::pair<std::optional<std::string>, Pair>> cases = {
      {"Gemini 5-hour", {"Gemini", std::nullopt}},
      {"Claude/GPT weekly", {"Claude/GPT", std::nullopt}},
      {" Gemini Pro weekly\n", {"Gemini Pro", std::nullopt}},
      {"Gemini Models daily", {"Gemini", std::nullopt}},
      {"Claude and GPT models 5h", {"Claude/GPT", std::nullopt}},
      {"Grok Bot", {std::nullopt, "Grok Bot"}},
      {"  AI Credits ", {std::nullopt, "AI Credits"}},
      {"Weekly", {std::nullopt, std::nullopt}},
      {"  ", {std::nullopt, std::nullopt}},
      {std::nullopt, {std::nullopt, std::nullopt}},
  };
  for (const auto& [title, expected] : cases) EXPECT_EQ(U::splitTitle(title), expected) << title.value_or("<none>");
  EXPECT_EQ(U::normalizeGroup(" claude and gpt "), "Claude/GPT");
  EXPECT_EQ(U::normalizeGroup("Foo"), "Foo");
  EXPECT_EQ(U::normalizeGroup("\t"), std::nullopt);
}

TEST(UsageParsing, WiderKeepsTheKnownThenTheHigherWindow) {
  const Reading low = R{10}, high = R{20}, unknown = R{0, 300, nullptr, std::nullopt, std::nullopt, std::nullopt, false};
  EXPECT_EQ(U::wider(std::nullopt, low), low);
  EXPECT_EQ(U::wider(low, high), high);
  EXPECT_EQ(U::wider(high, low), high);
  Reading same = low;
  same.id = "other";
  EXPECT_EQ(U::wider(low, same), low);  // equal percents keep the first
  EXPECT_EQ(U::wider(unknown, low), low);
  EXPECT_EQ(U::wider(low, unknown), low);
}

TEST(UsageParsing, ResetTimes) {
  const std::optional<Instant> base = U::parseResetTime("2026-10-03T10:05:35Z");
  ASSERT_TRUE(base);
  EXPECT_EQ(U::parseResetTime("2026-10-03T19:05:35+09:00"), base);
  EXPECT_EQ(U::parseResetTime("2026-10-03T09:35:35-00:30"), base);
  EXPECT_EQ(U::parseResetTime("2026-10-03T10:05:35.250Z"), *base + std::chrono::milliseconds(250));
  EXPECT_TRUE(U::parseResetTime("2261-12-31T23:59:59.999999999-23:59"));
  EXPECT_TRUE(U::parseResetTime("1678-01-01T00:00:00+23:59"));
  for (const char* bad : {"invalid", "", "2026-10-03", "2026-10-03T10:05Z", "2026-02-30T10:05:35Z",
                          "2026-10-03T24:00:00Z", "2026-10-03T10:05:35", "2026-10-03T10:05:35.Z",
                          "2026-10-03T10:05:35Z ", "2026-10-03 10:05:35Z", "2026-10-03T10:05:35+0900",
                          "7663-01-01T00:00:00Z", "2262-04-12T00:00:00Z", "1677-09-21T00:00:00Z"})
    EXPECT_EQ(U::parseResetTime(bad), std::nullopt) << bad;
}

// The window lists of documents 10 and 11 as the bar item cycles through them.
TEST(UsageParsing, ClicksCycleThroughADocumentsWindows) {
  const Instant t2 = *U::parseResetTime("2026-11-29T13:23:00Z");
  const std::vector<Reading> w10 = U::windowsFrom(kDoc10, "antigravity");
  ASSERT_EQ(w10.size(), 2u);
  const AgyWindowSelection s10{w10};
  EXPECT_EQ(s10.displayed()->percent, 95);
  const AgyWindowSelection s1 = s10.advanced();
  EXPECT_EQ(s1.pinnedId, w10[0].selectionKey());
  EXPECT_EQ(s1.displayed()->percent, 30);
  EXPECT_EQ(s1.advanced().pinnedId, w10[1].selectionKey());
  const AgyWindowSelection alone{{w10[0]}, w10[1].selectionKey()};
  EXPECT_EQ(alone.displayed()->percent, 30);
  EXPECT_EQ(alone.baseIndex(), alone.autoIndex());

  const AgyWindowSelection s11{U::windowsFrom(kDoc11, "antigravity")};
  EXPECT_TRUE(s11.hasMultipleGroups());
  EXPECT_EQ(s11.selectableIndices(), (std::vector<std::size_t>{0, 1, 2}));
  const std::vector<std::pair<std::string, std::string>> cycle = {
      {"antigravity-quota-summary-3p-weekly", "C/G 4d12h"},
      {"antigravity-quota-summary-gemini-weekly", "Gem 3d23h"},
      {"antigravity-quota-summary-gemini-5h", "Gem 4h10m"},
      {"antigravity-quota-summary-3p-weekly", "C/G 4d12h"},
  };
  AgyWindowSelection s = s11;
  for (const auto& [id, caption] : cycle) {
    EXPECT_EQ(s.displayed()->id, id);
    EXPECT_EQ(U::chipCaption(*s.displayed(), true, t2), caption);
    s = s.advanced();
  }
  EXPECT_EQ(U::resetCaption(s11.windows[0].resetsAt, t2), "3d23h");
}

}  // namespace
}  // namespace usage_parsing_test
}  // namespace velmora::bar
