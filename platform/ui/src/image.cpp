#include "platform/ui/image.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/image_decode.hpp"

namespace velmora::ui {

namespace {

// The system symbols the suite names; each draws as a simple pictogram.
// The letter symbols "a.circle" to "z.circle" are added after the list and
// the whole is kept sorted for lookup.
const std::vector<std::string> kSymbols = [] {
  std::vector<std::string> names = {
    "app",
    "arrow.down",
    "arrow.down.right.and.arrow.up.left",
    "arrow.up",
    "backward.end.fill",
    "backward.fill",
    "battery.0",
    "battery.100",
    "battery.100.bolt",
    "battery.25",
    "battery.50",
    "battery.75",
    "bolt.fill",
    "calendar",
    "camera",
    "checkmark",
    "circle",
    "circle.fill",
    "clock",
    "cpu",
    "display",
    "display.2",
    "doc.on.doc",
    "folder",
    "forward.end.fill",
    "forward.fill",
    "gauge",  // the CPU card's load-average row
    "gearshape",
    "gearshape.fill",
    "keyboard",  // the keyboard remapper's menu-bar item
    "lock.fill",
    "memorychip",
    "minus",
    "music.note",
    "network",
    "pause.fill",
    "person.fill",
    "play.fill",
    "plus",
    "questionmark.circle",
    "rectangle.stack",
    "sparkles",
    "speaker.fill",
    "speaker.slash",
    "speaker.wave.1",
    "speaker.wave.2",
    "speaker.wave.3",
    "square.grid.2x2",
    "stop.fill",
    "tag",
    "timer",
    "trash",
    "wifi",
    "xmark",
  };
  for (char c = 'a'; c <= 'z'; ++c) names.push_back(std::string(1, c) + ".circle");
  std::sort(names.begin(), names.end());
  return names;
}();

}  // namespace

std::shared_ptr<Image> Image::bitmap(int width, int height, std::vector<uint8_t> rgba) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) return nullptr;
  auto img = std::make_shared<Image>();
  img->width_ = width, img->height_ = height;
  img->rgba_ = std::move(rgba);
  return img;
}

std::shared_ptr<Image> Image::fromData(std::span<const uint8_t> bytes) {
  auto decoded = platform::decodeImage(bytes);
  if (!decoded) return nullptr;
  return bitmap(decoded->width, decoded->height, std::move(decoded->rgba));
}

bool Image::symbolExists(std::string_view name) {
  return std::binary_search(kSymbols.begin(), kSymbols.end(), name,
                            [](const auto& a, const auto& b) { return std::string_view(a) < std::string_view(b); });
}

const std::vector<std::string>& Image::symbolNames() { return kSymbols; }

namespace {
// A name the catalogue lacks gives no image; it is said once per name, so a
// view that asks for it on every refresh does not flood the log.
void warnUnknownSymbol(std::string_view name) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> told;
  {
    std::lock_guard lock(mutex);
    if (!told.emplace(name).second) return;
  }
  std::fprintf(stderr, "WARN SYMBOL unknown symbol name \"%.*s\": no image\n", int(name.size()), name.data());
}
}  // namespace

std::shared_ptr<Image> Image::symbol(std::string_view name, std::optional<SymbolConfiguration> configuration) {
  if (!symbolExists(name)) {
    warnUnknownSymbol(name);
    return nullptr;
  }
  auto img = std::make_shared<Image>();
  img->symbolName_ = std::string(name);
  img->configuration_ = configuration;
  return img;
}

std::shared_ptr<Image> Image::withSymbolConfiguration(SymbolConfiguration configuration) const {
  auto img = std::make_shared<Image>(*this);
  img->configuration_ = configuration;
  return img;
}

Size Image::size() const {
  if (isSymbol()) {
    double side = configuration_ ? configuration_->pointSize : 13;
    return {side, side};
  }
  return {static_cast<double>(width_), static_cast<double>(height_)};
}

}  // namespace velmora::ui
