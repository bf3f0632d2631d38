#pragma once
// Reading two services' usage directly, without the usage tool: Cursor
// through the editor's stored login and its dashboard's usage endpoint, z.ai
// through the API key in the usage tool's configuration file. The decoders
// are pure; the probes block their calling thread (the usage module's query
// queue) until the answer comes or the limit passes.
//
// The access token and the API key are read at run time and never stored,
// logged or shown; no error text carries a header or a body.
//
//   auto claims = NativeUsageProbe::jwtClaims(token);
//   if (claims && NativeUsageProbe::isUsableToken(*claims, now)) ...
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "usage/codex_usage_display.hpp"
#include "usage/usage_http.hpp"
#include "velmora/json.hpp"

namespace velmora::bar {

class ProbeError {
 public:
  enum class Kind : uint8_t { network, http, noCredentials, parse };
  static ProbeError network(std::string what) { return ProbeError(Kind::network, std::move(what), 0); }
  static ProbeError http(int64_t status) { return ProbeError(Kind::http, {}, status); }
  static ProbeError noCredentials() { return ProbeError(Kind::noCredentials, {}, 0); }
  static ProbeError parse() { return ProbeError(Kind::parse, {}, 0); }
  Kind kind() const { return kind_; }
  // network: "timeout" or "no response".
  const std::string& text() const { return text_; }
  int64_t status() const { return status_; }
  bool operator==(const ProbeError&) const = default;

 private:
  ProbeError(Kind k, std::string t, int64_t s) : kind_(k), text_(std::move(t)), status_(s) {}
  Kind kind_;
  std::string text_;
  int64_t status_;
};

struct ZaiLimit {
  std::string type;  // "TOKENS_LIMIT", "TIME_LIMIT" or "CREDIT_LIMIT"
  int64_t unit = 0;
  int64_t number = 0;
  double percent = 0;
  std::optional<int64_t> windowMinutes;
  std::optional<int64_t> resetEpochMs;
  bool hasCounts = false;
  int64_t usedCount = 0;
  int64_t usageTotal = 0;
  bool operator==(const ZaiLimit&) const = default;
};

namespace NativeUsageProbe {

using CodexUsageDisplay::Reading;

inline constexpr int64_t weeklyWindowMinutes = 10080;
// Minutes per z.ai unit code; none for an unknown code.
std::optional<int64_t> zaiUnitMinutes(int64_t unit);

// The stored login value: UTF-8 (a byte-order mark dropped) or UTF-16LE of single-byte characters.
std::optional<std::string> decodeStateValue(std::string_view bytes);
// The sqlite3 tool's hex text of the stored value, as bytes; none when it is empty, odd or not hex.
std::optional<std::string> hexBytes(std::string_view output);
// The claims object of a token of three non-empty dot-separated pieces.
std::optional<json::Value> jwtClaims(std::string_view token);
// The `exp` claim lies more than 60 seconds after now.
bool isUsableToken(const json::Value& claims, Instant now);
std::optional<std::string> cursorCookieHeader(const json::Value& claims, std::string_view accessToken);
std::optional<Reading> reading(const json::Value& sandStatus);  // the dashboard's usage answer
std::optional<Instant> parseISO8601(std::string_view text);

// The z.ai quota answer's limits, in order (entries missing a required field skipped); none
// when `data.limits` is not a list of objects.
std::optional<std::vector<ZaiLimit>> zaiLimits(const json::Value& answer);
std::optional<double> zaiPercent(const ZaiLimit& limit);
struct ZaiWindows {
  ZaiLimit primary;
  std::optional<ZaiLimit> timeLimit;
  bool operator==(const ZaiWindows&) const = default;
};
std::optional<ZaiWindows> zaiWindows(const std::vector<ZaiLimit>& limits);
std::optional<Reading> reading(const ZaiLimit& limit, Instant now);
// The editor's state database under `home`, when the file exists.
std::optional<std::string> cursorStateDBPath(const std::string& home);
struct AccessToken {
  json::Value claims;
  std::string token;
};
// The stored login read with sqlite3 (read-only): its claims and the token, or noCredentials.
std::variant<AccessToken, ProbeError> cursorAccessToken(const std::string& home);
// The usage tool's two configuration files under `home`, in the order they are read.
std::vector<std::string> configPaths(const std::string& home);
// The z.ai API key from the usage tool's configuration: the first `providers` entry with id
// "zai" and a non-empty `apiKey`, in the first of the files that has one.
std::optional<std::string> zaiAPIKey(const std::vector<std::string>& configFileTexts);
// The same from the files under `home` (a missing, unreadable or oversized file is passed over).
std::optional<std::string> zaiAPIKeyUnder(const std::string& home);

// What the probes reach outside themselves; tests swap each part.
struct ProbeEnvironment {
  UsageHttp::Transport* transport = nullptr;  // the bar's curl transport when none
  std::chrono::nanoseconds extraWait = std::chrono::seconds(2);
  std::string home;                   // $HOME when empty
  std::function<Instant()> now;       // the system clock when empty
};

// An answer as the probes take it: the JSON object, or the error it makes
// (no response, an HTTP status outside 200-299, a body that is no JSON object
// or longer than 1 MiB).
std::variant<json::Value, ProbeError> answerObject(const UsageHttp::Outcome& outcome);
std::variant<json::Value, ProbeError> perform(const UsageHttp::Request& request, const ProbeEnvironment& env);
// POST "{}" with the JSON headers, the dashboard's Origin and the cookie.
std::variant<json::Value, ProbeError> postJSON(const std::string& url, const std::string& cookie,
                                               double timeoutSeconds, const ProbeEnvironment& env = {});
// GET with the JSON Accept header and the key as a bearer token.
std::variant<json::Value, ProbeError> getJSON(const std::string& url, const std::string& bearer,
                                              double timeoutSeconds, const ProbeEnvironment& env = {});
// The answer of z.ai's quota endpoint as a reading.
std::variant<Reading, ProbeError> zaiAnswerReading(const json::Value& answer, Instant now);

// The two probes: a reading, or the error that sends the bar to the usage tool.
std::variant<Reading, ProbeError> cursorWeeklyReading(double timeoutSeconds, const ProbeEnvironment& env = {});
std::variant<Reading, ProbeError> zaiReading(double timeoutSeconds, const ProbeEnvironment& env = {});

}  // namespace NativeUsageProbe

}  // namespace velmora::bar
