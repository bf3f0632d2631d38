#pragma once
// The grammar of `quarn-cli execute`: its fourteen subcommands, their groups
// and arguments, with the ids that the command mapping reads back.
#include <string_view>

#include "command_line.hpp"

namespace quarn_cli::execute_ids {

inline constexpr std::string_view kDirection = "direction";
inline constexpr std::string_view kWindowId = "window_id";
inline constexpr std::string_view kWindowServerId = "window_server_id";
inline constexpr std::string_view kOrientation = "orientation";
inline constexpr std::string_view kAmount = "amount";
inline constexpr std::string_view kSkipEmpty = "skip_empty";
inline constexpr std::string_view kWorkspaceId = "workspace_id";
inline constexpr std::string_view kFollow = "follow";
inline constexpr std::string_view kMode = "mode";
inline constexpr std::string_view kDelta = "delta";
inline constexpr std::string_view kA = "a";
inline constexpr std::string_view kB = "b";
inline constexpr std::string_view kValue = "value";
inline constexpr std::string_view kTop = "top";
inline constexpr std::string_view kLeft = "left";
inline constexpr std::string_view kBottom = "bottom";
inline constexpr std::string_view kRight = "right";
inline constexpr std::string_view kHorizontal = "horizontal";
inline constexpr std::string_view kVertical = "vertical";
inline constexpr std::string_view kNames = "names";
inline constexpr std::string_view kKey = "key";
inline constexpr std::string_view kIndex = "index";
inline constexpr std::string_view kUuid = "uuid";
inline constexpr std::string_view kWrapAround = "wrap_around";
inline constexpr std::string_view kPath = "path";
inline constexpr std::string_view kMaster = "master";
inline constexpr std::string_view kScope = "scope";

}  // namespace quarn_cli::execute_ids

namespace quarn_cli {

// `execute` with everything below it.
Command execute_command_tree();

}  // namespace quarn_cli
