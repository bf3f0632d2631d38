#include "sys/screen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/desktop.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::sys::screen {

namespace {

constexpr std::string_view kTarget = "quarn_wm::sys::screen";

velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }
uint32_t connection() { return desk().wsMainConnectionId(); }

// Debug text of a float as the logs print it: always with a fraction.
std::string num(double v) {
  std::string s = fmt::format("{}", v);
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// IEEE total order of doubles as a signed integer key.
int64_t total_order_key(double v) {
  int64_t bits = std::bit_cast<int64_t>(v);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

}  // namespace

std::string rect_debug_text(const Rect& r) {
  return fmt::format("CGRect {{ origin: CGPoint {{ x: {}, y: {} }}, size: CGSize {{ width: {}, height: {} }} }}",
                     num(r.x), num(r.y), num(r.width), num(r.height));
}

std::string SpaceId::debug_text() const { return fmt::format("SpaceId({})", value); }

std::string CGScreenInfo::debug_text() const {
  return fmt::format("CGScreenInfo {{ cg_id: {}, bounds: {} }}", cg_id, rect_debug_text(bounds));
}

std::string NSScreenInfo::debug_text() const {
  return fmt::format("NSScreenInfo {{ frame: {}, visible_frame: {}, cg_id: {}, name: \"{}\" }}",
                     rect_debug_text(frame), rect_debug_text(visible_frame), cg_id, name);
}

std::string ScreenInfo::debug_text() const {
  return fmt::format("ScreenInfo {{ id: {}, frame: {}, display_uuid: \"{}\", name: {}, space: {} }}", id,
                     rect_debug_text(frame), display_uuid, name ? fmt::format("Some(\"{}\")", *name) : "None",
                     space ? fmt::format("Some({})", space->debug_text()) : "None");
}

std::string CoordinateConverter::debug_text() const {
  return fmt::format("CoordinateConverter {{ screen_height: {} }}", std::isnan(screen_height) ? "NaN" : num(screen_height));
}

std::string DisplayReconfigFlags::to_string() const {
  static constexpr std::pair<uint32_t, const char*> kNames[] = {
      {BEGIN_CONFIGURATION, "BEGIN_CONFIGURATION"}, {MOVED, "MOVED"}, {SET_MAIN, "SET_MAIN"},
      {SET_MODE, "SET_MODE"}, {ADD, "ADD"}, {REMOVE, "REMOVE"}, {ENABLED, "ENABLED"}, {DISABLED, "DISABLED"},
      {MIRROR, "MIRROR"}, {UNMIRROR, "UNMIRROR"}, {DESKTOP_SHAPE_CHANGED, "DESKTOP_SHAPE_CHANGED"}};
  std::string out;
  for (auto [bit, name] : kNames)
    if (bits_ & bit) out += (out.empty() ? "" : " | ") + std::string(name);
  if (uint32_t rest = bits_ & ~kAll) out += (out.empty() ? "" : " | ") + fmt::format("0x{:x}", rest);
  return out;
}

// ---- Actual ------------------------------------------------------------------

std::expected<std::vector<CGScreenInfo>, int32_t> Actual::cg_screens() {
  std::vector<uint32_t> ids;
  if (int32_t err = desk().cgGetActiveDisplayList(64, &ids)) return std::unexpected(err);
  std::vector<CGScreenInfo> out;
  for (uint32_t id : ids) out.push_back({id, desk().cgDisplayBounds(id)});
  return out;
}

std::vector<NSScreenInfo> Actual::ns_screens() {
  std::vector<NSScreenInfo> out;
  for (const auto& s : desk().nsScreens()) {
    if (!s.number) {
      velmora::log::warn(kTarget, fmt::format("Could not get NSScreenNumber for screen with name {}: {}", s.name, "None"));
      continue;
    }
    out.push_back({s.frame, s.visibleFrame, *s.number, s.name});
  }
  return out;
}

std::string Actual::display_uuid(const CGScreenInfo& screen) {
  if (auto uuid = desk().cgDisplayUuid(screen.cg_id)) return *uuid;
  velmora::log::warn(kTarget, fmt::format("CGDisplayCreateUUIDFromDisplayID returned null for display {}", screen.cg_id));
  if (auto best = desk().wsCopyBestManagedDisplayForRect(connection(), screen.bounds)) return *best;
  velmora::log::warn(kTarget, fmt::format("CGSCopyBestManagedDisplayForRect returned null for display {}", screen.cg_id));
  return "";
}

double Actual::notch_height(ScreenId id) {
  if (!desk().cgDisplayIsBuiltin(id)) return 0;
  for (const auto& s : desk().nsScreens())
    if (s.number && *s.number == id) return s.safeAreaTop;
  return 0;
}

// ---- ScreenCache -------------------------------------------------------------

ScreenCache::ScreenCache(std::unique_ptr<System> system) : system_(std::move(system)) {}

std::optional<std::pair<std::vector<ScreenInfo>, CoordinateConverter>> ScreenCache::refresh_snapshot() {
  if (frozen) {
    if (!screens_) return std::nullopt;
    return std::pair(*screens_, converter_);
  }
  if (generation == refreshed_generation_ && screens_) {
    std::vector<ScreenInfo> copy = *screens_;
    for (size_t i = 0; i < uuids_.size() && i < copy.size(); ++i) {
      uint64_t space = desk().wsManagedDisplayGetCurrentSpace(connection(), uuids_[i]);
      copy[i].space = space ? std::optional(SpaceId{space}) : std::nullopt;
    }
    return std::pair(std::move(copy), converter_);
  }
  auto ns = system_->ns_screens();
  velmora::log::debug(kTarget, fmt::format("ns_screens={}", list_debug_text(ns)));
  auto cg = system_->cg_screens();
  if (!cg) return std::nullopt;
  velmora::log::debug(kTarget, fmt::format("cg_screens={}", list_debug_text(*cg)));
  std::vector<CGScreenInfo> list = std::move(*cg);
  if (list.empty()) {
    uuids_.clear();
    screens_ = std::vector<ScreenInfo>{};
    converter_ = CoordinateConverter{};
    refreshed_generation_ = generation;
    return std::pair(std::vector<ScreenInfo>{}, converter_);
  }
  std::stable_sort(list.begin(), list.end(), [](const CGScreenInfo& a, const CGScreenInfo& b) {
    int64_t ax = total_order_key(a.bounds.x), bx = total_order_key(b.bounds.x);
    if (ax != bx) return ax < bx;
    return total_order_key(a.bounds.y) < total_order_key(b.bounds.y);
  });
  ScreenId main = desk().cgMainDisplayId();
  auto it = std::find_if(list.begin(), list.end(), [&](const CGScreenInfo& s) { return s.cg_id == main; });
  if (it == list.end())
    velmora::log::warn(kTarget, fmt::format("Could not find main screen. cg_screens={}", list_debug_text(list)));
  else
    std::iter_swap(list.begin(), it);

  std::vector<std::string> uuids;
  for (const auto& s : list) uuids.push_back(system_->display_uuid(s));
  CoordinateConverter converter{-std::numeric_limits<double>::infinity()};
  for (const auto& s : list) converter.screen_height = std::max(converter.screen_height, s.bounds.y + s.bounds.height);

  std::vector<ScreenInfo> screens;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& s = list[i];
    ScreenInfo info;
    info.id = s.cg_id;
    info.frame = constrain_display_bounds(s.cg_id, s.bounds, system_->notch_height(s.cg_id));
    if (!uuids[i].empty()) {
      info.display_uuid = uuids[i];
    } else {
      velmora::log::warn(kTarget, fmt::format("Missing cached UUID for {}; using fallback", s.cg_id));
      info.display_uuid = fmt::format("cgdisplay-{}", s.cg_id);
    }
    for (const auto& n : ns)
      if (n.cg_id == s.cg_id) {
        info.name = n.name;
        break;
      }
    screens.push_back(std::move(info));
  }
  std::vector<std::optional<SpaceId>> spaces;
  for (const auto& u : uuids) {
    uint64_t space = u.empty() ? 0 : desk().wsManagedDisplayGetCurrentSpace(connection(), u);
    spaces.push_back(space ? std::optional(SpaceId{space}) : std::nullopt);
  }
  uuids_ = std::move(uuids);
  refreshed_generation_ = generation;
  for (size_t i = 0; i < screens.size(); ++i) screens[i].space = spaces[i];
  screens_ = screens;
  converter_ = converter;
  return std::pair(std::move(screens), converter);
}

