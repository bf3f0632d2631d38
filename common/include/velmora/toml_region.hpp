#pragma once
// TOML reading for callers whose messages name the whole faulty region of a
// syntax error, from its first to its last position.
#include <cstdint>
#include <expected>
#include <string_view>

#include "velmora/toml.hpp"

namespace velmora::toml {

struct RegionError {
  ParseError error;  // message, and the first position in line and column
  uint32_t endLine = 0, endColumn = 0;
  bool singlePosition() const { return error.line == endLine && error.column == endColumn; }
};

std::expected<json::Value, RegionError> parse_with_region(std::string_view text);

}  // namespace velmora::toml
