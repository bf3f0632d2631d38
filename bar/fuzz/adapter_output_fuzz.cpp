// The now-playing adapter's output as any bytes, cut at any place: the
// buffer never holds more than its cap, every line decodes to a state, to
// nothing or to an error without a crash, and a state keeps what the views
// rely on (a title that is not blank, a rate from 0 to 16, finite times).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/media_state.hpp"

namespace {

void check(const velmora::bar::MediaState& s) {
  if (s.title.find_first_not_of(" \t\r\n\v\f") == std::string::npos) std::abort();
  if (!(s.playbackRate >= 0 && s.playbackRate <= 16)) std::abort();
  for (const auto& t : {s.duration, s.elapsedTime, s.timestamp})
    if (t && !std::isfinite(*t)) std::abort();
  if (auto e = s.elapsed(1.7e9); e && (!(*e >= 0) || *e > *s.duration)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks where the input is cut into two chunks.
  const size_t cut = size ? data[0] % (size + 1) : 0;
  velmora::bar::MediaStreamBuffer buffer(4096);
  for (std::string_view chunk : {bytes.substr(0, cut), bytes.substr(cut)}) {
    auto out = buffer.append(chunk);
    if (buffer.bytes.size() > buffer.maximumBytes) std::abort();
    for (const auto& line : out.lines) {
      if (line.find('\n') != std::string::npos) std::abort();
      auto r = velmora::bar::MediaState::decode(line);
      if (r.state) check(*r.state);
      if (r.state && r.error) std::abort();
    }
  }
  return 0;
}
