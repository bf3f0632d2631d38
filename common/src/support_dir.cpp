#include "velmora/support_dir.hpp"

#include <cstdlib>

namespace velmora {

Result<std::filesystem::path> app_root() {
  if (const char* dir = std::getenv("VELMORA_SUPPORT_DIR")) return std::filesystem::path(dir);
  if (const char* home = std::getenv("HOME"))
    return std::filesystem::path(home) / "Library/Application Support/Velmora";
  return fail(kNoHomeText);
}

}  // namespace velmora
