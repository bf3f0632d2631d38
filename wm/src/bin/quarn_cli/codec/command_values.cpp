#include "codec/command_values.hpp"

#include <cmath>

#include "quarn_protocol/client.hpp"
#include "quarn_protocol/generic_value.hpp"
#include "velmora/utf8.hpp"

namespace quarn_cli {

namespace {

using velmora::json::Object;
using velmora::json::Value;

constexpr std::string_view kPidKey = "pid";
constexpr std::string_view kIdxKey = "idx";
constexpr std::string_view kWorkspaceKey = "workspace";
constexpr std::string_view kWindowIdKey = "window_id";
constexpr std::string_view kPathKey = "path";
constexpr std::string_view kModeKey = "mode";

Value float_value(double d) { return std::isfinite(d) ? Value(d) : Value(); }

}  // namespace

Value window_id_value(const quarn_protocol::WindowId& id) {
  Object o;
  quarn_protocol::insert_entry(o, std::string(kPidKey), id.pid);
  quarn_protocol::insert_entry(o, std::string(kIdxKey), id.idx);
  return o;
}

void push_window_id_value(velmora::json::Array& array, const quarn_protocol::WindowId& id) {
  array.push_back(window_id_value(id));
}

void insert_dimension_entry(Object& object, std::string_view key, double value) {
  quarn_protocol::insert_entry(object, std::string(key), float_value(value));
}

void insert_workspace_entry(Object& object, std::optional<std::uint64_t> workspace) {
  quarn_protocol::insert_entry(object, std::string(kWorkspaceKey), workspace ? Value(*workspace) : Value());
}

void insert_window_id_entry(Object& object, std::optional<std::uint32_t> window_server_id) {
  quarn_protocol::insert_entry(object, std::string(kWindowIdKey),
                               window_server_id ? Value(*window_server_id) : Value());
}

velmora::Status insert_path_entry(Object& object, const std::filesystem::path& path) {
  if (!velmora::utf8::valid(path.native())) return velmora::fail(std::string(quarn_protocol::kPathNotUtf8));
  quarn_protocol::insert_entry(object, std::string(kPathKey), path.native());
  return {};
}

void insert_layout_mode_entry(Object& object, quarn_protocol::LayoutMode mode) {
  quarn_protocol::insert_entry(object, std::string(kModeKey), quarn_protocol::name_of(mode));
}

Value insert_f64_entry(std::string_view name, double value) {
  Object o;
  quarn_protocol::insert_entry(o, std::string(name), float_value(value));
  return o;
}

velmora::Result<quarn_protocol::LayoutCommand> layout_command_from_value(const Value& v) {
  return quarn_protocol::from_command_value<quarn_protocol::LayoutCommand>(v);
}

velmora::Result<quarn_protocol::ReactorCommand> reactor_command_from_value(const Value& v) {
  return quarn_protocol::from_command_value<quarn_protocol::ReactorCommand>(v);
}

velmora::Result<quarn_protocol::ConfigCommand> config_command_from_value(const Value& v) {
  return quarn_protocol::from_command_value<quarn_protocol::ConfigCommand>(v);
}

}  // namespace quarn_cli
