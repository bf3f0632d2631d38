#pragma once
// Each usage provider's bar icon and display name. An icon is the
// provider's SVG artwork from the bar bundle's ProviderIcons resources (in
// the self-test also bar/Assets under the working folder), else the symbol
// "<first letter>.circle"; it is marked as a template so the item's tint
// colours it. Icons are loaded once and kept for the life of the process
// (main thread only).
//
//   item->setImage(ProviderIcon::image("zai"), tint);
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/image.hpp"

namespace velmora::bar::ProviderIcon {

// "Codex", "Cursor", "Z.ai", "Gemini", "Antigravity"; any other id as it is.
std::string name(std::string_view provider);
// The cached icon; none when neither artwork nor symbol exists (nothing cached then).
std::shared_ptr<ui::Image> image(std::string_view provider);

// Where the artwork is looked for.
struct Sources {
  std::optional<std::filesystem::path> resources;  // the bundle's Contents/Resources
  bool selftest = false;                           // "--selftest" among the arguments
  std::filesystem::path workingDir;
};
// This process's: the bundle above the executable, its arguments, its working folder.
Sources processSources();
// The artwork file for the provider: <resources>/ProviderIcons/<id>.svg, else
// under self-test <working folder>/bar/Assets/<id>.svg; none for an id that is
// not a plain name (letters, digits, '-' and '_').
std::optional<std::filesystem::path> artworkFile(std::string_view provider, const Sources& sources);
// An SVG file drawn into a bitmap of `pixels` square; none when it cannot be read or drawn.
std::shared_ptr<ui::Image> loadSVG(const std::filesystem::path& file, int pixels = 32);
// The icon without the cache: the artwork, else the letter symbol, marked as a template.
std::shared_ptr<ui::Image> load(std::string_view provider, const Sources& sources);

}  // namespace velmora::bar::ProviderIcon
