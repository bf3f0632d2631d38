#pragma once
// Commands as quarn-cli's execute mapper assembles them: a generic JSON value
// (quarn_protocol/generic_value.hpp) in the vocabulary's wire form, read into
// a typed command by the readers below, which word every refusal the user
// sees.
//
//   json::Object fields;
//   quarn_cli::insert_workspace_entry(fields, std::nullopt);
//   quarn_cli::insert_layout_mode_entry(fields, LayoutMode::bsp);
//   auto cmd = quarn_cli::layout_command_from_value(json::Object{{"set_workspace_layout", fields}});
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "quarn_protocol/config_command.hpp"
#include "quarn_protocol/identifiers.hpp"
#include "quarn_protocol/layout_command.hpp"
#include "quarn_protocol/reactor_command.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace quarn_cli {

// {"idx":<idx>,"pid":<pid>} (the keys in byte order).
velmora::json::Value window_id_value(const quarn_protocol::WindowId& id);
// Appends that object to an array (the two windows of swap_windows).
void push_window_id_value(velmora::json::Array& array, const quarn_protocol::WindowId& id);

// Each puts one entry into a generic object, at its place in byte order; a
// float that is not finite is put as null.
void insert_dimension_entry(velmora::json::Object& object, std::string_view key, double value);  // "w" or "h"
void insert_workspace_entry(velmora::json::Object& object, std::optional<std::uint64_t> workspace);
void insert_window_id_entry(velmora::json::Object& object, std::optional<std::uint32_t> window_server_id);
// Fails, putting nothing, for a path that is not valid UTF-8.
velmora::Status insert_path_entry(velmora::json::Object& object, const std::filesystem::path& path);
void insert_layout_mode_entry(velmora::json::Object& object, quarn_protocol::LayoutMode mode);
// The one-entry object {<name>: <value>} of a single-value setting.
velmora::json::Value insert_f64_entry(std::string_view name, double value);

// The typed command, or the reader's error text.
velmora::Result<quarn_protocol::LayoutCommand> layout_command_from_value(const velmora::json::Value& v);
velmora::Result<quarn_protocol::ReactorCommand> reactor_command_from_value(const velmora::json::Value& v);
velmora::Result<quarn_protocol::ConfigCommand> config_command_from_value(const velmora::json::Value& v);

}  // namespace quarn_cli
