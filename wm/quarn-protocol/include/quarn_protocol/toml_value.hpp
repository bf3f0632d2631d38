#pragma once
// TOML values of the configuration file read through the vocabulary's readers.
// toml++ is heavy: only the configuration's readers include this.
#include <toml++/toml.h>

#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/codec.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace quarn_protocol {

// Buffers one TOML value as a plain value tree so that it can be tried against
// several shapes: strings, integers (signed 64-bit), floats, booleans, arrays
// and tables (inline, under a header or made by dotted keys) map directly;
// dates and times become strings holding their TOML text. TOML has no null.
velmora::json::Value buffer_toml(const toml::node& node);

template <class T>
velmora::Result<T> from_toml(const toml::node& node) {
  return from_value<T>(buffer_toml(node));
}

// A workspace's layout mode as the configuration file gives it: "bsp", or a
// one-entry table naming it with an empty table or array (`{ bsp = {} }`).
velmora::Result<LayoutMode> layout_mode_from_config_file(const toml::node& node);

}  // namespace quarn_protocol
