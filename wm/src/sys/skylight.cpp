#include "sys/skylight.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "platform/desktop.hpp"

namespace quarn_wm::sys::skylight {

namespace {
using N = CGSEventType::Named;
constexpr std::array<std::pair<N, const char*>, 43> kNames{{
    {N::All, "All"},
    {N::DisplayWillSleep, "DisplayWillSleep"},
    {N::DisplayDidWake, "DisplayDidWake"},
    {N::WindowUpdated, "WindowUpdated"},
    {N::WindowClosed, "WindowClosed"},
    {N::WindowDisplayChanged, "WindowDisplayChanged"},
    {N::WindowMoved, "WindowMoved"},
    {N::WindowResized, "WindowResized"},
    {N::WindowReordered, "WindowReordered"},
    {N::WindowLevelChanged, "WindowLevelChanged"},
    {N::WindowUnhidden, "WindowUnhidden"},
    {N::WindowHidden, "WindowHidden"},
    {N::MissionControlEntered, "MissionControlEntered"},
    {N::PackagesStatusBarSpaceChanged, "PackagesStatusBarSpaceChanged"},
    {N::WindowTitleChanged, "WindowTitleChanged"},
    {N::SpaceWindowCreated, "SpaceWindowCreated"},
    {N::SpaceWindowDestroyed, "SpaceWindowDestroyed"},
    {N::SpaceCreated, "SpaceCreated"},
    {N::SpaceDestroyed, "SpaceDestroyed"},
    {N::SpaceCurrentChanged, "SpaceCurrentChanged"},
    {N::WindowManagerActivatingClickOrdering, "WindowManagerActivatingClickOrdering"},
    {N::WindowManagerSpaceFrontConnectionChanged, "WindowManagerSpaceFrontConnectionChanged"},
    {N::WindowManagerGlobalFrontConnectionChanged, "WindowManagerGlobalFrontConnectionChanged"},
    {N::WindowOrderingGroupChanged, "WindowOrderingGroupChanged"},
    {N::SpaceWindowTransactionCommitted, "SpaceWindowTransactionCommitted"},
    {N::SpaceWindowBatchReassociated, "SpaceWindowBatchReassociated"},
    {N::SpaceWindowManagementCapabilitiesChanged, "SpaceWindowManagementCapabilitiesChanged"},
    {N::WindowParentChanged, "WindowParentChanged"},
    {N::ManagedSpaceMembershipUpdated, "ManagedSpaceMembershipUpdated"},
    {N::WorkspaceWillChange, "WorkspaceWillChange"},
    {N::WorkspaceDidChange, "WorkspaceDidChange"},
    {N::WorkspaceWindowIsViewable, "WorkspaceWindowIsViewable"},
    {N::WorkspaceWindowIsNotViewable, "WorkspaceWindowIsNotViewable"},
    {N::WorkspaceWindowDidMove, "WorkspaceWindowDidMove"},
    {N::WorkspacePrefsDidChange, "WorkspacePrefsDidChange"},
    {N::WorkspacesWindowDragDidStart, "WorkspacesWindowDragDidStart"},
    {N::WorkspacesWindowDragDidEnd, "WorkspacesWindowDragDidEnd"},
    {N::WorkspacesWindowDragWillEnd, "WorkspacesWindowDragWillEnd"},
    {N::WorkspacesShowSpaceForProcess, "WorkspacesShowSpaceForProcess"},
    {N::WorkspacesWindowDidOrderInOnNonCurrentManagedSpacesOnly,
     "WorkspacesWindowDidOrderInOnNonCurrentManagedSpacesOnly"},
    {N::WorkspacesWindowDidOrderOutOnNonCurrentManagedSpaces, "WorkspacesWindowDidOrderOutOnNonCurrentManagedSpaces"},
    {N::FrontmostApplicationChanged, "FrontmostApplicationChanged"},
    {N::TransitionDidFinish, "TransitionDidFinish"},
}};
}  // namespace

CGSEventType CGSEventType::from_code(uint32_t code) {
  for (auto [n, name] : kNames)
    if (static_cast<uint32_t>(n) == code) return CGSEventType(n);
  return unknown(code);
}

std::optional<CGSEventType::Named> CGSEventType::named() const {
  if (tag_ != 0) return std::nullopt;
  return static_cast<Named>(code_);
}

std::string CGSEventType::display_text() const {
  if (tag_ == 0)
    for (auto [n, name] : kNames)
      if (static_cast<uint32_t>(n) == code_) return name;
  return fmt::format("Unknown({})", code_);
}

uint32_t main_connection_id() {
  static const uint32_t cid = velmora::platform::SimDesktop::shared().wsMainConnectionId();
  return cid;
}

}  // namespace quarn_wm::sys::skylight
