#include "desktop/displays.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "velmora/utf8.hpp"

namespace velmora_ui::displays {

namespace {

// Halves away from zero, kept within the target type.
template <class T>
T rounded(double v) {
  double r = std::round(v);
  if (!(r >= double(std::numeric_limits<T>::min()))) return std::numeric_limits<T>::min();
  if (r >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return T(r);
}

}  // namespace

std::string display_identifier(velmora::platform::SimDesktop& desktop, uint32_t display) {
  auto uuid = desktop.cgDisplayUuid(display);
  // The text must fit the 128-byte buffer with its terminating NUL.
  if (!uuid || uuid->empty() || uuid->size() >= 128 || !velmora::utf8::valid(*uuid)) return std::to_string(display);
  std::string id = *uuid;
  for (char& c : id)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return id;
}

std::vector<DisplayInfo> enumerate(velmora::platform::SimDesktop& desktop) {
  std::vector<uint32_t> ids;
  if (desktop.cgGetActiveDisplayList(std::numeric_limits<uint32_t>::max(), &ids) != 0 || ids.empty()) return {};
  const uint32_t count = std::min<uint32_t>(uint32_t(ids.size()), kMaxDisplays);
  ids.clear();
  if (desktop.cgGetActiveDisplayList(count, &ids) != 0) return {};
  if (ids.size() > count) ids.resize(count);

  std::vector<DisplayInfo> list;
  for (uint32_t id : ids) {
    auto b = desktop.cgDisplayBounds(id);
    DisplayInfo d;
    d.x = rounded<int32_t>(b.x);
    d.y = rounded<int32_t>(b.y);
    d.width = rounded<uint32_t>(std::max(0.0, b.width));
    d.height = rounded<uint32_t>(std::max(0.0, b.height));
    d.isMain = desktop.cgDisplayIsMain(id);
    d.id = display_identifier(desktop, id);
    d.index = list.size();
    list.push_back(std::move(d));
  }
  std::stable_sort(list.begin(), list.end(), [](const DisplayInfo& a, const DisplayInfo& b) {
    if (a.isMain != b.isMain) return a.isMain;
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
  });
  uint64_t k = 2;
  for (size_t i = 0; i < list.size(); ++i) {
    auto& d = list[i];
    d.index = i;
    d.name = d.isMain ? fmt::format(kMainNameFormat, d.width, d.height)
                      : fmt::format(kOtherNameFormat, k++, d.width, d.height);
  }
  return list;
}

std::vector<DisplayInfo> enumerate() { return enumerate(velmora::platform::SimDesktop::shared()); }

}  // namespace velmora_ui::displays
