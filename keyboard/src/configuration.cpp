#include "configuration.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "velmora/json.hpp"
#include "velmora/toml_region.hpp"
#include "velmora/utf8.hpp"

namespace velmora::keyboard {
namespace {

using json::Object;
using json::Value;
using Unexpected = std::unexpected<ConfigurationError>;

Unexpected fault(std::string message) { return Unexpected(ConfigurationError{std::move(message)}); }

bool oneOf(std::string_view s, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

bool workspaceNumber(std::string_view s) {
  if (s == "10") return true;
  return s.size() == 1 && s[0] >= '1' && s[0] <= '9';
}

bool blankOrEmpty(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (!utf8::is_space(utf8::next(s, &i))) return false;
  return true;
}

std::string positionText(uint32_t line, uint32_t column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A present key whose value is no table names the key alone.
std::expected<const Object*, ConfigurationError> tableAt(const Object& parent, std::string_view key) {
  const Value* v = parent.find(key);
  if (!v) return nullptr;
  if (!v->is_object()) return fault(std::string(key) + " must be a TOML table");
  return &v->as_object();
}

std::optional<ConfigurationError> onlyKeys(const Object& table, std::string_view path,
                                           std::initializer_list<std::string_view> allowed) {
  for (const auto& m : table)
    if (!oneOf(m.key, allowed))
      return ConfigurationError{"Unknown field " + std::string(path) + "." + m.key};
  return std::nullopt;
}

std::expected<Keymap, ConfigurationError> readKeymap(const Object* table, int64_t version) {
  Keymap out;
  if (!table) return out;
  for (const auto& m : *table) {
    auto chord = Chord::parse(m.key, false);
    if (!chord) return Unexpected(chord.error());
    std::string name = chord->canonical();
    if (out.contains(name)) return fault("Duplicate canonical chord: " + name);
    if (!m.value.is_string()) return fault("Action for " + m.key + " must be a string");
    if (auto e = Configuration::validateAction(m.value.as_string(), version)) return Unexpected(*e);
    out.emplace(std::move(name), m.value.as_string());
  }
  return out;
}

std::optional<ConfigurationError> readMacos(const Object& macos, int64_t version, Configuration& c) {
  if (auto e = onlyKeys(macos, "macos",
                        {"keymap", "apps", "commands", "command_timeouts_ms", "mods", "caps_source",
                         "caps_tap_cancel", "language_switch", "terminal_bundle", "english_input_source",
                         "korean_input_source", "aerospace_path", "focus_boundaries", "launch_activates"}))
    return e;

  if (const Value* v = macos.find("launch_activates")) {
    if (!v->is_bool()) return ConfigurationError{"macos.launch_activates must be a boolean"};
    c.launchActivates = v->as_bool();
  }

  auto commands = tableAt(macos, "commands");
  if (!commands) return commands.error();
  if (*commands)
    for (const auto& m : **commands) {
      const bool goodName = !m.key.empty() && m.key.find(':') == std::string::npos;
      const bool goodValue = m.value.is_string() && !blankOrEmpty(m.value.as_string()) &&
                             m.value.as_string().find('\0') == std::string::npos;
      if (!goodName || !goodValue) return ConfigurationError{"macos.commands." + m.key + " must be a nonempty shell command"};
      c.commands[m.key] = m.value.as_string();
    }

  auto timeouts = tableAt(macos, "command_timeouts_ms");
  if (!timeouts) return timeouts.error();
  if (*timeouts)
    for (const auto& m : **timeouts) {
      int64_t ms = 0;
      if (!c.commands.contains(m.key) || !m.value.is_integer() || !m.value.get_i64(&ms) || ms < 1 || ms > 60000)
        return ConfigurationError{"macos.command_timeouts_ms." + m.key +
                                  " must name an existing command and be an integer from 1 to 60000"};
      c.commandTimeouts[m.key] = static_cast<double>(ms) / 1000.0;
    }

  for (const auto& m : macos) {
    if (oneOf(m.key, {"keymap", "apps", "commands", "command_timeouts_ms", "mods", "launch_activates"})) continue;
    if (!m.value.is_string() || m.value.as_string().empty())
      return ConfigurationError{"macos." + m.key + " must be a nonempty string"};
    const std::string& value = m.value.as_string();
    if (m.key == "caps_source") {
      if (!oneOf(value, {"caps_lock", "f17"})) return ConfigurationError{"caps_source must be caps_lock or f17"};
      c.capsSource = value;
    } else if (m.key == "caps_tap_cancel") {
      auto policy = capsTapCancelPolicy(value);
      if (!policy) return ConfigurationError{"caps_tap_cancel must be any_key or mapped"};
      c.capsTapCancel = *policy;
    } else if (m.key == "language_switch") {
      if (!oneOf(value, {"tis", "f17"})) return ConfigurationError{"macos.language_switch must be tis or f17"};
      // With the F17 switch the tap sends the key the system switches on.
      if (value == "f17" && c.capsTap == "language") c.capsTap = "key:f17";
    } else if (m.key == "terminal_bundle") {
      c.terminalBundle = value;
    } else if (m.key == "english_input_source") {
      c.englishSource = value;
    } else if (m.key == "korean_input_source") {
      c.koreanSource = value;
    } else if (m.key == "aerospace_path") {
      if (!value.starts_with("/")) return ConfigurationError{"aerospace_path must be absolute"};
      c.aerospacePath = value;
    } else if (m.key == "focus_boundaries") {
      if (!oneOf(value, {"workspace", "all-monitors-outer-frame"}))
        return ConfigurationError{"Invalid focus_boundaries: " + value};
      c.focusBoundaries = value;
    }
  }

  auto keymap = tableAt(macos, "keymap");
  if (!keymap) return keymap.error();
  auto macosBindings = readKeymap(*keymap, version);
  if (!macosBindings) return macosBindings.error();
  for (auto& [chord, action] : *macosBindings) c.bindings[chord] = std::move(action);

  auto mods = tableAt(macos, "mods");
  if (!mods) return mods.error();
  if (*mods) {
    if (version < 3) return ConfigurationError{"[macos.mods] requires version = 3"};
    for (const auto& m : **mods)
      if (std::find(Configuration::modKeyNames.begin(), Configuration::modKeyNames.end(), m.key) ==
          Configuration::modKeyNames.end())
        return ConfigurationError{"Unknown field macos.mods." + m.key};
    for (const auto& m : **mods) {
      if (!m.value.is_string()) return ConfigurationError{"macos.mods." + m.key + " must be a string"};
      const std::string& target = m.value.as_string();
      if (target.starts_with("mod:")) {
        if (!oneOf(std::string_view(target).substr(4), {"ctrl", "alt", "shift", "cmd"}))
          return ConfigurationError{"macos.mods." + m.key + ": mod target must be ctrl, alt, shift, or cmd"};
      } else if (auto e = Configuration::validateAction(target, version)) {
        return e;
      }
      c.mods[m.key] = target;
    }
  }

  auto apps = tableAt(macos, "apps");
  if (!apps) return apps.error();
  if (*apps)
    for (const auto& m : **apps) {
      if (m.key.empty() || m.key.find_first_of("/ ") != std::string::npos)
        return ConfigurationError{"Invalid macOS app identifier: " + m.key};
      auto app = tableAt(**apps, m.key);
      if (!app) return app.error();
      if (auto e = onlyKeys(**app, "macos.apps." + m.key, {"keymap"})) return e;
      auto appKeymap = tableAt(**app, "keymap");
      if (!appKeymap) return appKeymap.error();
      auto bindings = readKeymap(*appKeymap, version);
      if (!bindings) return bindings.error();
      c.appBindings[m.key] = std::move(*bindings);
    }
  return std::nullopt;
}

std::optional<ConfigurationError> readLaunchers(const Object& launchers, Configuration& c) {
  for (const auto& m : launchers) {
    if (m.key.empty()) return ConfigurationError{"Invalid launcher: " + m.key};
    auto launcher = tableAt(launchers, m.key);
    if (!launcher) return launcher.error();
    const std::string path = "launchers." + m.key;
    if (auto e = onlyKeys(**launcher, path, {"macos_bundle", "windows_program", "android_package"})) return e;
    for (const auto& field : **launcher) {
      if (!field.value.is_string() || field.value.as_string().empty())
        return ConfigurationError{"Launcher " + m.key + "." + field.key + " must be a nonempty string"};
      if (field.key == "macos_bundle") {
        if (field.value.as_string().find_first_of("/ ") != std::string::npos)
          return ConfigurationError{"Invalid bundle identifier for launcher " + m.key};
        c.launchers[m.key] = field.value.as_string();
      }
    }
  }
  return std::nullopt;
}

// Every action the configuration can run, in one fixed order.
std::vector<const std::string*> actionsInUse(const Configuration& c) {
  std::vector<const std::string*> out;
  for (const auto& [chord, action] : c.bindings) out.push_back(&action);
  for (const auto& [app, keymap] : c.appBindings)
    for (const auto& [chord, action] : keymap) out.push_back(&action);
  for (const auto& [name, target] : c.mods) out.push_back(&target);
  out.push_back(&c.capsTap);
  return out;
}

}  // namespace

std::vector<std::string> actionParts(std::string_view action) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= action.size()) {
    size_t colon = action.find(':', start);
    if (colon == std::string_view::npos) colon = action.size();
    if (colon > start) parts.emplace_back(action.substr(start, colon - start));
    start = colon + 1;
  }
  return parts;
}

std::string_view rawText(CapsTapCancelPolicy policy) {
  return policy == CapsTapCancelPolicy::mapped ? "mapped" : "any_key";
}

std::optional<CapsTapCancelPolicy> capsTapCancelPolicy(std::string_view raw) {
  if (raw == "any_key") return CapsTapCancelPolicy::anyKey;
  if (raw == "mapped") return CapsTapCancelPolicy::mapped;
  return std::nullopt;
}

std::optional<ConfigurationError> Configuration::validateAction(std::string_view action, int64_t version) {
  if (oneOf(action, {"native", "language", "terminal", "english"})) return std::nullopt;
  if (action == "block" && version >= 2) return std::nullopt;
  if (action.starts_with("launch:") && action.size() > 7) return std::nullopt;
  if (action.starts_with("command:") && action.size() > 8) return std::nullopt;
  if (action.starts_with("key:")) {
    auto chord = Chord::parse(action.substr(4), true);
    if (!chord) return chord.error();
    return std::nullopt;
  }
  const auto parts = actionParts(action);
  if (parts.size() == 2) {
    if (oneOf(parts[0], {"focus", "move"}) && oneOf(parts[1], {"left", "down", "up", "right"})) return std::nullopt;
    if (parts[0] == "workspace" && (oneOf(parts[1], {"previous", "next"}) || workspaceNumber(parts[1])))
      return std::nullopt;
  }
  return ConfigurationError{"Unsupported macOS action: " + std::string(action)};
}

std::expected<Configuration, ConfigurationError> Configuration::parse(std::string_view text) {
  auto doc = toml::parse_with_region(text);
  if (!doc) {
    const auto& r = doc.error();
    const auto& e = r.error;
    std::string place = r.singlePosition()
                            ? "at " + positionText(e.line, e.column)
                            : "from " + positionText(e.line, e.column) + " to " + positionText(r.endLine, r.endColumn);
    return fault("TOML parse error: " + e.message + " (" + place + ")");
  }
  const Object& root = doc->as_object();
  if (auto e = onlyKeys(root, "root", {"version", "caps", "keymap", "macos", "windows", "android", "launchers"}))
    return Unexpected(*e);

  int64_t version = 0;
  const Value* v = root.find("version");
  if (!v || !v->is_integer() || !v->get_i64(&version) || version < 1 || version > 3)
    return fault("version must be integer 1, 2, or 3");

  auto caps = tableAt(root, "caps");
  if (!caps) return Unexpected(caps.error());
  const Value* tap = *caps ? (*caps)->find("tap") : nullptr;
  if (!tap || !tap->is_string()) return fault("[caps] tap string is required");
  if (auto e = onlyKeys(**caps, "caps", {"tap"})) return Unexpected(*e);
  if (auto e = validateAction(tap->as_string(), version)) return Unexpected(*e);
  if (tap->as_string() == "block") return fault("caps.tap must be a one-shot action; block belongs in a keymap");

  Configuration c;
  c.capsTap = tap->as_string();

  auto keymap = tableAt(root, "keymap");
  if (!keymap) return Unexpected(keymap.error());
  auto bindings = readKeymap(*keymap, version);
  if (!bindings) return Unexpected(bindings.error());
  c.bindings = std::move(*bindings);

  auto macos = tableAt(root, "macos");
  if (!macos) return Unexpected(macos.error());
  if (*macos)
    if (auto e = readMacos(**macos, version, c)) return Unexpected(*e);

  auto launchers = tableAt(root, "launchers");
  if (!launchers) return Unexpected(launchers.error());
  if (*launchers)
    if (auto e = readLaunchers(**launchers, c)) return Unexpected(*e);

  const auto actions = actionsInUse(c);
  for (const std::string* action : actions)
    if (action->starts_with("command:") && !c.commands.contains(action->substr(8)))
      return fault(*action + " requires an entry in [macos.commands]");
  for (const std::string* action : actions)
    if (action->starts_with("launch:")) {
      const std::string name = action->substr(7);
      if (!c.launchers.contains(name)) return fault("launch:" + name + " requires [launchers." + name + "] macos_bundle");
    }
  return c;
}

}  // namespace velmora::keyboard
