#pragma once
// Each usage provider's bar icon and display name. Icons are loaded once
// and kept for the life of the process (main thread only).
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/image.hpp"

namespace velmora::bar::ProviderIcon {

// "Codex", "Cursor", "Z.ai", "Gemini", "Antigravity"; any other id as it is.
std::string name(std::string_view provider);
// The provider's icon as a template image: its artwork when found, else the
// symbol "<first letter>.circle"; none when neither exists (nothing cached).
std::shared_ptr<ui::Image> image(std::string_view provider);

}  // namespace velmora::bar::ProviderIcon
