#pragma once
// Values that name windows, spaces, workspaces and displays, the same in every
// message and file that carries them.
#include <cstdint>
#include <compare>
#include <functional>
#include <set>
#include <string>
#include <variant>

#include "quarn_protocol/arguments.hpp"
#include "velmora/result.hpp"

namespace quarn_protocol {

// The window manager's identifier of a window: the owning process and the
// window's index within it. idx is never 0. Ordered by pid, then idx, so the
// windows of one process sit together in an ordered set.
struct WindowId {
  std::int32_t pid = 0;
  std::uint32_t idx = 1;
  bool operator==(const WindowId&) const = default;
  auto operator<=>(const WindowId&) const = default;
};

// Takes every window of `pid` out of an ordered set (any comparator that
// orders by pid, then idx) and gives them as a set of their own.
template <class Compare, class Alloc>
std::set<WindowId, Compare, Alloc> remove_all_for_pid(std::set<WindowId, Compare, Alloc>& windows, std::int32_t pid) {
  std::set<WindowId, Compare, Alloc> removed(windows.key_comp(), windows.get_allocator());
  // idx 0 names no window, so it sorts before every window of the pid.
  auto first = windows.lower_bound(WindowId{pid, 0});
  auto last = first;
  while (last != windows.end() && last->pid == pid) ++last;
  removed.insert(first, last);
  windows.erase(first, last);
  return removed;
}

// "WindowId { pid: 123, idx: 456 }": events carry window lists in this form.
std::string debug_text(const WindowId& id);

// Reads the debug text back. The texts are the JSON/TOML ones; the RON reader
// reports every failure as its own single text.
velmora::Result<WindowId> window_id_from_debug_text(std::string_view text);

// The macOS window server's window number.
struct WindowServerId {
  std::uint32_t value = 0;
  bool operator==(const WindowServerId&) const = default;
};

// A macOS space number.
struct SpaceId {
  std::uint64_t value = 0;
  bool operator==(const SpaceId&) const = default;
};

// A virtual workspace by 0-based index among the workspaces of its space, or
// by name. No tag on the wire: a number is an index, a string a name.
struct WorkspaceSelector {
  std::variant<std::uint64_t, std::string> value;
  bool operator==(const WorkspaceSelector&) const = default;

  static WorkspaceSelector index(std::uint64_t i) { return {i}; }
  static WorkspaceSelector name(std::string n) { return {std::move(n)}; }
};

// A display by direction from the current one, by index, or by its UUID text.
// The four direction names always select a direction, so a display whose UUID
// is one of them cannot be chosen by identifier.
struct DisplaySelector {
  std::variant<Direction, std::uint64_t, std::string> value;
  bool operator==(const DisplaySelector&) const = default;

  static DisplaySelector direction(Direction d) { return {d}; }
  static DisplaySelector index(std::uint64_t i) { return {i}; }
  static DisplaySelector identifier(std::string id) { return {std::move(id)}; }
};

}  // namespace quarn_protocol

template <>
struct std::hash<quarn_protocol::WindowId> {
  std::size_t operator()(const quarn_protocol::WindowId& id) const noexcept {
    const std::uint64_t packed =
        (std::uint64_t(std::uint32_t(id.pid)) << 32) | std::uint64_t(id.idx);
    return std::hash<std::uint64_t>{}(packed);
  }
};
