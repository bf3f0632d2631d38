// Who sent an event: the classifier of remote-control programs, the
// process-identity cache with its lifetime and bound, and the once-a-second
// bookkeeping of source diagnostics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "input_capture/external_control.hpp"

namespace external_control_test {
using namespace velmora;
using namespace velmora::share;
using namespace std::chrono_literals;
using Source = ExternalControlEventSource;

TEST(ExternalControlClassifier, MatchesByBundleOrPathAndNeverItselfOrNoProcess) {
  ExternalControlEventClassifier classifier{
      700,
      {{"pathOnly", std::nullopt, "/opt/remote/bin/agent"},
       {"both", "com.example.viewer", "/Applications/Viewer.app/Contents/MacOS/Viewer"},
       {"rustdesk", "com.carriez.rustdesk", std::nullopt}}};
  struct Case {
    Source source;
    std::optional<std::string> provider;
  } cases[] = {
      {{900, "com.carriez.rustdesk", std::nullopt, "RustDesk"}, "rustdesk"},
      {{900, "com.other", "/opt/remote/bin/agent", std::nullopt}, "pathOnly"},
      {{900, "com.example.viewer", "/elsewhere", std::nullopt}, "both"},
      {{900, std::nullopt, "/Applications/Viewer.app/Contents/MacOS/Viewer", std::nullopt}, "both"},
      {{900, "com.other", "/usr/bin/other", "rustdesk"}, std::nullopt},  // the name never counts
      {{700, "com.carriez.rustdesk", std::nullopt, std::nullopt}, std::nullopt},  // our own events
      {{0, "com.carriez.rustdesk", std::nullopt, std::nullopt}, std::nullopt},
      {{-4, "com.carriez.rustdesk", std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifier.provider(c.source), c.provider) << c.source.processID;
    EXPECT_EQ(classifier.isExternalControl(c.source), c.provider.has_value());
  }
  auto defaults = ExternalControlEventClassifier::defaultSources();
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(defaults[0], (RecognizedExternalControlSource{"rustdesk", "com.carriez.rustdesk", std::nullopt}));
}

TEST(SuppressionReleaseReason, RawValuesAreItsOwn) {
  EXPECT_EQ(suppressionReleaseReasonFrom("externalControl"), SuppressionReleaseReason::externalControl);
  EXPECT_FALSE(suppressionReleaseReasonFrom("externalControlTakeover"));
  EXPECT_EQ(rawValue(SuppressionReleaseReason::emergencyHotkey), "emergencyHotkey");
}

TEST(ProcessIdentityCache, LooksEachProcessUpOnceEveryTwoSecondsAbsentAnswersIncluded) {
  FakeClock clock;
  ProcessIdentityCache cache(clock);
  std::vector<int32_t> lookups;
  auto resolver = [&](int32_t pid) -> std::optional<Source> {
    lookups.push_back(pid);
    if (pid == 5) return std::nullopt;
    return Source{pid, "com.example", std::nullopt, std::nullopt};
  };
  EXPECT_EQ(cache.resolve(4, resolver)->bundleIdentifier, "com.example");
  EXPECT_TRUE(cache.resolve(4, resolver));
  EXPECT_FALSE(cache.resolve(5, resolver));
  EXPECT_FALSE(cache.resolve(5, resolver));
  clock.advance(1999ms);
  cache.resolve(4, resolver);
  EXPECT_EQ(lookups, (std::vector<int32_t>{4, 5}));
  clock.advance(1ms);  // expired at exactly two seconds
  cache.resolve(4, resolver);
  EXPECT_EQ(lookups, (std::vector<int32_t>{4, 5, 4}));
}

TEST(ProcessIdentityCache, PastTheBoundDropsExpiredEntriesFirstThenTheSoonestToExpire) {
  FakeClock clock;
  ProcessIdentityCache cache(clock);
  int lookups = 0;
  auto resolver = [&](int32_t pid) -> std::optional<Source> {
    ++lookups;
    return Source{pid, std::nullopt, std::nullopt, std::nullopt};
  };
  // 1..64 stored at t0, 65..128 at t0+1s.
  for (int32_t pid = 1; pid <= 64; ++pid) cache.resolve(pid, resolver);
  clock.advance(1s);
  for (int32_t pid = 65; pid <= 128; ++pid) cache.resolve(pid, resolver);
  EXPECT_EQ(cache.size(), 128u);
  // No entry has expired: the 129th evicts the one expiring soonest (pid 1).
  cache.resolve(129, resolver);
  EXPECT_EQ(cache.size(), 128u);
  lookups = 0;
  cache.resolve(2, resolver);
  EXPECT_EQ(lookups, 0);
  cache.resolve(1, resolver);  // was evicted; storing it again evicts pid 2
  EXPECT_EQ(lookups, 1);
  // At t0+2s pids 3..64 have expired: the next store takes the map past the
  // bound and drops all 62 of them, and nothing live.
  clock.advance(1s);
  cache.resolve(500, resolver);
  EXPECT_EQ(cache.size(), 67u);  // 1, 65..128, 129, 500
  lookups = 0;
  cache.resolve(1, resolver);
  cache.resolve(129, resolver);
  EXPECT_EQ(lookups, 0);
}

TEST(ExternalControlSourceDiagnostics, KeepsOneReportPerKeyAndSecond) {
  FakeClock clock;
  std::vector<ExternalControlSourceDiagnostics::Key> reports;
  ExternalControlSourceDiagnostics off(false, clock, [&](const auto& k) { reports.push_back(k); });
  off.record(10, {4, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_TRUE(reports.empty());

  ExternalControlSourceDiagnostics on(true, clock, [&](const auto& k) { reports.push_back(k); });
  Source a{4, "com.a", std::nullopt, std::nullopt};
  on.record(10, a);
  on.record(10, a);
  on.record(11, a);  // another type is another key
  clock.advance(999ms);
  on.record(10, a);
  clock.advance(1ms);
  on.record(10, a);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[1].eventType, 11u);
  EXPECT_EQ(reports[2].source, a);
}

TEST(ExternalControlSourceDiagnostics, TheSwitchIsExactlyOne) {
  const char* name = ExternalControlSourceDiagnostics::kEnvironmentSwitch;
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {"true", false}, {"01", false}, {"", false}, {nullptr, false}};
  for (const auto& c : cases) {
    if (c.value)
      ::setenv(name, c.value, 1);
    else
      ::unsetenv(name);
    EXPECT_EQ(ExternalControlSourceDiagnostics::enabledByEnvironment(), c.on) << (c.value ? c.value : "unset");
  }
  ::unsetenv(name);
}
}  // namespace external_control_test
