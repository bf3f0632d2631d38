#include "preview.hpp"

namespace velmora_ui::preview {

void populate_missing(const std::filesystem::path&, std::vector<WallPackage>&) {}

}  // namespace velmora_ui::preview
