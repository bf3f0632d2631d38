// bar.json as any bytes: decoded or refused, never a crash, and what is
// accepted keeps the promises the bar relies on (numbers within their
// limits, providers known, unique and in canonical order).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/bar_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto s = velmora::bar::decodeBarSettings(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!s) return 0;
  if (!(s->topOffset >= 0 && s->topOffset <= 120)) std::abort();
  if (!(s->verticalPadding >= 0 && s->verticalPadding <= 10)) std::abort();
  const auto& known = velmora::bar::defaultUsageProviders();
  auto at = known.begin();
  for (const auto& p : s->usageProviders) {
    at = std::find(at, known.end(), p);
    if (at == known.end()) std::abort();
    ++at;
  }
  return 0;
}
