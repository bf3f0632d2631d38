#include "scene_host_launch.hpp"

#include "velmora/json.hpp"

namespace velmora::scenehost {

namespace {
constexpr std::string_view kRuntimeEquals = "--runtime=";
}

SceneRuntimeKind parseRuntimeKind(std::optional<std::string_view> text) {
  return text && *text == "stub" ? SceneRuntimeKind::stub : SceneRuntimeKind::unity;
}

const char* description(SceneRuntimeKind kind) { return kind == SceneRuntimeKind::stub ? "stub" : "unity"; }

std::optional<SceneHostLaunch> SceneHostLaunch::parse(const std::vector<std::string>& args) {
  std::optional<std::string> root;
  SceneHostLaunch launch;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.starts_with(kRuntimeEquals)) {
      launch.runtime = parseRuntimeKind(std::string_view(arg).substr(kRuntimeEquals.size()));
    } else if (arg == "--runtime") {
      // Only a known kind is taken with it; anything else is read in its own turn.
      if (i + 1 < args.size() && (args[i + 1] == "stub" || args[i + 1] == "unity"))
        launch.runtime = parseRuntimeKind(args[++i]);
    } else if (arg == "--interactive") {
      launch.interactive = true;
    } else if (arg.starts_with("--")) {
      // Unknown options are ignored.
    } else if (!root) {
      root = arg;
    }
  }
  if (!root || root->empty()) return std::nullopt;
  launch.packageRoot = std::move(*root);
  return launch;
}

std::optional<SceneHostCommand> SceneHostCommand::parse(std::string_view line) {
  auto value = json::parse(line, {.duplicates = json::DuplicateKeys::kLastWins});
  if (!value || !value->is_object()) return std::nullopt;
  const json::Value* paused = value->find("paused");
  const json::Value* interactive = value->find("interactive");
  if (!paused || !paused->is_bool() || !interactive || !interactive->is_bool()) return std::nullopt;
  return SceneHostCommand{paused->as_bool(), interactive->as_bool()};
}

std::string ignoredLineText(std::string_view line) {
  std::string out(kIgnoredPrefix);
  out += line.empty() ? kEmptyLine : line;
  return out;
}

}  // namespace velmora::scenehost
