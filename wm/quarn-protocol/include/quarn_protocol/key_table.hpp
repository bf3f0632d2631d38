#pragma once
// The key tables of config.toml as the configuration is saved: `[keys]` for
// the base binding mode, `[binding_modes.<mode>]` for each other one.
//
//   velmora::json::Object keys;
//   for (const auto& [text, command] : bindings)
//     if (auto s = quarn_protocol::serialize_toml(command, keys, text); !s) return s;
//   auto section = quarn_protocol::key_table_toml({"keys"}, keys);
//   // [keys]
//   // "Alt + T" = "toggle_stack"
//   //
//   // [keys."Alt + H"]
//   // move_focus = "left"
#include <string>
#include <string_view>
#include <vector>

#include "quarn_protocol/wm_command.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace quarn_protocol {

// The TOML value of one binding: the command's name as a string when it
// carries no data, else a table whose one key is the name, holding the datum
// itself, a table of the fields in declaration order (absent optional fields
// left out) or, for swap_windows, the array of the two windows. The family is
// not written. A layout-family next_workspace or prev_workspace without its
// skip-empty flag has no TOML datum and is written as its bare name, which
// reads back as the window manager's command of that name. Fails with
// kPathNotUtf8 for a layout file path that is not valid UTF-8.
velmora::Result<velmora::json::Value> binding_toml_value(const WmCommand& command);

// Enters one binding into its mode's table under its key text; a later
// binding of the same text replaces the earlier one.
velmora::Status serialize_toml(const WmCommand& command, velmora::json::Object& table, std::string_view key);

// The saved text of one key table at `path` (its keys from the root, each
// quoted where it is not a bare key): the table's own section with the
// bindings written as strings, then a section per other binding, and one per
// table of fields below it (`[keys."Alt + S".set_workspace_layout]`). A
// section that holds only sections is left to them, except that an empty
// table is written as an empty section. Bindings stand in the byte order of
// their key texts; arrays of two or more elements take one line per element.
// The text ends with a line break and starts with the first section header.
std::string key_table_toml(const std::vector<std::string>& path, const velmora::json::Object& table);

}  // namespace quarn_protocol
