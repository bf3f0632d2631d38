#pragma once
// Window-server windows that the window manager owns for its overlays, made
// on the main connection in a plain and a compositing flavour and released
// when dropped, and the rounded-rectangle window shape.
//
//   auto window = CgsWindow::new_compositor({x, y, 320, 200}, 12);
//   if (!window) log(window.error().debug_text());   // e.g. "Alpha(-1)"
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "platform/desktop_types.hpp"

namespace quarn_wm::sys::cgs_window {

// x, y, width, height.
using CGRect = velmora::platform::Rect;

// The status of a call that succeeded but returned nothing.
inline constexpr int32_t kNoResultStatus = 1000;

// The step of a window or surface constructor that failed, with the failing
// call's status.
struct CgsError {
  enum class Variant : uint8_t { Region, Window, Resolution, Alpha, Blur, Level, Shape, Surface, Tags, Release, Property };
  Variant variant = Variant::Region;
  int32_t status = 0;

  // The variant's name followed by the status in parentheses: "Alpha(-1)".
  std::string debug_text() const;
  bool operator==(const CgsError&) const = default;
};

// A region of the window server, released when dropped.
class Region {
 public:
  Region() = default;
  explicit Region(uint64_t handle) : handle_(handle) {}
  ~Region();
  Region(Region&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  Region& operator=(Region&& other) noexcept;
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  uint64_t handle() const { return handle_; }

 private:
  uint64_t handle_ = 0;
};

// The shape of a w × h window whose corners are rounded with radius r,
// approximated by horizontal strips half a unit high; a plain rectangle when
// the radius (clamped to 0 … half the smaller side) is 0.
std::expected<Region, CgsError> rounded_rect_region(double width, double height, double radius);

class CgsWindow {
 public:
  CgsWindow(uint32_t id, uint32_t cid, bool owned) : id_(id), cid_(cid), owned_(owned) {}
  ~CgsWindow();
  CgsWindow(CgsWindow&& other) noexcept;
  CgsWindow& operator=(CgsWindow&& other) noexcept;
  CgsWindow(const CgsWindow&) = delete;
  CgsWindow& operator=(const CgsWindow&) = delete;

  // A plain window covering the rectangle (at its origin, shaped to its
  // size), resolution 1.
  static std::expected<CgsWindow, CgsError> create(CGRect shape);
  // A compositing window at the frame's origin, shaped as a rounded
  // rectangle, resolution 2, not opaque, its content cleared once.
  static std::expected<CgsWindow, CgsError> new_compositor(CGRect frame, double corner_radius);

  uint32_t id() const { return id_; }
  uint32_t cid() const { return cid_; }
  bool owned() const { return owned_; }

 private:
  void release();
  uint32_t id_;
  uint32_t cid_;
  bool owned_;
};

}  // namespace quarn_wm::sys::cgs_window
