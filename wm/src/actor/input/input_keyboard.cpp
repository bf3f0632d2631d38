// The keyboard half of the input actor: hotkey tables per binding mode,
// matching and dispatch, binding-mode switches and the focus-follows-mouse
// disable key.
#include <fmt/format.h>

#include <algorithm>

#include "actor/input/input.hpp"
#include "sys/event.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::input {

namespace in = velmora::platform::input;
namespace log = velmora::log;
using quarn_protocol::WmCmd;
using quarn_protocol::WmCommand;
using sys::hotkey::kModifierKinds;

namespace {

bool contains(const std::vector<KeyCode>& keys, KeyCode k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); }
void remove(std::vector<KeyCode>& keys, KeyCode k) { keys.erase(std::remove(keys.begin(), keys.end(), k), keys.end()); }
void add(std::vector<KeyCode>& keys, KeyCode k) {
  if (!contains(keys, k)) keys.push_back(k);
}

std::optional<ui::mission_control::MissionControlInput> navigation_input(int64_t vk, bool shift) {
  using In = ui::mission_control::MissionControlInput;
  switch (vk) {
    case 0x24:
    case 0x4C: return In{In::Activate{}};
    case 0x30: return In{In::Cycle{!shift}};
    case 0x35: return In{In::Dismiss{}};
    case 0x7B: return In{In::Left{}};
    case 0x7C: return In{In::Right{}};
    case 0x7D: return In{In::Down{}};
    case 0x7E: return In{In::Up{}};
    default: return std::nullopt;
  }
}

}  // namespace

uint64_t flag_of_key(KeyCode key) {
  for (const auto& kind : kModifierKinds) {
    if (key == kind.left_key) return kind.left_device_bit;
    if (key == kind.right_key) return kind.right_device_bit;
  }
  switch (key) {
    case KeyCode::CapsLock: return in::flags::alphaShift;
    case KeyCode::Fn: return in::flags::secondaryFn;
    case KeyCode::NumLock: return in::flags::numericPad;
    default: return 0;
  }
}

DisableKey reduce_disable_hotkey(const std::optional<sys::hotkey::HotkeySpec>& spec) {
  if (!spec) return {};
  if (const auto* h = std::get_if<Hotkey>(&spec->value)) return {h->key_code, h->modifiers};
  const Modifiers mods = std::get<sys::hotkey::ModifiersOnly>(spec->value).modifiers;
  for (const auto& kind : kModifierKinds) {
    const uint8_t held = mods.bits & kind.generic;
    if (!held) continue;
    return {held == kind.right ? kind.right_key : kind.left_key, mods};
  }
  return {};
}

bool disable_key_held(const DisableKey& key, uint64_t flags, const std::vector<KeyCode>& pressed) {
  if (!key.key) return false;
  const Modifiers held = Modifiers::from_event_flags(flags, pressed);
  for (const auto& kind : kModifierKinds) {
    const uint8_t need = key.modifiers.bits & kind.generic;
    if (!need) continue;
    // A generic requirement takes either side; a side-specific one, that side.
    if (need == kind.generic ? !(held.bits & kind.generic) : (held.bits & need) != need) return false;
  }
  if (sys::hotkey::is_flag_key(*key.key)) return (flags & flag_of_key(*key.key)) != 0;
  return contains(pressed, *key.key);
}

std::vector<HotkeyMap> build_hotkey_maps(const std::vector<config::BindingModeSpec>& modes) {
  std::vector<HotkeyMap> maps;
  maps.reserve(modes.size());
  for (const auto& [mode, bindings] : modes) {
    HotkeyMap map;
    auto add_command = [&](const Hotkey& hk, const WmCommand& command) {
      auto& list = map[hk];
      if (std::find(list.begin(), list.end(), command) == list.end()) list.push_back(command);
    };
    for (const auto& [text, command] : bindings) {
      auto parsed = sys::hotkey::parse_mods_and_optional_key(text);
      if (!parsed || !parsed->key) {
        log::warn(kLogTarget, kSkippedHotkey, {{"spec", text}, {"mode", mode}});
        continue;
      }
      bool generic = false;
      for (const auto& kind : kModifierKinds) generic |= (parsed->modifiers.bits & kind.generic) == kind.generic;
      if (!generic) {
        add_command(Hotkey{parsed->modifiers, *parsed->key}, command);
      } else {
        for (const Modifiers& m : parsed->modifiers.expand_to_specific()) add_command(Hotkey{m, *parsed->key}, command);
      }
    }
    maps.push_back(std::move(map));
  }
  return maps;
}

