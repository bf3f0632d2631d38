#pragma once
// The two JSON trees the clients read with.
//
// A buffered value is the tree as the text gave it: object members in their
// order, a repeated key kept each time (velmora::json's kKeepAll).
//
// A generic value is what quarn-cli holds replies and command values as: the
// same velmora::json::Value, but every object holds each key once, in
// ascending byte order (a repeated key keeps its last value); numbers keep
// their integer or floating-point kind.
//
//   std::size_t end = 0;
//   auto tree = quarn_protocol::parse_buffered_json(text, &end);
//   json::Value v = quarn_protocol::json_value_from_buffered(std::move(*tree));
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace quarn_protocol {

// The nesting budget of the client's reader: every array or object takes one
// unit, so 127 nested levels read and the 128th is "recursion limit exceeded".
inline constexpr int kNestingBudget = 128;

// One JSON value from the start of text into a buffered tree within the
// nesting budget; *end is left just behind it (the caller judges the rest).
std::expected<velmora::json::Value, velmora::json::ParseError> parse_buffered_json(std::string_view text,
                                                                                    std::size_t* end);

// The generic value of a buffered tree.
velmora::json::Value json_value_from_buffered(velmora::json::Value buffered);

// Puts key into a generic object at its place in byte order, replacing the
// value of a key already there.
void insert_entry(velmora::json::Object& object, std::string key, velmora::json::Value value);

// Only space, tab, line feed and carriage return may follow offset;
// otherwise "trailing characters at line L column C" at the first other byte.
velmora::Status only_whitespace_after(std::string_view text, std::size_t offset);

}  // namespace quarn_protocol
