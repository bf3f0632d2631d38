#include "sys/cgs_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"
#include "sys/skylight.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::sys::cgs_window {

namespace {

constexpr const char* kTarget = "quarn_wm::sys::cgs_window";
constexpr const char* kReleaseFailed = "failed to release CGS window";

constexpr std::array<const char*, 11> kVariantNames{"Region", "Window", "Resolution", "Alpha",   "Blur",    "Level",
                                                    "Shape",  "Surface", "Tags",     "Release", "Property"};

// Window type, options and tag words of the two flavours.
constexpr int kWindowType = 2;
constexpr uint64_t kPlainOptions = 0xD, kCompositorOptions = 0x4000D;
constexpr uint64_t kPlainTags = 0x202, kCompositorTags = 0x10202;
constexpr int kTagSize = 64;
constexpr double kPlainResolution = 1.0, kCompositorResolution = 2.0;
// Height of the strips that approximate a rounded corner.
constexpr double kStripHeight = 0.5;

velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }

CgsError err(CgsError::Variant v, int32_t status) { return {v, status}; }

// Releases a window made by a constructor whose later step failed.
void discard(uint32_t cid, uint32_t id) { CgsWindow released(id, cid, true); }

struct Made {
  uint32_t id = 0;
  int32_t status = 0;
};

Made new_window(uint32_t cid, const Region& shape, const Region& opaque, uint64_t options, uint64_t tags, float x,
                float y) {
  Made m;
  std::array<uint64_t, 1> tag_words{tags};
  m.status = desk().wsNewWindowWithOpaqueShapeAndContext(cid, kWindowType, shape.handle(), opaque.handle(), options,
                                                         tag_words, kTagSize, &m.id, x, y, 0);
  return m;
}

}  // namespace

std::string CgsError::debug_text() const {
  return fmt::format("{}({})", kVariantNames[static_cast<size_t>(variant)], status);
}

Region::~Region() {
  if (handle_) desk().cgsReleaseRegion(handle_);
}

Region& Region::operator=(Region&& other) noexcept {
  if (this != &other) {
    if (handle_) desk().cgsReleaseRegion(handle_);
    handle_ = std::exchange(other.handle_, 0);
  }
  return *this;
}

std::expected<Region, CgsError> rounded_rect_region(double w, double h, double r) {
  r = std::max(r, 0.0);
  r = std::min(r, std::max(w, 0.0) / 2);
  r = std::min(r, std::max(h, 0.0) / 2);
  uint64_t handle = 0;
  if (r == 0) {
    int32_t status = desk().cgsNewRegionWithRect({0, 0, w, h}, &handle);
    if (status != 0) return std::unexpected(err(CgsError::Variant::Region, status));
    if (!handle) return std::unexpected(err(CgsError::Variant::Region, kNoResultStatus));
    return Region(handle);
  }
  std::vector<CGRect> rects;
  rects.reserve(2 * static_cast<size_t>(std::ceil(2 * r)) + 1);
  if (double m = std::max(h - 2 * r, 0.0); m > 0) rects.push_back({0, r, w, m});
  for (double y = 0; y < r;) {
    double step = std::min(r - y, kStripHeight);
    double d = r - (y + step / 2);  // from the corner circle's centre line to the strip's middle
    double inset = r - std::sqrt(std::max(r * r - d * d, 0.0));
    double strip = std::max(w - 2 * inset, 0.0);
    rects.push_back({inset, y, strip, step});
    rects.push_back({inset, h - y - step, strip, step});
    y += step;
  }
  int32_t status = desk().cgsNewRegionWithRectList(rects, &handle);
  if (status != 0) return std::unexpected(err(CgsError::Variant::Region, status));
  if (!handle) return std::unexpected(err(CgsError::Variant::Region, kNoResultStatus));
  return Region(handle);
}

std::expected<CgsWindow, CgsError> CgsWindow::create(CGRect shape_rect) {
  uint32_t cid = skylight::main_connection_id();
  uint64_t handle = 0;
  // The window sits at the rectangle's origin with a shape of its size, so
  // it covers the rectangle and draws from its own top-left corner.
  int32_t status = desk().cgsNewRegionWithRect({0, 0, shape_rect.width, shape_rect.height}, &handle);
  Region shape(handle);
  if (status != 0) return std::unexpected(err(CgsError::Variant::Region, status));
  Region opaque(desk().cgRegionCreateEmptyRegion());
  Made m = new_window(cid, shape, opaque, kPlainOptions, kPlainTags, static_cast<float>(shape_rect.x),
                      static_cast<float>(shape_rect.y));
  if (m.status != 0) return std::unexpected(err(CgsError::Variant::Window, m.status));
  if (int32_t s = desk().wsSetWindowResolution(cid, m.id, kPlainResolution); s != 0) {
    discard(cid, m.id);
    return std::unexpected(err(CgsError::Variant::Resolution, s));
  }
  return CgsWindow(m.id, cid, true);
}

std::expected<CgsWindow, CgsError> CgsWindow::new_compositor(CGRect frame, double corner_radius) {
  uint32_t cid = skylight::main_connection_id();
  auto shape = rounded_rect_region(frame.width, frame.height, corner_radius);
  if (!shape) return std::unexpected(shape.error());
  Region opaque(desk().cgRegionCreateEmptyRegion());
  Made m = new_window(cid, *shape, opaque, kCompositorOptions, kCompositorTags, static_cast<float>(frame.x),
                      static_cast<float>(frame.y));
  if (m.status != 0) return std::unexpected(err(CgsError::Variant::Window, m.status));
  auto fail = [&](CgsError::Variant v, int32_t s) {
    discard(cid, m.id);
    return std::unexpected(err(v, s));
  };
  if (int32_t s = desk().wsSetWindowResolution(cid, m.id, kCompositorResolution); s != 0)
    return fail(CgsError::Variant::Resolution, s);
  if (int32_t s = desk().wsSetWindowOpacity(cid, m.id, false); s != 0) return fail(CgsError::Variant::Alpha, s);
  uint64_t context = desk().wsWindowContextCreate(cid, m.id);
  if (!context) return fail(CgsError::Variant::Surface, kNoResultStatus);
  desk().cgContextClearRect(context, {0, 0, frame.width, frame.height});
  desk().cgContextFlush(context);
  desk().cgContextRelease(context);
  desk().wsFlushWindowContentRegion(cid, m.id, 0);
  return CgsWindow(m.id, cid, true);
}

CgsWindow::~CgsWindow() { release(); }

CgsWindow::CgsWindow(CgsWindow&& other) noexcept
    : id_(other.id_), cid_(other.cid_), owned_(std::exchange(other.owned_, false)) {}

CgsWindow& CgsWindow::operator=(CgsWindow&& other) noexcept {
  if (this != &other) {
    release();
    id_ = other.id_;
    cid_ = other.cid_;
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

void CgsWindow::release() {
  if (!owned_) return;
  owned_ = false;
  if (int32_t status = desk().wsReleaseWindow(cid_, id_); status != 0)
    velmora::log::warn(kTarget, kReleaseFailed, {{"error", std::to_string(status)}, {"id", std::to_string(id_)}});
}

}  // namespace quarn_wm::sys::cgs_window
