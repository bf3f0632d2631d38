#pragma once
// The identities the window model files things under: windows, window-server
// windows, spaces and virtual workspaces, and the (workspace, space) pair a
// window is assigned to. Maps keyed by them are ordered, so every walk over
// windows goes by (pid, idx) and over spaces by ascending number.
#include <compare>
#include <cstdint>
#include <string>

#include "layout_engine/arena.hpp"
#include "layout_engine/layout_system.hpp"
#include "platform/desktop_types.hpp"
#include "quarn_protocol/identifiers.hpp"
#include "sys/screen.hpp"
#include "sys/window_server.hpp"

namespace quarn_wm::model {

using CGRect = velmora::platform::Rect;
using quarn_protocol::WindowId;
using layout::WindowIdLess;
using sys::screen::SpaceId;
using sys::window_server::WindowServerId;

struct VirtualWorkspaceTag {
  static constexpr const char* kName = "VirtualWorkspaceId";
};
// A slot of the workspace arena and its version (odd while live).
using VirtualWorkspaceId = layout::Handle<VirtualWorkspaceTag>;

// The index that marks a handle naming no workspace at all.
inline constexpr std::uint32_t kNullWorkspaceIndex = 0xFFFFFFFFu;
inline constexpr VirtualWorkspaceId kNullWorkspace{kNullWorkspaceIndex, 1};

// "VirtualWorkspaceId(3v1)", or "VirtualWorkspaceId(null)" for the null handle.
std::string debug_text(VirtualWorkspaceId id);
// The digits of the debug form read as one number ("31"); the debug form
// itself when there are none or they overflow 64 bits.
std::string display_text(VirtualWorkspaceId id);

// Where a window is assigned: the key of a workspace's window set.
struct WindowWorkspaceInfo {
  VirtualWorkspaceId workspace;
  SpaceId space;
  bool operator==(const WindowWorkspaceInfo&) const = default;
  auto operator<=>(const WindowWorkspaceInfo&) const = default;
};

}  // namespace quarn_wm::model
