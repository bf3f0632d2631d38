#pragma once
// The layout of hand-edited documents such as config.toml, a variation of
// toml::write: an array of two or more values spreads over lines, one value
// per line indented by four blanks and followed by a comma,
//
//   workspace_names = [
//       "first",
//       "second",
//   ]
//
// and an array of tables becomes [[a.b]] sections only where the caller says
// so; elsewhere it is an array of inline tables. Everything else as
// toml::write (tables as sections, nulls left out, floats keep ".0", nan and
// inf in TOML's words).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::toml {

struct DocumentStyle {
  // Whether the array of tables at this key path is written as [[path]]
  // sections; none: every such array is.
  std::function<bool(const std::vector<std::string>& path)> table_array;
  // Floats in plain digits, never an exponent (1e21 as
  // 1000000000000000000000.0), and not-a-number without a sign.
  bool plain_floats = false;
};

Result<std::string> write_document(const json::Value& root, const DocumentStyle& style);

// One value as the document writes it after `key = `, on one line:
// `[1, 2]`, `{ a = "b" }`; nulls left out.
void append_inline_value(std::string& out, const json::Value& v, const DocumentStyle& style);

// A basic string as the writers quote one: `"` and `\` escaped, the usual
// short escapes, any other control character as \u00XX.
void append_basic_string(std::string& out, std::string_view s);

}  // namespace velmora::toml
