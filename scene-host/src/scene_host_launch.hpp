#pragma once
// The host's contract with the engine that starts it: the command line, the
// state lines it reads on standard input, and the texts it answers them with.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::scenehost {

enum class SceneRuntimeKind { stub, unity };

// Exactly "stub" gives the stub; any other text, or none, the Unity build.
SceneRuntimeKind parseRuntimeKind(std::optional<std::string_view> text);
const char* description(SceneRuntimeKind kind);

struct SceneHostLaunch {
  std::string packageRoot;  // as passed, not normalised
  SceneRuntimeKind runtime = SceneRuntimeKind::unity;
  bool interactive = false;

  // The arguments without the program path; none when the line is unusable.
  static std::optional<SceneHostLaunch> parse(const std::vector<std::string>& args);
  bool operator==(const SceneHostLaunch&) const = default;
};

struct SceneHostCommand {
  bool paused = false;
  bool interactive = false;

  // One input line without its newline: an object holding both booleans.
  static std::optional<SceneHostCommand> parse(std::string_view line);
  bool operator==(const SceneHostCommand&) const = default;
};

inline constexpr std::string_view kUsageLine = "SCENEHOST usage: velmora-scene-host <wallpkg 루트> [--runtime stub|unity]";
inline constexpr std::string_view kIgnoredPrefix = "SCENEHOST command 무시 line=";
inline constexpr std::string_view kEmptyLine = "<빈 줄>";

// Exit codes of the program.
inline constexpr int kExitOrderly = 0, kExitStartFailure = 1, kExitUsage = 2;

// The line logged for an input line that gives no command.
std::string ignoredLineText(std::string_view line);

}  // namespace velmora::scenehost
