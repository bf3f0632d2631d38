#pragma once
// The debug forms the engine's log lines print windows in: a window as
// "WindowId { pid: 1, idx: 2 }", an optional one as "Some(…)" or "None", a
// list as "[…, …]".
#include <optional>
#include <string>
#include <vector>

#include "quarn_protocol/identifiers.hpp"

namespace quarn_wm::layout {

inline std::string optional_window_text(const std::optional<quarn_protocol::WindowId>& window) {
  return window ? "Some(" + quarn_protocol::debug_text(*window) + ")" : std::string("None");
}

inline std::string window_list_text(const std::vector<quarn_protocol::WindowId>& windows) {
  std::string out = "[";
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (i) out += ", ";
    out += quarn_protocol::debug_text(windows[i]);
  }
  return out + "]";
}

}  // namespace quarn_wm::layout
