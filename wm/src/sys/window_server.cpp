#include "sys/window_server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "velmora/log.hpp"

namespace quarn_wm::sys::window_server {

namespace {

constexpr std::string_view kTarget = "quarn_wm::sys::window_server";
constexpr uint32_t kFrontProcessOptions = 0x200;
constexpr uint64_t kExcludedKeyTags = (1ull << 11) | (1ull << 39) | (1ull << 60);

velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }

uint32_t connection() {
  static const uint32_t cid = desk().wsMainConnectionId();
  return cid;
}

std::vector<uint32_t> raw_ids(std::span<const WindowServerId> ids) {
  std::vector<uint32_t> out;
  out.reserve(ids.size());
  for (auto id : ids) out.push_back(id.value);
  return out;
}

std::atomic<uint64_t> g_last_activity{0};
std::atomic<velmora::Clock*> g_clock{nullptr};
velmora::Clock& activity_clock() {
  velmora::Clock* c = g_clock.load();
  return c ? *c : velmora::system_clock();
}

}  // namespace

std::optional<WindowIterator> query(std::span<const WindowServerId> ids, int options) {
  auto raw = raw_ids(ids);
  auto entries = desk().wsQueryWindows(connection(), raw, options);
  if (!entries) return std::nullopt;
  return WindowIterator(std::move(*entries));
}

std::string WindowServerId::debug_text() const { return fmt::format("WindowServerId({})", value); }

std::string WindowServerInfo::debug_text() const {
  return fmt::format(
      "WindowServerInfo {{ id: {}, pid: {}, layer: {}, frame: {}, min_frame: CGSize {{ width: {}, height: {} }}, "
      "max_frame: CGSize {{ width: {}, height: {} }} }}",
      id.debug_text(), pid, layer, screen::rect_debug_text(frame), min_frame.width, min_frame.height,
      max_frame.width, max_frame.height);
}

std::optional<WindowIterator> WindowIterator::create(std::span<const WindowServerId> ids) {
  if (ids.empty()) return std::nullopt;
  auto it = query(ids, 0);
  if (it) (void)it->count();
  return it;
}

bool WindowIterator::advance() {
  if (pos_ >= entries_.size()) return false;
  ++pos_;
  return true;
}

std::optional<WindowServerInfo> window_info_from_iterator(const WindowIterator& it) {
  const auto& e = it.current();
  if (e.level == 0 && e.alpha <= 0.01f) return std::nullopt;
  Size c[3] = {e.constraints[0], e.constraints[1], e.constraints[2]};
  auto zero = [](Size s) { return s.width == 0 && s.height == 0; };
  if (zero(c[0]) && zero(c[1])) {
    c[0] = c[1] = c[2] = Size{};
    desk().wsPackagesGetWindowConstraints(connection(), e.id, c);
  }
  return WindowServerInfo{WindowServerId{e.id}, e.pid, e.level, e.bounds, c[0], c[1]};
}

std::optional<WindowServerInfo> get_window(WindowServerId id) {
  WindowServerId ids[] = {id};
  auto it = WindowIterator::create(ids);
  if (!it || it->count() != 1 || !it->advance()) return std::nullopt;
  return window_info_from_iterator(*it);
}

std::vector<WindowServerInfo> get_windows(std::span<const WindowServerId> ids) {
  std::vector<WindowServerInfo> out;
  out.reserve(ids.size());
  auto it = WindowIterator::create(ids);
  if (!it) return out;
  while (it->advance())
    if (auto info = window_info_from_iterator(*it)) out.push_back(*info);
  return out;
}

std::optional<int32_t> window_level(WindowServerId id) {
  WindowServerId ids[] = {id};
  auto it = WindowIterator::create(ids);
  if (!it || !it->advance()) return std::nullopt;
  return it->current().level;
}

std::vector<uint64_t> window_spaces(WindowServerId id) {
  uint32_t ids[] = {id.value};
  auto spaces = desk().wsCopySpacesForWindows(connection(), 7, ids);
  std::vector<uint64_t> out;
  if (!spaces) return out;
  for (int64_t s : *spaces)
    if (s > 0) out.push_back(static_cast<uint64_t>(s));
  return out;
}

