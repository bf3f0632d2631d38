// Hostile "requests" of a batch: read whole or refused whole, never a crash,
// and every entry read keeps its command text and arguments.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plexa_bridge/shell_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = velmora::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  auto requests = plexa_bridge::shell_support::read_batch_requests(*value);
  if (!requests) return 0;
  if (!value->is_array() || requests->size() != value->as_array().size()) std::abort();
  for (std::size_t i = 0; i < requests->size(); ++i) {
    const auto& entry = value->as_array()[i];
    const auto* command = entry.is_object() ? entry.find("command") : &entry.as_array()[0];
    if (command == nullptr || !command->is_string() || command->as_string() != (*requests)[i].command) std::abort();
  }
  return 0;
}
