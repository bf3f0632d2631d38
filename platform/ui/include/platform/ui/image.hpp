#pragma once
// Images: bitmaps (decoded from PNG or JPEG bytes, or made in memory) and the
// system's named symbols, which draw as simple pictograms in a tint.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry.hpp"
#include "platform/ui/text.hpp"

namespace velmora::ui {

struct SymbolConfiguration {
  double pointSize = 13;
  double weight = weight::regular;
  bool operator==(const SymbolConfiguration&) const = default;
};

class Image {
 public:
  // A bitmap of straight (not premultiplied) RGBA bytes, row after row.
  static std::shared_ptr<Image> bitmap(int width, int height, std::vector<uint8_t> rgba);
  // PNG or JPEG bytes; none when they do not decode.
  static std::shared_ptr<Image> fromData(std::span<const uint8_t> bytes);
  // A system symbol by name; none when the catalogue has no such symbol.
  static std::shared_ptr<Image> symbol(std::string_view name,
                                       std::optional<SymbolConfiguration> configuration = std::nullopt);
  static bool symbolExists(std::string_view name);
  // The names the catalogue knows.
  static const std::vector<std::string>& symbolNames();

  // Size in points: pixels for a bitmap, the configured square for a symbol.
  Size size() const;
  bool isSymbol() const { return !symbolName_.empty(); }
  const std::string& symbolName() const { return symbolName_; }
  const std::optional<SymbolConfiguration>& symbolConfiguration() const { return configuration_; }
  std::shared_ptr<Image> withSymbolConfiguration(SymbolConfiguration configuration) const;
  // Template images (every symbol) take the tint of whoever draws them.
  bool isTemplate() const { return isSymbol() || template_; }
  void setTemplate(bool on) { template_ = on; }
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  const std::vector<uint8_t>& rgba() const { return rgba_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> rgba_;
  std::string symbolName_;
  std::optional<SymbolConfiguration> configuration_;
  bool template_ = false;
};

}  // namespace velmora::ui
