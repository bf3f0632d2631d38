#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "configuration.hpp"
#include "remapper.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = velmora::keyboard::Configuration::parse(text);
  if (!config) {
    if (config.error().message.empty()) std::abort();  // every fault names itself
    return 0;
  }
  // Whatever parses can be decided on: every binding's action gives a decision.
  for (const auto& [chord, action] : config->bindings) {
    if (!velmora::keyboard::Chord::parse(chord, false)) std::abort();
    (void)velmora::keyboard::Remapper::decision(action);
  }
  return 0;
}
