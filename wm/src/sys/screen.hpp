#pragma once
// The window manager's view of the displays: one snapshot of all active
// displays in a fixed order, with usable frames, UUIDs and current spaces, and
// the small window-server operations around displays, spaces and the menu bar.
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop_types.hpp"

namespace quarn_wm::sys::screen {

using velmora::platform::Rect;
using ScreenId = uint32_t;

// A window-server space; 0 is never a space.
struct SpaceId {
  uint64_t value = 0;
  bool operator==(const SpaceId&) const = default;
  auto operator<=>(const SpaceId&) const = default;
  std::string debug_text() const;  // "SpaceId(<n>)"
};

struct CGScreenInfo {
  ScreenId cg_id = 0;
  Rect bounds;
  bool operator==(const CGScreenInfo&) const = default;
  std::string debug_text() const;
};

struct NSScreenInfo {
  Rect frame;          // AppKit coordinates
  Rect visible_frame;  // AppKit coordinates
  ScreenId cg_id = 0;
  std::string name;
  std::string debug_text() const;
};

struct ScreenInfo {
  ScreenId id = 0;
  Rect frame;  // usable frame: bounds less menu bar and Dock
  std::string display_uuid;
  std::optional<std::string> name;
  std::optional<SpaceId> space;
  bool operator==(const ScreenInfo&) const = default;
  std::string debug_text() const;
};

struct CoordinateConverter {
  double screen_height = std::numeric_limits<double>::quiet_NaN();
  std::string debug_text() const;
};

// The flag word of a display reconfiguration.
class DisplayReconfigFlags {
 public:
  static constexpr uint32_t BEGIN_CONFIGURATION = 0x1, MOVED = 0x2, SET_MAIN = 0x4, SET_MODE = 0x8, ADD = 0x10,
                            REMOVE = 0x20, ENABLED = 0x100, DISABLED = 0x200, MIRROR = 0x400, UNMIRROR = 0x800,
                            DESKTOP_SHAPE_CHANGED = 0x1000;
  static constexpr uint32_t kAll = 0x1f3f;
  // As taken from the reconfiguration callback: unnamed bits are dropped.
  static DisplayReconfigFlags from_callback(uint32_t raw) { return DisplayReconfigFlags(raw & kAll); }
  static DisplayReconfigFlags from_bits_retain(uint32_t raw) { return DisplayReconfigFlags(raw); }
  uint32_t bits() const { return bits_; }
  bool contains(uint32_t flag) const { return (bits_ & flag) == flag; }
  // The set flags in table order joined by " | ", then unnamed bits as 0x<hex>.
  std::string to_string() const;

 private:
  explicit DisplayReconfigFlags(uint32_t b) : bits_(b) {}
  uint32_t bits_;
};

// What the snapshot reads of the system, so it can run on synthetic lists.
class System {
 public:
  virtual ~System() = default;
  virtual std::expected<std::vector<CGScreenInfo>, int32_t> cg_screens() = 0;
  virtual std::vector<NSScreenInfo> ns_screens() = 0;
  virtual std::string display_uuid(const CGScreenInfo& screen) = 0;  // possibly empty
  virtual double notch_height(ScreenId id) = 0;
};

// The production system over the desktop's display, AppKit and window-server calls.
class Actual : public System {
 public:
  std::expected<std::vector<CGScreenInfo>, int32_t> cg_screens() override;
  std::vector<NSScreenInfo> ns_screens() override;
  std::string display_uuid(const CGScreenInfo& screen) override;
  double notch_height(ScreenId id) override;
};

class ScreenCache {
 public:
  explicit ScreenCache(std::unique_ptr<System> system = std::make_unique<Actual>());

  std::optional<std::pair<std::vector<ScreenInfo>, CoordinateConverter>> refresh_snapshot();

  System& system() { return *system_; }

  // Owned by the caller: bumped when the display configuration may have changed.
  uint64_t generation = 0;
  // Set while the system sleeps: the last snapshot is returned unchanged.
  bool frozen = false;

 private:
  std::unique_ptr<System> system_;
  std::vector<std::string> uuids_;
  std::optional<std::vector<ScreenInfo>> screens_;
  CoordinateConverter converter_;
  uint64_t refreshed_generation_ = 0;
};

std::optional<SpaceId> get_active_space_number();
std::optional<std::string> active_menu_bar_display_uuid();
bool set_active_menu_bar_display_uuid(const std::string& display_uuid);
std::map<std::string, std::vector<SpaceId>> managed_display_space_ids();
Rect constrain_display_bounds(ScreenId display, Rect bounds, double hidden_menu_bar_inset);

// Debug text of a rectangle as the logs print it.
std::string rect_debug_text(const Rect& r);
template <class T>
std::string list_debug_text(const std::vector<T>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i].debug_text();
  return out + "]";
}

}  // namespace quarn_wm::sys::screen
