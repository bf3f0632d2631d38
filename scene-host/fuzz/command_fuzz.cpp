// Standard-input lines of the scene host: any bytes give a command or none,
// and a command always holds exactly the two booleans of the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scene_host_launch.hpp"
#include "velmora/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto command = velmora::scenehost::SceneHostCommand::parse(line);
  if (command) {
    auto value = velmora::json::parse(line, {.duplicates = velmora::json::DuplicateKeys::kLastWins});
    if (!value || !value->is_object()) std::abort();
    const auto* paused = value->find("paused");
    const auto* interactive = value->find("interactive");
    if (!paused || !interactive || paused->as_bool() != command->paused ||
        interactive->as_bool() != command->interactive)
      std::abort();
  }
  (void)velmora::scenehost::ignoredLineText(line);
  return 0;
}
