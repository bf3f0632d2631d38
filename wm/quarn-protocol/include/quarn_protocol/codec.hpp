#pragma once
// Reading and writing the vocabulary's values in every encoding the window
// manager speaks. Each function is provided for the types listed below.
//
//   auto cmd = quarn_protocol::from_json_text<LayoutCommand>(R"({"move_focus":"left"})");
//   auto text = quarn_protocol::to_json_text(*cmd);          // {"move_focus":"left"}
//   auto ron = quarn_protocol::to_ron(*cmd);                 // move_focus(left)
//
// Types: WindowId, WindowServerId, SpaceId, WorkspaceSelector, DisplaySelector,
// Direction, Orientation, ResizeOrientation, LayoutKind, LayoutMode,
// FloatingWindowSizePreset, AnimationEasing, FloatingWindowSize,
// ToggleWindowFloatingOptions, RestoreScope, RestoreSource, LayoutCommand,
// ReactorCommand, MetricsCommand, ConfigCommand, ExecCmd, WmCmd,
// ConfiguredLayoutCommand, Command, WmCommand, EventKind, CommandInput,
// QuarnRequest (requests are read with decode_request, request.hpp).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/json.hpp"
#include "velmora/result.hpp"
#include "velmora/ron.hpp"

namespace quarn_protocol {

// From a parsed JSON value, or a TOML value read into one (velmora/toml.hpp).
// Fails with the decoding error's text.
template <class T>
velmora::Result<T> from_value(const velmora::json::Value& v);

// From JSON text: the reader's own errors carry " at line L column C", and so
// do decoding errors, placed where a reader of the text finds them.
template <class T>
velmora::Result<T> from_json_text(std::string_view text);

// A decoding error of a value parsed from JSON text, with the byte offset in
// that text where it was found (none when the value was built, not parsed).
struct TextDecodeError {
  std::string message;
  std::optional<std::uint32_t> offset;
};

// Decodes a value that was parsed from JSON text as a reader of that text
// would: the few texts that differ from the value-tree form follow the text
// reader ("expected value" for a command that is neither a name nor a map,
// "trailing characters" for a sequence with elements left over, a struct
// variant's expectation without its element count), and the failure keeps
// its place in the text.
template <class T>
std::expected<T, TextDecodeError> from_parsed_json_text(const velmora::json::Value& v);

// An enumeration of the configuration settings as the configuration file
// gives it (a TOML value read into a value tree): "bsp", or a one-entry table
// naming it with an empty table or array (`{ bsp = {} }`), with the TOML
// reader's own texts. For LayoutMode and Orientation.
template <class E>
velmora::Result<E> enum_from_config_file(const velmora::json::Value& v);

// Writing fails only for a path that is not valid UTF-8.
inline constexpr std::string_view kPathNotUtf8 = "path contains invalid UTF-8 characters";

// A JSON value with the members of records in declaration order, or, with
// sort_keys, every object's members ordered by key (the form of value trees
// that the window manager assembles as a whole).
template <class T>
velmora::Result<velmora::json::Value> to_json_value(const T& value, bool sort_keys = false);

// JSON text, compact or pretty (two spaces per level).
template <class T>
velmora::Result<std::string> to_json_text(const T& value, bool pretty = false);

// Compact RON as the record file writes it: `move_focus(left)`.
template <class T>
velmora::Result<std::string> to_ron(const T& value);

// Writes into a RON document being built (the record file's lines, the
// layout file); false after w.fail(...).
template <class T>
bool write_ron(const T& value, velmora::ron::Writer& w);

// Reads RON as the layout and record files hold it, for WindowId,
// WindowServerId, SpaceId and the plain enumerations. A WindowId is a struct
// `(pid:1,idx:2)` (the name WindowId may lead), a tuple `(1, 2)` or its
// debug text as a string; false after r.fail(...).
template <class T>
bool read_ron(velmora::ron::Reader& r, T& out);

// One such value as a whole RON text; errors are "line:column: message".
template <class T>
std::expected<T, velmora::ron::Error> from_ron_text(std::string_view text);

// The TOML value of a key-binding entry, as an inline value:
// `{ move_focus = "left" }`. Optional fields that are none are left out.
template <class T>
velmora::Result<std::string> to_toml(const T& value);

// Diagnostic printing with CamelCase names: `MoveFocus(Left)`,
// `ResizeWindowBy { amount: 0.05 }`.
template <class T>
std::string debug_string(const T& value);

}  // namespace quarn_protocol
