#include "usage/native_usage_probe.hpp"

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "design/hex_digit.hpp"
#include "usage/usage_query.hpp"
#include "usage/usage_text.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/outside.hpp"
#include "velmora/base64.hpp"
#include "velmora/utf8.hpp"

namespace velmora::bar::NativeUsageProbe {

namespace {

std::optional<double> finiteNumber(const json::Value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  double d = v->as_double();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// A JSON number taken as an integer: whole numbers as they are, reals cut
// toward zero; none outside the 64-bit range.
std::optional<int64_t> integerOf(const json::Value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  int64_t i = 0;
  if (v->get_i64(&i)) return i;
  double d = v->as_double();
  if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return std::nullopt;
  return int64_t(d);
}

// None where an Instant (nanoseconds in 64 bits, about 292 years either side
// of 1970) cannot hold the time.
std::optional<Instant> fromSeconds(double seconds) {
  if (!(std::abs(seconds) < 9.2e9)) return std::nullopt;
  return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds)));
}

double secondsOf(Instant t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

}  // namespace

std::optional<int64_t> zaiUnitMinutes(int64_t unit) {
  switch (unit) {
    case 1: return 1440;
    case 3: return 60;
    case 5: return 1;
    case 6: return 10080;
    default: return std::nullopt;
  }
}