std::string Input::current_mode_name() const {
  return current_mode_ < binding_modes_.size() ? binding_modes_[current_mode_].first : std::string(config::kDefaultMode);
}

void Input::rebuild_hotkey_maps() {
  hotkey_maps_ = build_hotkey_maps(binding_modes_);
  log::trace(kLogTarget, fmt::format("Updated hotkey maps for current keyboard layout: {}", hotkey_maps_.size()));
}

void Input::notify_mode(const std::string& previous) {
  std::string now = current_mode_name();
  if (now != previous) peers_.reactor_tx.send_and_forget(reactor::Event::BindingModeChanged{std::move(now)});
}

void Input::set_binding_modes(std::vector<config::BindingModeSpec> modes) {
  const std::string previous = current_mode_name();
  binding_modes_ = std::move(modes);
  mode_index_.clear();
  for (size_t i = 0; i < binding_modes_.size(); ++i) mode_index_.emplace(binding_modes_[i].first, i);
  current_mode_ = 0;
  notify_mode(previous);
  if (hotkeys_enabled_) rebuild_hotkey_maps();
}

void Input::switch_binding_mode(const std::string& name) {
  auto it = mode_index_.find(name);
  if (it == mode_index_.end()) return;
  const std::string previous = current_mode_name();
  current_mode_ = it->second;
  notify_mode(previous);
}

void Input::update_ffm_disable_held() {
  const bool was = ffm_disable_held_;
  ffm_disable_held_ = disable_key_held(ffm_disable_key_, last_flags_, pressed_);
  if (was && !ffm_disable_held_) reset_hover();
}

void Input::dispatch(const std::vector<WmCommand>& commands) {
  for (const WmCommand& c : commands) {
    if (const auto* reactor_command = std::get_if<quarn_protocol::Command>(&c.value)) {
      peers_.reactor_tx.send_and_forget(reactor::Event::Command{*reactor_command});
    } else if (auto mode = config::binding_mode_target(c)) {
      switch_binding_mode(std::string(*mode));
    } else {
      peers_.wm_tx.send_and_forget(wm_controller::Command{c});
    }
  }
}

std::optional<Event> Input::handle_key(uint32_t type, Event event) {
  if (event.integerField(in::field::sourceUserData) == sys::event::kSyntheticEventMarker) return event;
  const int64_t vk = event.integerField(in::field::keyboardKeycode);
  const uint64_t flags = event.flags();
  if (type == in::type::keyDown && mission_control_active_)
    if (auto nav = navigation_input(vk, (flags & in::flags::shift) != 0)) {
      peers_.mission_control_tx.send_and_forget(ui::mission_control::Input{*nav});
      return std::nullopt;
    }
  last_flags_ = flags;
  std::optional<KeyCode> key;
  if (vk >= 0 && vk <= 127) key = sys::hotkey::key_from_virtual_key(static_cast<uint16_t>(vk));
  bool swallow = false;
  if (key) {
    if (type == in::type::keyDown) {
      if (ffm_disable_key_.key == key) add(pressed_, *key);
      update_ffm_disable_held();
      if (current_mode_ < hotkey_maps_.size()) {
        const HotkeyMap& map = hotkey_maps_[current_mode_];
        auto it = map.find(Hotkey{Modifiers::from_event_flags(flags, pressed_), *key});
        if (it != map.end()) {
          swallow = true;
          // A mode switch changes only the current mode, never the tables.
          if (event.integerField(in::field::keyboardAutorepeat) == 0) dispatch(it->second);
        }
      }
    } else if (type == in::type::keyUp) {
      remove(pressed_, *key);
    } else if (sys::hotkey::is_flag_key(*key)) {
      if (flags & flag_of_key(*key))
        add(pressed_, *key);
      else
        remove(pressed_, *key);
    }
  }
  update_ffm_disable_held();
  if (swallow) return std::nullopt;
  return event;
}

}  // namespace quarn_wm::actor::input
