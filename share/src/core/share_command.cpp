#include "core/share_command.hpp"

#include <array>

namespace velmora::share {
namespace {

constexpr std::array<std::string_view, 7> kOperations{"status", "devices", "start", "stop",
                                                      "return", "ownership-result", "shutdown"};

}  // namespace

std::string ShareCommand::json() const { return serde::to_json_text(*this).value_or(std::string()); }

namespace BoundedJSON {

std::expected<ShareCommand, ShareError> decode(std::string_view line) {
  if (line.size() > limit) return std::unexpected(ShareError::recordTooLarge);
  auto command = serde::from_json_text<ShareCommand>(line);
  if (!command) return std::unexpected(ShareError::invalidCommand);
  if (command->id < 0) return std::unexpected(ShareError::invalidCommand);
  bool known = false;
  for (auto op : kOperations) known = known || command->operation == op;
  if (!known) return std::unexpected(ShareError::invalidCommand);
  if (command->operation == "ownership-result" && (!command->epoch || !command->allowed))
    return std::unexpected(ShareError::invalidCommand);
  return std::move(*command);
}

std::expected<ShareCommand, ShareError> decode(std::span<const uint8_t> data) {
  return decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace BoundedJSON
}  // namespace velmora::share
