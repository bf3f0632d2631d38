// The now-playing adapter's output, as any adapter might write it, through
// the line framing and the decoding of each line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::engine;
  EngineMediaStreamBuffer buffer{.maximumBytes = 4096, .bytes = {}};
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Fed in pieces, so lines also cross reads; the first byte picks the size.
  const size_t piece = size ? (data[0] % 64) + 1 : 1;
  for (size_t at = 0; at < input.size(); at += piece) {
    auto lines = buffer.append(input.substr(at, piece));
    if (!lines) {
      if (!buffer.bytes.empty()) __builtin_trap();
      continue;
    }
    for (const std::string& line : *lines) {
      if (line.find('\n') != std::string::npos) __builtin_trap();
      auto state = EngineMediaState::decode(line);
      if (state && *state) {
        const EngineMediaState& s = **state;
        if (s.title.find_first_not_of(" \t\r\n\v\f") == std::string::npos) __builtin_trap();
        if (!(s.playbackRate >= 0 && s.playbackRate <= 16)) __builtin_trap();
        if (auto p = s.elapsed(1.7e9); p && !(*p >= 0 && *p <= *s.duration)) __builtin_trap();
      }
    }
  }
  if (buffer.bytes.size() > buffer.maximumBytes) __builtin_trap();
  return 0;
}
