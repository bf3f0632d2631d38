#pragma once
// Window-server queries: window numbers, owners, levels, bounds, size
// constraints, tags, spaces and key focus, over the process's one connection.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"
#include "sys/screen.hpp"
#include "velmora/clock.hpp"

namespace quarn_wm::sys::window_server {

using velmora::platform::Point;
using velmora::platform::Rect;
using velmora::platform::Size;

struct WindowServerId {
  uint32_t value = 0;
  bool operator==(const WindowServerId&) const = default;
  auto operator<=>(const WindowServerId&) const = default;
  std::string debug_text() const;  // "WindowServerId(<n>)"
};

// The plain number, as log lines give it.
inline std::string wsid_text(WindowServerId wsid) { return std::to_string(wsid.value); }

struct WindowServerInfo {
  WindowServerId id;
  int32_t pid = 0;
  int32_t layer = 0;
  Rect frame;
  Size min_frame;
  Size max_frame;
  bool operator==(const WindowServerInfo&) const = default;
  std::string debug_text() const;
};

// The result of one window query, positioned before its first entry.
class WindowIterator {
 public:
  static std::optional<WindowIterator> create(std::span<const WindowServerId> ids);
  int count() const { return static_cast<int>(entries_.size()); }
  bool advance();
  const velmora::platform::WsWindow& current() const { return entries_[pos_ - 1]; }

 private:
  friend std::optional<WindowIterator> query(std::span<const WindowServerId>, int);
  explicit WindowIterator(std::vector<velmora::platform::WsWindow> e) : entries_(std::move(e)) {}
  std::vector<velmora::platform::WsWindow> entries_;
  size_t pos_ = 0;
};

std::optional<WindowServerInfo> window_info_from_iterator(const WindowIterator& it);
std::optional<WindowServerInfo> get_window(WindowServerId id);
std::vector<WindowServerInfo> get_windows(std::span<const WindowServerId> ids);
std::optional<int32_t> window_level(WindowServerId id);
std::vector<uint64_t> window_spaces(WindowServerId id);
std::optional<uint64_t> window_space(WindowServerId id);
std::optional<std::pair<int32_t, std::string>> window_title(WindowServerId id);
bool window_is_sticky(WindowServerId id);
std::optional<bool> window_ordered_in(WindowServerId id);
// 0 on success, else the failing call's status.
int32_t make_key_window(int32_t pid, WindowServerId id);
int32_t allow_hide_mouse();
// The frontmost window of the key-focus process on any of `spaces`; (0, 0)
// when it has none there.
std::pair<WindowServerId, int32_t> key_focused_window(std::span<const uint64_t> spaces);
// The space every display shows now, the menu bar's display first.
std::vector<uint64_t> shown_spaces();
// CGSGetActiveSpace on the main connection: the current space of the display
// with the menu bar; 0 when there is none.
uint64_t active_space();
std::optional<WindowServerId> get_window_at_point(Point point);
bool is_point_occluded_by_external_window(Point point);
bool focus_desktop_window(const screen::ScreenInfo& screen);
std::optional<bool> app_window_suitability(WindowServerId id);
std::vector<WindowServerId> space_window_list_for_connection(std::span<const uint64_t> spaces, uint32_t owner,
                                                             bool flag);
void note_windowserver_activity(uint32_t wsid);
bool windowserver_quiet_for_us(uint64_t micros);

// The event record that makes a window key (two are posted, 1 then 2 at offset 8).
std::vector<uint8_t> key_window_event_record(uint8_t which, WindowServerId id);

// The wall clock of the activity stamps (tests inject a fake one).
void set_activity_clock(velmora::Clock& clock);

}  // namespace quarn_wm::sys::window_server
