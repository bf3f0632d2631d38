#pragma once
// Window-server event types and the process's main connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn_wm::sys::skylight {

// A named event type (tag 0 and its code) or an unknown one (tag 1 and the raw code).
class CGSEventType {
 public:
  enum class Named : uint32_t {
    All = 0xFFFFFFFFu,
    DisplayWillSleep = 102,
    DisplayDidWake = 103,  // not subscribed by the window manager
    WindowUpdated = 723,
    WindowClosed = 804,
    WindowDisplayChanged = 805,
    WindowMoved = 806,
    WindowResized = 807,
    WindowReordered = 808,
    WindowLevelChanged = 811,
    WindowUnhidden = 815,
    WindowHidden = 816,
    MissionControlEntered = 1204,
    PackagesStatusBarSpaceChanged = 1308,
    WindowTitleChanged = 1322,
    SpaceWindowCreated = 1325,
    SpaceWindowDestroyed = 1326,
    SpaceCreated = 1327,
    SpaceDestroyed = 1328,
    SpaceCurrentChanged = 1329,
    WindowManagerActivatingClickOrdering = 1333,
    WindowManagerSpaceFrontConnectionChanged = 1334,
    WindowManagerGlobalFrontConnectionChanged = 1335,
    WindowOrderingGroupChanged = 1336,
    SpaceWindowTransactionCommitted = 1338,
    SpaceWindowBatchReassociated = 1339,
    SpaceWindowManagementCapabilitiesChanged = 1340,
    WindowParentChanged = 1341,
    ManagedSpaceMembershipUpdated = 1342,
    WorkspaceWillChange = 1400,
    WorkspaceDidChange = 1401,
    WorkspaceWindowIsViewable = 1402,
    WorkspaceWindowIsNotViewable = 1403,
    WorkspaceWindowDidMove = 1404,
    WorkspacePrefsDidChange = 1405,
    WorkspacesWindowDragDidStart = 1411,
    WorkspacesWindowDragDidEnd = 1412,
    WorkspacesWindowDragWillEnd = 1413,
    WorkspacesShowSpaceForProcess = 1414,
    WorkspacesWindowDidOrderInOnNonCurrentManagedSpacesOnly = 1415,
    WorkspacesWindowDidOrderOutOnNonCurrentManagedSpaces = 1416,
    FrontmostApplicationChanged = 1508,
    TransitionDidFinish = 1509,  // not subscribed by the window manager
  };

  CGSEventType(Named n) : tag_(0), code_(static_cast<uint32_t>(n)) {}  // NOLINT: implicit by design
  static CGSEventType unknown(uint32_t raw) { return CGSEventType(1, raw); }
  // The named type with this code, else Unknown(code).
  static CGSEventType from_code(uint32_t code);

  bool is_unknown() const { return tag_ == 1; }
  std::optional<Named> named() const;
  uint32_t code() const { return code_; }  // the raw code for Unknown
  uint32_t tag() const { return tag_; }
  // The variant name, or "Unknown(<code>)".
  std::string display_text() const;
  std::string debug_text() const { return display_text(); }
  bool operator==(const CGSEventType&) const = default;
  auto operator<=>(const CGSEventType&) const = default;

 private:
  CGSEventType(uint32_t tag, uint32_t code) : tag_(tag), code_(code) {}
  uint32_t tag_;
  uint32_t code_;
};

// The process's main window-server connection, fetched once.
uint32_t main_connection_id();

}  // namespace quarn_wm::sys::skylight