std::optional<uint64_t> window_space(WindowServerId id) {
  auto spaces = window_spaces(id);
  for (uint64_t s : spaces)
    if (desk().wsSpaceGetType(connection(), s) == 0) return s;
  if (spaces.empty()) return std::nullopt;
  return spaces.front();
}

std::optional<std::pair<int32_t, std::string>> window_title(WindowServerId id) {
  WindowServerId ids[] = {id};
  auto it = query(ids, 1);
  if (!it || !it->advance()) return std::nullopt;
  const auto& e = it->current();
  if (e.id != id.value || !e.title) return std::nullopt;
  return std::pair(e.pid, *e.title);
}

bool window_is_sticky(WindowServerId id) {
  uint32_t ids[] = {id.value};
  auto spaces = desk().wsCopySpacesForWindows(connection(), 7, ids);
  return spaces && spaces->size() >= 2;
}

std::optional<bool> window_ordered_in(WindowServerId id) {
  bool ordered = false;
  if (desk().wsWindowIsOrderedIn(connection(), id.value, &ordered) != 0) return std::nullopt;
  return ordered;
}

std::vector<uint8_t> key_window_event_record(uint8_t which, WindowServerId id) {
  std::vector<uint8_t> record(256, 0);
  record[0x04] = 0xF8;
  record[0x08] = which;
  for (int i = 0x20; i <= 0x2F; ++i) record[i] = 0xFF;
  record[0x3A] = 0x10;
  for (int i = 0; i < 4; ++i) record[0x3C + i] = static_cast<uint8_t>(id.value >> (8 * i));
  return record;
}

int32_t make_key_window(int32_t pid, WindowServerId id) {
  velmora::platform::Psn psn;
  if (int32_t err = desk().getProcessForPid(pid, &psn)) return err;
  if (int32_t err = desk().setFrontProcessWithOptions(psn, id.value, kFrontProcessOptions)) return err;
  for (uint8_t which : {uint8_t{1}, uint8_t{2}}) {
    auto record = key_window_event_record(which, id);
    if (int32_t err = desk().postEventRecordTo(psn, std::span(record).first(0xF8))) return err;
  }
  return 0;
}

int32_t allow_hide_mouse() {
  return desk().setConnectionProperty(connection(), connection(), "SetsCursorInBackground", 1);
}

uint64_t active_space() { return desk().cgsGetActiveSpace(connection()); }

std::vector<uint64_t> shown_spaces() {
  std::vector<uint64_t> out;
  if (const uint64_t active = active_space()) out.push_back(active);
  if (auto displays = desk().wsCopyManagedDisplaySpaces(connection()))
    for (const auto& d : *displays)
      if (d.current != 0 && std::find(out.begin(), out.end(), d.current) == out.end()) out.push_back(d.current);
  return out;
}

std::pair<WindowServerId, int32_t> key_focused_window(std::span<const uint64_t> spaces) {
  if (spaces.empty()) return {WindowServerId{0}, 0};
  velmora::platform::Psn psn;
  if (desk().getKeyFocusProcess(&psn) != 0) return {WindowServerId{0}, 0};
  uint32_t cid = 0;
  if (desk().getConnectionIdForPsn(connection(), psn, &cid) != 0 || cid == 0) return {WindowServerId{0}, 0};
  auto has = [](std::string_view key) { return desk().wsQueryKeyExists(key); };
  // The query can only be built when the window server exports its keys.
  if (!has("SLSWindowQueryKeyOwner") || !has("SLSWindowQueryKeyIncludeTags") || !has("SLSWindowQueryKeyExcludeTags") ||
      !has("SLSWindowQueryKeySpaces"))
    return {WindowServerId{0}, 0};
  velmora::platform::WsQuery q;
  q.owner = static_cast<int32_t>(cid);
  q.includeTags = 1;
  q.excludeTags = static_cast<int64_t>(kExcludedKeyTags);
  if (has("SLSWindowQueryKeyWorkspaceWindowListOptions")) q.workspaceListOptions = 2;
  q.spaces = std::vector<uint64_t>(spaces.begin(), spaces.end());
  auto result = desk().wsWindowQueryRun(connection(), q, 2);
  if (!result || result->empty()) return {WindowServerId{0}, 0};
  return {WindowServerId{result->front().id}, result->front().pid};
}