// ---- free operations ---------------------------------------------------------

std::optional<std::string> active_menu_bar_display_uuid() {
  return desk().wsCopyActiveMenuBarDisplayIdentifier(connection());
}

std::optional<SpaceId> get_active_space_number() {
  auto uuid = active_menu_bar_display_uuid();
  if (!uuid || uuid->empty()) return std::nullopt;
  uint64_t space = desk().wsManagedDisplayGetCurrentSpace(connection(), *uuid);
  if (!space) return std::nullopt;
  return SpaceId{space};
}

bool set_active_menu_bar_display_uuid(const std::string& display_uuid) {
  if (display_uuid.empty()) return false;
  if (int32_t err = desk().wsSetActiveMenuBarDisplayIdentifier(connection(), display_uuid, display_uuid)) {
    velmora::log::warn(kTarget, "Failed to activate menu-bar display",
                       {{"error", std::to_string(err)}, {"display_uuid", display_uuid}});
    return false;
  }
  auto now = desk().wsCopyActiveMenuBarDisplayIdentifier(connection());
  if (now && *now == display_uuid) return true;
  velmora::log::debug(kTarget, "Menu-bar display activation was not confirmed", {{"display_uuid", display_uuid}});
  return false;
}

std::map<std::string, std::vector<SpaceId>> managed_display_space_ids() {
  std::map<std::string, std::vector<SpaceId>> out;
  auto displays = desk().wsCopyManagedDisplaySpaces(connection());
  if (!displays) return out;
  for (const auto& d : *displays) {
    if (d.uuid.empty()) continue;
    std::vector<SpaceId> ids;
    for (const auto& s : d.spaces)
      if (s.id != 0) ids.push_back(SpaceId{s.id});
    out[d.uuid] = std::move(ids);
  }
  return out;
}

