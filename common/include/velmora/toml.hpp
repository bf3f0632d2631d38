#pragma once
// TOML reading (through toml++, kept out of this header) into the JSON value
// tree that the record descriptions read, and the TOML writer of saved files.
//
//   auto v = velmora::toml::parse(text);        // tables as objects, sorted by key
//   auto cfg = velmora::serde::from_toml_text<Config>(text);
//   if (!cfg) show(cfg.error().text_with_key_path());   // "...\nin `settings.layout`\n"
//   std::string saved = *velmora::serde::to_toml_text(cfg_value);
//
// Date-times read as their text. Writing follows the saved-file rules: every
// record is a table of its own ([a.b]), never inline; key lines in field
// order; absent optionals have no line; floats keep ".0".
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::toml {

struct ParseError {
  std::string message;  // the TOML reader's description
  uint32_t line = 0, column = 0;
  // "<message> at line <l> column <c>"
  std::string text() const;
};

std::expected<json::Value, ParseError> parse(std::string_view text);

// The TOML text of an object tree (a table per object, arrays of objects as
// arrays of tables, nulls left out). The root must be an object.
Result<std::string> write(const json::Value& root);

// A key as written: bare when it is only ASCII letters, digits, '-' and '_',
// else a basic string, or a literal string when it holds '"' or '\' but no
// apostrophe and no control character.
std::string key_text(std::string_view key);

}  // namespace velmora::toml