namespace {
// The topmost window of another connection under the point.
std::optional<uint32_t> external_window_at(Point point) {
  uint32_t wid = 0, owner = 0;
  desk().wsFindWindowAndOwner(connection(), 0, 1, point, &wid, &owner);
  if (wid == 0) return std::nullopt;
  while (owner == connection()) {
    uint32_t below = 0;
    desk().wsFindWindowAndOwner(connection(), wid, -1, point, &below, &owner);
    if (below == 0) return std::nullopt;
    wid = below;
  }
  return wid;
}
}  // namespace

std::optional<WindowServerId> get_window_at_point(Point point) {
  auto wid = external_window_at(point);
  if (!wid) return std::nullopt;
  return WindowServerId{*wid};
}

bool is_point_occluded_by_external_window(Point point) {
  auto wid = external_window_at(point);
  if (!wid) return false;
  auto level = window_level(WindowServerId{*wid});
  return level && *level >= 0;
}

bool focus_desktop_window(const screen::ScreenInfo& screen) {
  if (screen.display_uuid.empty()) return false;
  std::string uuids[] = {screen.display_uuid};
  auto windows = desk().wsManagedDisplaysCopyRoleWindows(connection(), uuids, 1);
  if (!windows) return false;
  for (int64_t item : *windows) {
    if (item < 0 || item > std::numeric_limits<uint32_t>::max()) continue;
    auto info = get_window(WindowServerId{static_cast<uint32_t>(item)});
    if (!info || info->layer >= 0) continue;
    Point c{info->frame.x + info->frame.width / 2, info->frame.y + info->frame.height / 2};
    const Rect& f = screen.frame;
    bool inside = c.x >= f.x && c.x <= f.x + f.width && c.y >= f.y && c.y <= f.y + f.height;
    if (!inside) continue;
    if (make_key_window(info->pid, info->id) == 0) return true;
  }
  return false;
}

std::optional<bool> app_window_suitability(WindowServerId id) {
  WindowServerId ids[] = {id};
  auto it = WindowIterator::create(ids);
  if (!it) return std::nullopt;
  if (it->count() <= 0 || !it->advance()) return false;
  const auto& e = it->current();
  return e.parentId == 0 && (e.tags & 0b11) != 0;
}

std::vector<WindowServerId> space_window_list_for_connection(std::span<const uint64_t> spaces, uint32_t owner,
                                                             bool flag) {
  std::vector<WindowServerId> out;
  auto ids = desk().wsCopyWindowsWithOptionsAndTags(connection(), owner, spaces, flag ? 7 : 2, 0, 0);
  if (!ids || ids->empty()) return out;
  std::vector<WindowServerId> wanted;
  for (int64_t id : *ids) wanted.push_back(WindowServerId{static_cast<uint32_t>(id)});
  auto it = query(wanted, 0);
  if (!it) return out;
  while (it->advance()) {
    const auto& e = it->current();
    if (e.parentId == 0 && (e.tags & 0b11) != 0) out.push_back(WindowServerId{e.id});
  }
  return out;
}

void note_windowserver_activity(uint32_t wsid) {
  g_last_activity.store(activity_clock().wall_micros(), std::memory_order_seq_cst);
  velmora::log::trace(kTarget, "windowserver activity", {{"wsid", std::to_string(wsid)}});
}

bool windowserver_quiet_for_us(uint64_t micros) {
  uint64_t last = g_last_activity.load(std::memory_order_seq_cst);
  if (last == 0) return true;
  uint64_t now = activity_clock().wall_micros();
  uint64_t elapsed = now > last ? now - last : 0;
  return elapsed >= micros;
}

// A stamp taken on the previous clock means nothing on the new one, so the
// window server counts as quiet until the next activity.
void set_activity_clock(velmora::Clock& clock) {
  g_clock.store(&clock);
  g_last_activity.store(0, std::memory_order_seq_cst);
}

}  // namespace quarn_wm::sys::window_server