Rect constrain_display_bounds(ScreenId display, Rect bounds, double hidden_menu_bar_inset) {
  Rect f = bounds;
  bool hidden = desk().wsMenuBarAutohideEnabled(connection());
  double menu = desk().wsDisplayMenubarHeight(display);
  double inset = hidden ? hidden_menu_bar_inset : menu + 1.0;
  if (inset > 0) {
    f.y += inset;
    f.height = std::max(0.0, f.height - inset);
  }
  bool dock_hidden = desk().dockAutoHideEnabled();
  Rect dock;
  int reason = 0;
  if (desk().wsGetDockRectWithReason(connection(), &dock, &reason) != 0) return f;
  auto dock_uuid = desk().wsCopyBestManagedDisplayForRect(connection(), dock);
  if (!dock_uuid || dock_uuid->empty()) return f;
  uint32_t dock_display = desk().cgDisplayIdFromUuid(*dock_uuid);
  if (dock_hidden && reason != 0) return f;
  if (dock_display == 0 || dock_display != display) return f;
  bool overlap = dock.x < f.x + f.width && f.x < dock.x + dock.width && dock.y < f.y + f.height &&
                 f.y < dock.y + dock.height;
  if (!overlap) return f;
  auto from_top = [&] {
    f.y += dock.height;
    f.height = std::max(0.0, f.height - dock.height);
  };
  auto from_left = [&] {
    f.x += dock.width;
    f.width = std::max(0.0, f.width - dock.width);
  };
  switch (desk().dockOrientation()) {
    case 1: from_top(); break;
    case 2: f.height = std::max(0.0, f.height - dock.height); break;
    case 3: from_left(); break;
    case 4: f.width = std::max(0.0, f.width - dock.width); break;
    default:
      if (dock.width <= dock.height)
        from_left();
      else
        from_top();
  }
  return f;
}

}  // namespace quarn_wm::sys::screen