std::optional<std::string> decodeStateValue(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!bytes.empty() && bytes.find('\0') != std::string_view::npos) {
    std::string taken;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      if (bytes[i] == '\0') return std::nullopt;
      taken += bytes[i];
    }
    return utf8::lossy(taken);
  }
  if (!utf8::valid(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::optional<std::string> hexBytes(std::string_view output) {
  if (!utf8::valid(output)) return std::nullopt;
  std::string text = usage_text::trim(output);
  if (text.empty() || text.size() % 2) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes += char(hi * 16 + lo);
  }
  return bytes;
}

std::optional<json::Value> jwtClaims(std::string_view token) {
  std::vector<std::string_view> pieces;
  while (!token.empty()) {
    std::size_t dot = token.find('.');
    std::string_view piece = token.substr(0, dot);
    if (!piece.empty()) pieces.push_back(piece);
    if (dot == std::string_view::npos) break;
    token.remove_prefix(dot + 1);
  }
  if (pieces.size() != 3) return std::nullopt;
  std::string b64(pieces[1]);
  std::replace(b64.begin(), b64.end(), '-', '+');
  std::replace(b64.begin(), b64.end(), '_', '/');
  while (b64.size() % 4) b64 += '=';
  auto bytes = base64_decode_strict(b64);
  if (!bytes) return std::nullopt;
  auto value = json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

bool isUsableToken(const json::Value& claims, Instant now) {
  auto exp = finiteNumber(claims.find("exp"));
  return exp && *exp > secondsOf(now) + 60;
}

std::optional<std::string> cursorCookieHeader(const json::Value& claims, std::string_view accessToken) {
  const json::Value* sub = claims.find("sub");
  if (!sub || !sub->is_string() || sub->as_string().empty()) return std::nullopt;
  std::size_t first = accessToken.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  return "WorkosCursorSessionToken=" + sub->as_string() + "%3A%3A" + std::string(accessToken);
}

std::optional<Instant> parseISO8601(std::string_view text) { return CodexUsageDisplay::parseResetTime(text); }

std::optional<Reading> reading(const json::Value& sandStatus) {
  auto percent = finiteNumber(sandStatus.find("usagePercent"));
  if (!percent || *percent < 0 || *percent > 100) return std::nullopt;
  const json::Value* zero = sandStatus.find("includedLimitZero");
  if (zero && zero->is_bool() && zero->as_bool()) return std::nullopt;
  Reading r;
  r.percent = *percent;
  const json::Value* reset = sandStatus.find("nextResetTimestampUtc");
  if (reset && reset->is_string()) r.resetsAt = parseISO8601(reset->as_string());
  r.windowMinutes = weeklyWindowMinutes;
  return r;
}

std::optional<std::vector<ZaiLimit>> zaiLimits(const json::Value& answer) {
  const json::Value* data = answer.find("data");
  if (!data || !data->is_object()) return std::nullopt;
  const json::Value* limits = data->find("limits");
  if (!limits || !limits->is_array()) return std::nullopt;
  for (const json::Value& e : limits->as_array())
    if (!e.is_object()) return std::nullopt;
  std::vector<ZaiLimit> out;
  for (const json::Value& e : limits->as_array()) {
    const json::Value* type = e.find("type");
    if (!type || !type->is_string()) continue;
    const std::string& t = type->as_string();
    if (t != "TOKENS_LIMIT" && t != "TIME_LIMIT" && t != "CREDIT_LIMIT") continue;
    auto unit = integerOf(e.find("unit"));
    auto number = integerOf(e.find("number"));
    const json::Value* percentage = e.find("percentage");
    if (!unit || !number || !percentage || !percentage->is_number()) continue;
    ZaiLimit l;
    l.type = t;
    l.unit = *unit;
    l.number = *number;
    l.percent = percentage->as_double();
    if (auto minutes = zaiUnitMinutes(l.unit); minutes && l.number >= 1) {
      int64_t product = 0;
      if (!__builtin_mul_overflow(*minutes, l.number, &product)) l.windowMinutes = product;
    }
    l.resetEpochMs = integerOf(e.find("nextResetTime"));
    auto usage = integerOf(e.find("usage"));
    if (usage && *usage > 0) {
      int64_t current = integerOf(e.find("currentValue")).value_or(0);
      int64_t remaining = integerOf(e.find("remaining")).value_or(0);
      int64_t used = std::max(*usage - remaining, current);
      l.hasCounts = true;
      l.usageTotal = *usage;
      l.usedCount = std::clamp<int64_t>(used, 0, *usage);
    }
    out.push_back(std::move(l));
  }
  return out;
}

std::optional<double> zaiPercent(const ZaiLimit& limit) {
  double p = limit.hasCounts && limit.usageTotal > 0 ? double(limit.usedCount) / double(limit.usageTotal) * 100
                                                     : limit.percent;
  if (!std::isfinite(p)) return std::nullopt;
  return std::clamp(p, 0.0, 100.0);
}

std::optional<ZaiWindows> zaiWindows(const std::vector<ZaiLimit>& limits) {
  std::vector<ZaiLimit> tokens;
  std::optional<ZaiLimit> time;
  for (const ZaiLimit& l : limits) {
    if (l.type == "TOKENS_LIMIT" || l.type == "CREDIT_LIMIT") tokens.push_back(l);
    if (l.type == "TIME_LIMIT") time = l;
  }
  std::stable_sort(tokens.begin(), tokens.end(), [](const ZaiLimit& a, const ZaiLimit& b) {
    if (!a.windowMinutes || !b.windowMinutes) return a.windowMinutes.has_value() && !b.windowMinutes;
    return *a.windowMinutes < *b.windowMinutes;
  });
  if (!tokens.empty()) return ZaiWindows{tokens.front(), time};
  if (time) return ZaiWindows{*time, time};
  return std::nullopt;
}

std::optional<Reading> reading(const ZaiLimit& limit, Instant now) {
  auto percent = zaiPercent(limit);
  if (!percent) return std::nullopt;
  Reading r;
  r.percent = *percent;
  r.windowMinutes = limit.type == "TIME_LIMIT" && limit.unit == 5 && limit.number == 1
                        ? std::optional<int64_t>(43200)
                        : limit.windowMinutes;
  if (auto reset = limit.resetEpochMs ? fromSeconds(double(*limit.resetEpochMs) / 1000.0) : std::nullopt) {
    bool fiveHourToken = limit.type != "TIME_LIMIT" && limit.windowMinutes == 300;
    if (!(fiveHourToken && *reset > now + std::chrono::seconds(18060))) r.resetsAt = *reset;
  }
  return r;
}

std::optional<std::string> cursorStateDBPath(const std::string& home) {
  std::string path = home + "/Library/Application Support/Cursor/User/globalStorage/state.vscdb";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

std::variant<AccessToken, ProbeError> cursorAccessToken(const std::string& home) {
  auto db = cursorStateDBPath(home);
  if (!db) return ProbeError::noCredentials();
  outside::Options o;
  o.program = outside::Program{"/usr/bin/sqlite3", {}, std::nullopt};
  o.args = {"-readonly", "-noheader", "-batch", *db,
            "SELECT hex(value) FROM ItemTable WHERE key='cursorAuth/accessToken'"};
  auto ran = UsageQuery::runCaptured(std::move(o), nullptr);
  if (!ran || ran->tooLong || !ran->status.success()) return ProbeError::noCredentials();
  auto bytes = hexBytes(ran->out);
  if (!bytes) return ProbeError::noCredentials();
  auto decoded = decodeStateValue(*bytes);
  std::string token = decoded ? usage_text::trim(*decoded) : std::string();
  if (token.empty()) return ProbeError::noCredentials();
  auto claims = jwtClaims(token);
  if (!claims) return ProbeError::noCredentials();
  return AccessToken{std::move(*claims), std::move(token)};
}

std::vector<std::string> configPaths(const std::string& home) {
  return {home + "/.config/codexbar/config.json", home + "/.codexbar/config.json"};
}

std::optional<std::string> zaiAPIKey(const std::vector<std::string>& configFileTexts) {
  for (const std::string& text : configFileTexts) {
    auto doc = json::parse(text);
    if (!doc || !doc->is_object()) continue;
    const json::Value* providers = doc->find("providers");
    if (!providers || !providers->is_array()) continue;
    for (const json::Value& p : providers->as_array()) {
      const json::Value* id = p.find("id");
      const json::Value* key = p.find("apiKey");
      if (id && id->is_string() && id->as_string() == "zai" && key && key->is_string() && !key->as_string().empty())
        return key->as_string();
    }
  }
  return std::nullopt;
}

namespace {

std::string homeOf(const ProbeEnvironment& env) {
  if (!env.home.empty()) return env.home;
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

Instant nowOf(const ProbeEnvironment& env) { return env.now ? env.now() : std::chrono::system_clock::now(); }

// A configuration file's text, when it is a regular file of at most 1 MiB.
std::optional<std::string> smallFileText(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > UsageHttp::kAnswerLimit) return std::nullopt;
  auto text = atomic_file::read_text(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::optional<std::string> zaiAPIKeyUnder(const std::string& home) {
  std::vector<std::string> texts;
  for (const std::string& path : configPaths(home))
    if (auto text = smallFileText(path)) texts.push_back(std::move(*text));
  return zaiAPIKey(texts);
}

std::variant<json::Value, ProbeError> answerObject(const UsageHttp::Outcome& outcome) {
  if (!outcome.answer) return ProbeError::network("timeout");
  const UsageHttp::Answer& a = *outcome.answer;
  if (!a.responded) return ProbeError::network("no response");
  if (a.status < 200 || a.status > 299) return ProbeError::http(a.status);
  if (a.tooLong) return ProbeError::parse();
  auto value = json::parse(a.body);
  if (!value || !value->is_object()) return ProbeError::parse();
  return std::move(*value);
}

std::variant<json::Value, ProbeError> perform(const UsageHttp::Request& request, const ProbeEnvironment& env) {
  UsageHttp::Transport& transport = env.transport ? *env.transport : UsageHttp::sharedTransport();
  return answerObject(UsageHttp::perform(request, transport, env.extraWait));
}

std::variant<json::Value, ProbeError> postJSON(const std::string& url, const std::string& cookie,
                                               double timeoutSeconds, const ProbeEnvironment& env) {
  UsageHttp::Request r;
  r.method = "POST";
  r.url = url;
  r.body = "{}";
  r.headers = {{"Content-Type", "application/json"},
               {"Accept", "application/json"},
               {"Origin", UsageHttp::cursorOrigin()},
               {"Cookie", cookie}};
  r.timeoutSeconds = timeoutSeconds;
  return perform(r, env);
}

std::variant<json::Value, ProbeError> getJSON(const std::string& url, const std::string& bearer,
                                              double timeoutSeconds, const ProbeEnvironment& env) {
  UsageHttp::Request r;
  r.method = "GET";
  r.url = url;
  r.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + bearer}};
  r.timeoutSeconds = timeoutSeconds;
  return perform(r, env);
}

std::variant<Reading, ProbeError> zaiAnswerReading(const json::Value& answer, Instant now) {
  auto limits = zaiLimits(answer);
  if (!limits) return ProbeError::parse();
  auto windows = zaiWindows(*limits);
  if (!windows) return ProbeError::parse();
  auto r = reading(windows->primary, now);
  if (!r) return ProbeError::parse();
  return *r;
}

std::variant<Reading, ProbeError> cursorWeeklyReading(double timeoutSeconds, const ProbeEnvironment& env) {
  auto login = cursorAccessToken(homeOf(env));
  if (auto* e = std::get_if<ProbeError>(&login)) return *e;
  auto& token = std::get<AccessToken>(login);
  if (!isUsableToken(token.claims, nowOf(env))) return ProbeError::noCredentials();
  auto cookie = cursorCookieHeader(token.claims, token.token);
  if (!cookie) return ProbeError::noCredentials();
  auto answer = postJSON(UsageHttp::cursorURL("/api/dashboard/get-sand-usage-status"), *cookie, timeoutSeconds, env);
  if (auto* e = std::get_if<ProbeError>(&answer)) return *e;
  auto r = reading(std::get<json::Value>(answer));
  if (!r) return ProbeError::parse();
  return *r;
}

std::variant<Reading, ProbeError> zaiReading(double timeoutSeconds, const ProbeEnvironment& env) {
  auto key = zaiAPIKeyUnder(homeOf(env));
  if (!key) return ProbeError::noCredentials();
  auto answer = getJSON(UsageHttp::zaiURL("/api/monitor/usage/quota/limit"), *key, timeoutSeconds, env);
  if (auto* e = std::get_if<ProbeError>(&answer)) return *e;
  return zaiAnswerReading(std::get<json::Value>(answer), nowOf(env));
}

}  // namespace velmora::bar::NativeUsageProbe
