#pragma once
// One command line from velmora_ui, and the gate that turns the bytes of a
// line into a checked ShareCommand.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/share_error.hpp"
#include "velmora/serde.hpp"

namespace velmora::share {

struct ShareCommand {
  int64_t id = 0;
  std::string operation;
  std::optional<std::string> serial;
  std::optional<std::string> edge;
  std::optional<uint32_t> displayId;
  std::optional<uint32_t> androidDisplayId;
  std::optional<std::string> adbPath;
  std::optional<std::string> helperApk;
  std::optional<uint64_t> epoch;
  std::optional<bool> allowed;

  bool operator==(const ShareCommand&) const = default;

  // Compact JSON; absent optional fields are left out.
  std::string json() const;
};

constexpr auto describe(serde::of<ShareCommand>) {
  using namespace velmora::serde;
  using C = ShareCommand;
  return record<C>("ShareCommand", field("id", &C::id).required(), field("operation", &C::operation).required(),
                   field("serial", &C::serial).skip_if_none(), field("edge", &C::edge).skip_if_none(),
                   field("displayId", &C::displayId).skip_if_none(),
                   field("androidDisplayId", &C::androidDisplayId).skip_if_none(),
                   field("adbPath", &C::adbPath).skip_if_none(), field("helperApk", &C::helperApk).skip_if_none(),
                   field("epoch", &C::epoch).skip_if_none(), field("allowed", &C::allowed).skip_if_none())
      .unknown_fields(Unknown::kIgnore)
      .duplicate_fields(Duplicate::kLastWins)
      .by_position(false);
}

// What a "start" lacks or has wrong, as the answer's `message` names it
// ("start: missing edge, helperApk"); nothing when its arguments are usable.
std::optional<std::string> startArgumentsProblem(const ShareCommand& command);

namespace BoundedJSON {

inline constexpr size_t limit = 16384;

// The bytes of one line without its line feed; fails with recordTooLarge or
// invalidCommand only.
std::expected<ShareCommand, ShareError> decode(std::span<const uint8_t> data);
std::expected<ShareCommand, ShareError> decode(std::string_view line);
// Why `decode` refuses a line as a command, for the answer's `message`
// (empty for a line over the limit: its error word says it).
std::string explain(std::string_view line);

}  // namespace BoundedJSON
}  // namespace velmora::share
