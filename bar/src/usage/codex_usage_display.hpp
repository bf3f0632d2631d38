#pragma once
// The bar's AI-usage vocabulary: one usage reading, the colour band of a
// percentage, what asking a provider produced, the provider identifiers and
// the usage tool's command line; the reading of the tool's JSON output; and
// the captions, tags and window choice the bar shows. Pure functions only:
// nothing here touches views, the run loop or the outside world.
//
//   auto r = CodexUsageDisplay::readingFrom(stdoutBytes, "zai");   // primary figure
//   auto w = CodexUsageDisplay::windowsFrom(stdoutBytes, "antigravity");
//   CodexUsageDisplay::chipCaption(*r, false, now);                 // "2h5m"
//   AgyWindowSelection s{w};  s = s.advanced();                     // one click
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::json {
class Value;
}

namespace velmora::bar {

using Instant = std::chrono::system_clock::time_point;

namespace CodexUsageDisplay {

// The canonical provider list, in display order.
inline const std::vector<std::string> kProviders = {"codex", "cursor", "zai", "gemini", "antigravity"};
// Seven days: the length of a weekly usage window.
inline constexpr int64_t weeklyWindowMinutes = 10080;

// One usage window of one provider.
struct Reading {
  double percent = 0;  // used share of the quota, 0...100
  std::optional<Instant> resetsAt;
  std::optional<int64_t> windowMinutes;
  std::optional<std::string> id;     // never empty when set by the parser
  std::optional<std::string> group;  // model family, "Gemini", "Claude/GPT"
  std::optional<std::string> title;
  bool usageKnown = true;  // false: listed without a known usage (percent 0)

  bool operator==(const Reading&) const = default;
  // The window's identity within one provider: the id, or
  // "<group>:<minutes or none>:<title>".
  std::string selectionKey() const;
};

enum class Band : uint8_t { green, yellow, red };

class ProbeOutcome {
 public:
  enum class Kind : uint8_t { valid, timeout, invalid };
  static ProbeOutcome valid(Reading reading, std::vector<Reading> windows) {
    return ProbeOutcome(Kind::valid, std::move(reading), std::move(windows));
  }
  static ProbeOutcome timeout() { return ProbeOutcome(Kind::timeout, {}, {}); }
  static ProbeOutcome invalid() { return ProbeOutcome(Kind::invalid, {}, {}); }

  Kind kind() const { return kind_; }
  // The payload of a valid outcome.
  const Reading& reading() const { return reading_; }
  const std::vector<Reading>& windows() const { return windows_; }
  bool operator==(const ProbeOutcome&) const = default;

 private:
  ProbeOutcome(Kind k, Reading r, std::vector<Reading> w) : kind_(k), reading_(std::move(r)), windows_(std::move(w)) {}
  Kind kind_;
  Reading reading_;
  std::vector<Reading> windows_;
};

struct ProviderUsage {
  std::string provider;
  Reading reading;
  std::vector<Reading> windows;  // at least the reading itself
  bool operator==(const ProviderUsage&) const = default;
};

// ---- Vocabulary ----

Band band(double percent);
// "zai 54%": the percent rounded down.
std::string label(std::string_view provider, double percent);
// "--source" and the tool's data source for the provider (compared exactly).
std::vector<std::string> sourceArgs(std::string_view provider);
// The known providers among the entries (compared lower-cased), in canonical order.
std::vector<std::string> resolveProviders(const std::vector<std::string>& allowlist);
// The arguments of /usr/bin/perl that run the tool under an alarm of timeoutSeconds.
std::vector<std::string> queryArguments(std::string_view codexbarPath, std::string_view provider,
                                        int64_t timeoutSeconds);
// The valid outcomes in order; a valid outcome without windows lists its reading.
std::vector<ProviderUsage> aggregate(const std::vector<std::pair<std::string, ProbeOutcome>>& outcomes);

// ---- Reading the tool's output ----

// The provider's primary reading, or none for output that gives none.
std::optional<Reading> readingFrom(std::string_view bytes, std::string_view provider);
// The provider's windows in display order; empty for every provider but "antigravity".
std::vector<Reading> windowsFrom(std::string_view bytes, std::string_view provider);
std::optional<Reading> readingOf(const json::Value& entry);
std::vector<Reading> windowsOf(const json::Value& entry, std::string_view provider);
std::vector<Reading> extraWindowEntries(const json::Value& entry, bool includeMetadata);
// Which of two readings of one window to keep (a: the one kept so far).
Reading wider(const std::optional<Reading>& a, const Reading& b);
std::optional<std::string> normalizeGroup(const std::optional<std::string>& group);
// The model family and the window's own title of a tool title ("Gemini 5-hour": Gemini, none).
std::pair<std::optional<std::string>, std::optional<std::string>> splitTitle(const std::optional<std::string>& title);
std::optional<double> usedPercentFrom(std::string_view bytes, std::string_view provider);
std::optional<double> usedPercentOf(const json::Value& entry);
// An internet date-time, with or without fractional seconds, "Z" or a +hh:mm offset.
std::optional<Instant> parseResetTime(std::string_view text);

// ---- Captions ----

// "2h5m", "5m", "1d0h", or "갱신" once the reset time has come.
std::optional<std::string> resetCaption(const std::optional<Instant>& resetsAt, Instant now);
// The countdown, led by the group's tag when several groups are shown: "C/G 4d12h".
std::optional<std::string> chipCaption(const Reading& reading, bool multipleGroups, Instant now);
// The tooltip sentence; the date text comes from the given formatter.
using DateFormatter = std::function<std::string(Instant)>;
std::optional<std::string> resetDescription(const std::optional<Instant>& resetsAt, Instant now,
                                            const DateFormatter& formatDate);
// A model family in a few characters: "Gem", "C/G", "GPro", "MCP", "Bon".
std::optional<std::string> shortGroupTag(const std::optional<std::string>& group);

}  // namespace CodexUsageDisplay

// Which of a multi-window provider's windows the bar item shows.
struct AgyWindowSelection {
  explicit AgyWindowSelection(std::vector<CodexUsageDisplay::Reading> windows = {},
                              std::optional<std::string> pinnedId = std::nullopt, bool hovering = false)
      : windows(std::move(windows)), pinnedId(std::move(pinnedId)), hovering(hovering) {}

  std::vector<CodexUsageDisplay::Reading> windows;
  std::optional<std::string> pinnedId;  // the selectionKey the user chose by clicking
  bool hovering = false;

  bool operator==(const AgyWindowSelection&) const = default;

  // Positions of the windows whose usage is known.
  std::vector<std::size_t> selectableIndices() const;
  bool hasMultipleGroups() const;
  std::size_t autoIndex() const;
  std::size_t baseIndex() const;
  std::optional<CodexUsageDisplay::Reading> displayed() const;
  // After one click: pinned to the next selectable window, wrapping around.
  AgyWindowSelection advanced() const;
};

}  // namespace velmora::bar
