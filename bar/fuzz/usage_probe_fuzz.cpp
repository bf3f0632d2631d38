// Any bytes as a stored login value, a token, the dashboard's usage answer
// and z.ai's quota answer: decoded or refused without a crash, and what comes
// out keeps the promises the bar relies on (percents finite from 0 to 100,
// used counts within the total).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "usage/native_usage_probe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace P = velmora::bar::NativeUsageProbe;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  auto percentOk = [](double p) { return std::isfinite(p) && p >= 0 && p <= 100; };
  (void)P::decodeStateValue(bytes);
  (void)P::hexBytes(bytes);
  if (auto claims = P::jwtClaims(bytes)) {
    if (!claims->is_object()) std::abort();
    (void)P::isUsableToken(*claims, now);
    (void)P::cursorCookieHeader(*claims, bytes);
  }
  // The bytes as an answer's body: an object or one of the probe's errors, never the body in an error.
  velmora::bar::UsageHttp::Outcome outcome{velmora::bar::UsageHttp::Answer{true, 200, std::string(bytes), false}};
  const auto object = P::answerObject(outcome);
  if (auto* e = std::get_if<velmora::bar::ProbeError>(&object); e && !e->text().empty()) std::abort();
  auto doc = velmora::json::parse(bytes);
  if (!doc) return 0;
  if (auto r = P::zaiAnswerReading(*doc, now); std::holds_alternative<P::Reading>(r) &&
                                                !percentOk(std::get<P::Reading>(r).percent))
    std::abort();
  if (auto r = P::reading(*doc); r && !percentOk(r->percent)) std::abort();
  if (auto limits = P::zaiLimits(*doc)) {
    for (const auto& l : *limits) {
      if (l.hasCounts && (l.usedCount < 0 || l.usedCount > l.usageTotal)) std::abort();
      if (auto p = P::zaiPercent(l); p && !percentOk(*p)) std::abort();
      if (auto r = P::reading(l, now); r && !percentOk(r->percent)) std::abort();
    }
    if (auto w = P::zaiWindows(*limits); w && limits->empty()) std::abort();
  }
  return 0;
}
