// The browser's bytes on the debugging pipe, as any browser might send them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devtools_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small cap, so the fuzzer reaches it; the input is fed in two chunks
  // split at its first byte's value.
  velmora::engine::DevToolsReader reader(4096);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t cut = size ? data[0] % (size + 1) : 0;
  size_t messages = 0;
  auto count = [&](velmora::json::Object) { ++messages; };
  auto first = reader.feed(bytes.substr(0, cut), count);
  if (!first) (void)reader.feed(bytes.substr(cut), count);
  if (messages > size) __builtin_trap();
  return 0;
}
