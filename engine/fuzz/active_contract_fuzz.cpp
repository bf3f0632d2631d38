// active.json as any program (or anyone) may have written it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "active_contract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto c = velmora::engine::ActiveContract::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (c) {
    // Values stay in their ranges whatever the input.
    if (c->volume < 0 || c->volume > 1 || c->fpsLimit < 0 || c->fpsLimit > 120) __builtin_trap();
    for (const auto& [id, slot] : c->displays)
      if (slot.fpsLimit && (*slot.fpsLimit < 0 || *slot.fpsLimit > 120)) __builtin_trap();
    // Every application rule names an application by one of its two names.
    for (const auto& rule : c->rules.appRules)
      if (rule.bundleId.empty() && (!rule.appName || rule.appName->empty())) __builtin_trap();
  }
  return 0;
}
