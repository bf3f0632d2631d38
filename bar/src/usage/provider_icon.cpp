#include "usage/provider_icon.hpp"

#include <cctype>
#include <map>

namespace velmora::bar::ProviderIcon {

std::string name(std::string_view provider) {
  if (provider == "codex") return "Codex";
  if (provider == "cursor") return "Cursor";
  if (provider == "zai") return "Z.ai";
  if (provider == "gemini") return "Gemini";
  if (provider == "antigravity") return "Antigravity";
  return std::string(provider);
}

std::shared_ptr<ui::Image> image(std::string_view provider) {
  static std::map<std::string, std::shared_ptr<ui::Image>, std::less<>> cache;
  if (auto it = cache.find(provider); it != cache.end()) return it->second;
  if (provider.empty()) return nullptr;
  std::string symbol = std::string(1, char(std::tolower((unsigned char)provider[0]))) + ".circle";
  if (!ui::Image::symbolExists(symbol)) return nullptr;
  auto img = ui::Image::symbol(symbol);
  if (!img) return nullptr;
  img->setTemplate(true);
  cache.emplace(std::string(provider), img);
  return img;
}

}  // namespace velmora::bar::ProviderIcon
