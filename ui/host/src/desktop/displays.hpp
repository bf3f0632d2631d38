#pragma once
// The active displays as the wallpaper screen shows them: identifier (the
// upper-case UUID, else the display number), rounded frame, Korean label,
// main display first, then left to right and top to bottom.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui::displays {

inline constexpr const char* kMainNameFormat = "메인 디스플레이 ({}×{})";
inline constexpr const char* kOtherNameFormat = "디스플레이 {} ({}×{})";
inline constexpr uint32_t kMaxDisplays = 32;

struct DisplayInfo {
  std::string id;
  std::string name;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool isMain = false;
  uint64_t index = 0;
  bool operator==(const DisplayInfo&) const = default;
};

constexpr auto describe(velmora::serde::of<DisplayInfo>) {
  using namespace velmora::serde;
  return record<DisplayInfo>("DisplayInfo", field("id", &DisplayInfo::id), field("name", &DisplayInfo::name),
                             field("x", &DisplayInfo::x), field("y", &DisplayInfo::y),
                             field("width", &DisplayInfo::width), field("height", &DisplayInfo::height),
                             field("isMain", &DisplayInfo::isMain), field("index", &DisplayInfo::index));
}

std::string display_identifier(velmora::platform::SimDesktop& desktop, uint32_t display);
// Never fails: a failing display query gives an empty list.
std::vector<DisplayInfo> enumerate(velmora::platform::SimDesktop& desktop);
std::vector<DisplayInfo> enumerate();  // the process's desktop

}  // namespace velmora_ui::displays
