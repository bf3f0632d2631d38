#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <span>
#include <vector>

#include "protocol/frames.hpp"

using namespace velmora::share::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks a chunk size, so frames are split at many places.
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  FrameParser whole, split;
  std::span<const uint8_t> stream(data + 1, size - 1);
  auto all = whole.append(stream);
  std::vector<QzmFrame> pieces;
  for (size_t off = 0; off < stream.size(); off += chunk)
    for (auto& f : split.append(stream.subspan(off, std::min(chunk, stream.size() - off)))) pieces.push_back(std::move(f));
  // Without an overflow, how the bytes were cut does not change the frames.
  bool overflow = false;
  for (const auto& f : all) overflow = overflow || (f.type == MessageType::fatalError && f.requestId == 0 && f.payload.empty());
  if (!overflow && all != pieces) std::abort();
  if (whole.buffered() > kBufferLimit || split.buffered() > kBufferLimit) std::abort();
  for (const auto& f : all) {
    if (f.payload.size() > kPayloadLimit) std::abort();
    // Re-encoding a frame and parsing it alone gives it back.
    FrameParser again;
    auto back = again.append(encode(f));
    if (back.size() != 1 || back[0] != f) std::abort();
  }
  return 0;
}
