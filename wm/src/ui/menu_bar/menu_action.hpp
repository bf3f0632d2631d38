#pragma once
// What the status menu's items ask the menu-bar actor to do. The action
// handler posts them; the actor carries them out on a later turn of its
// loop, so a choice never changes the menu while it is being handled.
#include <cstdint>
#include <string>
#include <variant>

#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/reactor_command.hpp"
#include "ui/overlay_events.hpp"

namespace quarn_wm::ui::menu_bar {

// The reactor's picture as the menu bar reads it.
using MenuUpdate = StateUpdate;

struct MenuAction {
  struct SetLayout { quarn_protocol::LayoutMode mode{}; bool operator==(const SetLayout&) const = default; };
  struct ToggleSpaceActivation { bool operator==(const ToggleSpaceActivation&) const = default; };
  struct NextWorkspace { bool operator==(const NextWorkspace&) const = default; };
  struct PrevWorkspace { bool operator==(const PrevWorkspace&) const = default; };
  struct SwitchWorkspace { std::uint64_t index = 0; bool operator==(const SwitchWorkspace&) const = default; };
  struct SaveLayout { std::string path; bool operator==(const SaveLayout&) const = default; };
  struct SaveMasterFile { bool operator==(const SaveMasterFile&) const = default; };
  struct RestoreLayout {
    std::string path;
    quarn_protocol::RestoreScope scope{};
    quarn_protocol::RestoreSource source = quarn_protocol::RestoreSource::saved_active_space;
    bool operator==(const RestoreLayout&) const = default;
  };
  struct RestoreMasterFile { quarn_protocol::RestoreScope scope{}; bool operator==(const RestoreMasterFile&) const = default; };
  struct RefreshLayoutLibrary { bool operator==(const RefreshLayoutLibrary&) const = default; };
  struct OpenGitHub { bool operator==(const OpenGitHub&) const = default; };
  struct OpenDocumentation { bool operator==(const OpenDocumentation&) const = default; };
  struct OpenMatrix { bool operator==(const OpenMatrix&) const = default; };
  struct OpenSponsor { bool operator==(const OpenSponsor&) const = default; };
  struct OpenConfig { bool operator==(const OpenConfig&) const = default; };
  struct ReloadConfig { bool operator==(const ReloadConfig&) const = default; };
  struct Quit { bool operator==(const Quit&) const = default; };

  using Value = std::variant<SetLayout, ToggleSpaceActivation, NextWorkspace, PrevWorkspace, SwitchWorkspace,
                             SaveLayout, SaveMasterFile, RestoreLayout, RestoreMasterFile, RefreshLayoutLibrary,
                             OpenGitHub, OpenDocumentation, OpenMatrix, OpenSponsor, OpenConfig, ReloadConfig, Quit>;
  Value value;

  MenuAction() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, MenuAction>)
  MenuAction(V&& v) : value(std::forward<V>(v)) {}
  bool operator==(const MenuAction&) const = default;
};

}  // namespace quarn_wm::ui::menu_bar
