#pragma once
// quarn-cli's own readings of free-text arguments, made after the command
// line has been matched. Each trims Unicode white space first and gives the
// value or the message the command ends with; none prints anything.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/identifiers.hpp"
#include "quarn_protocol/request.hpp"

namespace quarn_cli {

inline constexpr std::string_view kInvalidWindowId =
    "Invalid window id '{}'; expected `{{\"pid\":123,\"idx\":456}}` or `WindowId {{ pid: 123, idx: 456 }}`";
inline constexpr std::string_view kInvalidEvent =
    "Invalid event '{}'; expected workspace_changed, windows_changed, window_title_changed, "
    "focused_window_changed, stacks_changed, layout_changed, selection_changed, binding_mode_changed, or *";
inline constexpr std::string_view kInvalidFocusDirection = "Invalid focus direction '{}'; must be left, right, up, or down";
inline constexpr std::string_view kEmptyWindowServerId = "window_server_id cannot be empty";
inline constexpr std::string_view kInvalidHexWindowServerId = "Invalid hexadecimal window server id: {}";
inline constexpr std::string_view kInvalidWindowServerId = "Invalid window server id: {}";
inline constexpr std::string_view kUnresolvedLayoutPath = "could not resolve layout path: {}";
inline constexpr std::string_view kInvalidDirectionString = "Invalid direction string: {}";

// A JSON object {pid, idx}, a JSON array [pid, idx], a JSON string holding
// the debug text, or the debug text itself.
std::expected<quarn_protocol::WindowId, std::string> parse_window_id(std::string_view text);
// One of the eight event names or "*", ASCII case ignored.
std::expected<quarn_protocol::EventKind, std::string> parse_event_kind(std::string_view text);
// left, right, up or down, ASCII case ignored.
std::expected<quarn_protocol::Direction, std::string> parse_focus_direction(std::string_view text);
// Exactly left, right, up or down: nothing trimmed, case counts.
std::expected<quarn_protocol::Direction, std::string> parse_exact_direction(std::string_view text);
// Decimal, or hexadecimal after "0x" (every leading repeat of it removed),
// each with an optional "+".
std::expected<std::uint32_t, std::string> parse_window_server_id(std::string_view text);

// The working directory, or the system's description of why there is none.
using WorkingDirectory = std::function<std::expected<std::string, std::string>()>;
std::expected<std::string, std::string> current_directory();
// An absolute path as it stands; any other appended to the working directory
// with one "/", nothing expanded or normalised.
std::expected<std::filesystem::path, std::string> resolve_layout_path(
    std::string_view text, const WorkingDirectory& cwd = current_directory);

}  // namespace quarn_cli
