#pragma once
// Still previews of video packages. The scan hands every list here before it
// answers; making the previews (with VelmoraPreview) is not part of this
// build yet, so the hook leaves the list as it is.
#include <filesystem>
#include <vector>

#include "wall_package.hpp"

namespace velmora_ui::preview {

void populate_missing(const std::filesystem::path& support_dir, std::vector<WallPackage>& packages);

}  // namespace velmora_ui::preview
