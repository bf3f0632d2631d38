#include "ui/menu_bar/hotkeys.hpp"

#include <array>
#include <string_view>
#include <type_traits>

namespace quarn_wm::ui::menu_bar {

namespace {

using quarn_protocol::LayoutCommand;
using quarn_protocol::ReactorCommand;
using quarn_protocol::WmCmd;

void first(std::optional<config::Hotkey>& slot, const config::Hotkey& h) {
  if (!slot) slot = h;
}

}  // namespace

MenuHotkeys MenuHotkeys::collect(const KeyBindings& keys) {
  MenuHotkeys out;
  for (const auto& [hotkey, command] : keys) {
    if (const auto* wm = std::get_if<WmCmd>(&command.value)) {
      std::visit(
          [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, WmCmd::ToggleSpaceActivated>) first(out.tiling, hotkey);
            else if constexpr (std::is_same_v<C, WmCmd::NextWorkspace>) first(out.next_workspace, hotkey);
            else if constexpr (std::is_same_v<C, WmCmd::PrevWorkspace>) first(out.prev_workspace, hotkey);
            else if constexpr (std::is_same_v<C, WmCmd::ReloadConfig>) first(out.reload_config, hotkey);
            else if constexpr (std::is_same_v<C, WmCmd::SwitchToWorkspace>) {
              if (const auto* i = std::get_if<std::uint64_t>(&c.workspace.value)) out.by_index.try_emplace(*i, hotkey);
              else out.by_name.try_emplace(std::get<std::string>(c.workspace.value), hotkey);
            }
          },
          wm->value);
      continue;
    }
    const auto* cmd = std::get_if<quarn_protocol::Command>(&command.value);
    if (!cmd) continue;
    if (const auto* layout = std::get_if<LayoutCommand>(&cmd->value)) {
      if (std::holds_alternative<LayoutCommand::NextWorkspace>(layout->value)) first(out.next_workspace, hotkey);
      else if (std::holds_alternative<LayoutCommand::PrevWorkspace>(layout->value)) first(out.prev_workspace, hotkey);
      else if (const auto* s = std::get_if<LayoutCommand::SwitchToWorkspace>(&layout->value))
        out.by_index.try_emplace(s->index, hotkey);
    } else if (const auto* reactor = std::get_if<ReactorCommand>(&cmd->value)) {
      if (std::holds_alternative<ReactorCommand::ToggleSpaceActivated>(reactor->value)) first(out.tiling, hotkey);
      else if (std::holds_alternative<ReactorCommand::SaveAndExit>(reactor->value)) first(out.quit, hotkey);
    }
  }
  return out;
}

std::optional<config::Hotkey> MenuHotkeys::for_workspace(std::uint64_t index, const std::string& name) const {
  if (auto i = by_index.find(index); i != by_index.end()) return i->second;
  if (auto n = by_name.find(name); n != by_name.end()) return n->second;
  return std::nullopt;
}

std::optional<std::string> key_equivalent_character(std::uint8_t key_code) {
  // Indexed by key code; empty where the key has no equivalent (10, 36, 48, 49).
  static constexpr std::array<std::string_view, 51> kTable{
      "a", "s", "d", "f", "h", "g", "z", "x", "c", "v", "",  "b", "q", "w", "e", "r", "y",
      "t", "1", "2", "3", "4", "6", "5", "=", "9", "7", "-", "8", "0", "]", "o", "u", "[",
      "i", "p", "",  "l", "j", "'", "k", ";", "\\", ",", "/", "n", "m", ".", "",  "",  "`"};
  if (key_code >= kTable.size() || kTable[key_code].empty()) return std::nullopt;
  return std::string(kTable[key_code]);
}

std::uint64_t key_equivalent_modifier_mask(const sys::hotkey::Modifiers& m) {
  using M = sys::hotkey::Modifiers;
  namespace km = velmora::ui::keymod;
  std::uint64_t mask = 0;
  if (m.bits & M::kShift) mask |= km::shift;
  if (m.bits & M::kCtrl) mask |= km::control;
  if (m.bits & M::kAlt) mask |= km::option;
  if (m.bits & M::kMeta) mask |= km::command;
  return mask;
}

void set_key_equivalent(velmora::ui::MenuItem& item, const std::optional<config::Hotkey>& hotkey) {
  std::optional<std::string> key;
  if (hotkey) key = key_equivalent_character(static_cast<std::uint8_t>(hotkey->key_code));
  if (!key) {
    item.setKeyEquivalent("");
    item.setKeyEquivalentModifierMask(0);
    return;
  }
  item.setKeyEquivalent(std::move(*key));
  item.setKeyEquivalentModifierMask(key_equivalent_modifier_mask(hotkey->modifiers));
}

}  // namespace quarn_wm::ui::menu_bar
