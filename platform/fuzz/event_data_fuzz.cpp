#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/input/event.hpp"

// The serialised-event reader: never crashes, and what it accepts writes
// back to a form that reads to the same bytes again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::platform::input;
  auto event = deserialize(std::span<const uint8_t>(data, size));
  if (!event) return 0;
  auto bytes = serialize(*event);
  if (!bytes) std::abort();
  auto again = deserialize(*bytes);
  if (!again) std::abort();
  auto bytes2 = serialize(*again);
  if (!bytes2 || *bytes2 != *bytes) std::abort();
  return 0;
}
