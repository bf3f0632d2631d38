// appearance.json as any bytes: a mode or a refusal, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/bar_appearance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::bar;
  auto m = BarAppearanceStore::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (m && modeFromText(modeText(*m)) != m) std::abort();
  return 0;
}
