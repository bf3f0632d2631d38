#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/share_command.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto command = velmora::share::BoundedJSON::decode(std::span<const uint8_t>(data, size));
  if (!command) {
    const auto e = command.error();
    if (e != velmora::share::ShareError::invalidCommand && e != velmora::share::ShareError::recordTooLarge) std::abort();
    if ((e == velmora::share::ShareError::recordTooLarge) != (size > velmora::share::BoundedJSON::limit)) std::abort();
    return 0;
  }
  // A decoded command writes back to a line that decodes to the same command.
  auto again = velmora::share::BoundedJSON::decode(command->json());
  if (!again || *again != *command) std::abort();
  return 0;
}
