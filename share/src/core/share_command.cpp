#include "core/share_command.hpp"

#include <array>
#include <vector>

#include "edge_switch/edge_switch.hpp"

namespace velmora::share {
namespace {

constexpr std::array<std::string_view, 7> kOperations{"status", "devices", "start", "stop",
                                                      "return", "ownership-result", "shutdown"};

// The refusal of a decoded command, or nothing.
std::optional<std::string> commandProblem(const ShareCommand& command) {
  if (command.id < 0) return "`id` must not be negative";
  bool known = false;
  for (auto op : kOperations) known = known || command.operation == op;
  if (!known) {
    std::string words;
    for (auto op : kOperations) words += (words.empty() ? "" : ", ") + std::string(op);
    return "unknown operation `" + command.operation + "`; one of " + words;
  }
  if (command.operation == "ownership-result" && (!command.epoch || !command.allowed))
    return "ownership-result needs `epoch` and `allowed`";
  return std::nullopt;
}

}  // namespace

std::string ShareCommand::json() const { return serde::to_json_text(*this).value_or(std::string()); }

std::optional<std::string> startArgumentsProblem(const ShareCommand& command) {
  std::vector<std::string> missing, wrong;
  if (!command.edge) missing.push_back("edge");
  else if (!screenEdgeFrom(*command.edge)) wrong.push_back("edge must be top, left, right or bottom");
  if (!command.displayId) missing.push_back("displayId");
  if (!command.androidDisplayId) missing.push_back("androidDisplayId");
  if (!command.adbPath) missing.push_back("adbPath");
  else if (!command.adbPath->starts_with('/')) wrong.push_back("adbPath must be an absolute path");
  if (!command.helperApk) missing.push_back("helperApk");
  if (missing.empty() && wrong.empty()) return std::nullopt;
  std::string out = "start:";
  auto list = [](const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
  };
  if (!missing.empty()) out += " missing " + list(missing);
  if (!wrong.empty()) out += (missing.empty() ? " " : "; ") + list(wrong);
  return out;
}

namespace BoundedJSON {

std::expected<ShareCommand, ShareError> decode(std::string_view line) {
  if (line.size() > limit) return std::unexpected(ShareError::recordTooLarge);
  auto command = serde::from_json_text<ShareCommand>(line);
  if (!command || commandProblem(*command)) return std::unexpected(ShareError::invalidCommand);
  return std::move(*command);
}

std::string explain(std::string_view line) {
  if (line.size() > limit) return std::string();
  auto command = serde::from_json_text<ShareCommand>(line);
  if (!command) return command.error().text();
  return commandProblem(*command).value_or(std::string());
}

std::expected<ShareCommand, ShareError> decode(std::span<const uint8_t> data) {
  return decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace BoundedJSON
}  // namespace velmora::share
