// The usage tool's output as any bytes: every provider's reading and window
// list is computed without a crash, and what comes out keeps the promises the
// bar relies on (finite percents from 0 to 100, non-empty ids, no usage on a
// window whose usage is unknown).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "usage/codex_usage_display.hpp"

namespace {

void check(const velmora::bar::CodexUsageDisplay::Reading& r) {
  if (!std::isfinite(r.percent) || r.percent < 0 || r.percent > 100) std::abort();
  if (r.id && r.id->empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace U = velmora::bar::CodexUsageDisplay;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& provider : U::kProviders) {
    if (auto r = U::readingFrom(bytes, provider)) check(*r);
    for (const auto& w : U::windowsFrom(bytes, provider)) {
      check(w);
      if (!w.usageKnown && w.percent != 0) std::abort();
    }
  }
  return 0;
}
