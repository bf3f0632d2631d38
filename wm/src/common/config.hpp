#pragma once
// The window manager's whole configuration: config.toml's root with its
// settings, key tables, binding modes, virtual workspaces and modifier
// combinations, read into a Config; the JSON value the configuration actor
// edits, the JSON texts of answers, the record file's RON line and the saved
// document.
//
//   auto cfg = Config::parse(text);              // or the first problem's message
//   cfg->binding_mode_specs[0].first == "default"
//   auto back = config_from_json_value(*cfg->to_json_value());
//   std::string line = *cfg->to_ron_text();      // (settings:(animate:false,...
//   std::string saved = *cfg->to_toml_text();
#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/config_settings.hpp"
#include "common/key_bindings.hpp"
#include "common/virtual_workspace_settings.hpp"
#include "quarn_protocol/serde_codecs.hpp"
#include "quarn_protocol/wm_command.hpp"
#include "sys/hotkey_serde.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm::config {

using quarn_protocol::WmCommand;
using sys::hotkey::Hotkey;

inline constexpr std::string_view kDefaultMode = "default";
inline constexpr std::string_view kReservedDefaultMode = "`default` is reserved and cannot be defined in [binding_modes]";

// A binding as the configuration keeps it: its stored text and command.
using KeySpec = std::pair<std::string, WmCommand>;
using BindingModeSpec = std::pair<std::string, std::vector<KeySpec>>;

struct Config {
  Settings settings;
  // The default mode's bindings with their parsed hotkeys.
  std::vector<std::pair<Hotkey, WmCommand>> keys;
  // Every mode, "default" first, then the others by name.
  std::vector<BindingModeSpec> binding_mode_specs;
  VirtualWorkspaceSettings virtual_workspaces;

  bool operator==(const Config&) const = default;

  // Reads a config.toml text; the error is the first problem's message
  // (with the key path and, for a misspelt name, a suggestion).
  static velmora::Result<Config> parse(std::string_view text);
  // Reads the file (UTF-8) and parses it; under a managing host the
  // default-disable switch and the menu-bar item come out off.
  static velmora::Result<Config> read(const std::filesystem::path& path);

  // Every range and reference problem, one line each; empty when valid.
  std::vector<std::string> validate() const;
  // The configuration check's verdict on a file: read, then validated; the
  // error is the reading error or the validation problems joined by line
  // breaks. The start runs any file that reads and logs those problems.
  static velmora::Result<Config> read_valid(const std::filesystem::path& path);

  // Writes the saved document over the file at `path` (its folder made
  // first) through a temporary beside it, so a broken write never leaves a
  // half file; a symbolic link keeps pointing at its target, which is
  // replaced with its mode kept. Nothing is written when the document
  // cannot be made.
  velmora::Status save(const std::filesystem::path& path) const;

  // The JSON value the configuration actor edits: every object's members by
  // name, the disable hotkey in its table form.
  velmora::Result<velmora::json::Value> to_json_value() const;
  // The configuration's answer text: members in declaration order (the IPC's
  // compact text, the actor's pretty dump).
  velmora::Result<std::string> to_json_text(bool pretty = false) const;
  // The record file's first line: one line of compact RON.
  velmora::Result<std::string> to_ron_text() const;
  // The saved document: settings, key tables, binding modes, virtual
  // workspaces and an empty [modifier_combinations].
  velmora::Result<std::string> to_toml_text() const;
  // Config { settings: Settings { ... }, keys: [...], ... }
  std::string debug_text() const;
};

// `read` unchanged when it failed or validates; else the validation
// problems joined by line breaks.
velmora::Result<Config> validated(velmora::Result<Config> read);

// Every number of `config` that validation refuses (a ratio, a gap, a count,
// a rate, a display's override...) put back to the value `kept` holds
// there: what a change at run time keeps when it is refused. One line per
// refusal, the validation's line and what the setting stays at. The
// findings that are not about a number (rules, names, bindings) stay, for
// the caller to report.
std::vector<std::string> keep_safe_values(Config& config, const Config& kept);

// A Config from the actor's JSON value (the record with `settings`, `keys`,
// `key_specs`, `binding_mode_specs`, `virtual_workspaces`; others ignored).
velmora::serde::Decoded<Config> config_from_json_value(const velmora::json::Value& value);

// "Binding mode `<mode>` references nonexistent mode `<target>`"
std::string nonexistent_mode_message(std::string_view mode, std::string_view target);

// A managing host (velmora_ui) is present: VELMORA_QUARN_MANAGED is set, to anything.
bool managed();
// Under a managing host spaces start active and the menu-bar item is off.
void apply_managed_policy(Config& config);

// The nearest known name appended to a reading error ("\nDid you mean `x`?").
std::string with_name_suggestion(std::string message);
// The same hint for a refusal that names the unknown name first and then
// lists the known ones, which are the candidates:
// "unknown field `settigns`, expected one of `keys`, `settings`".
std::string with_listed_name_suggestion(std::string message);

template <std::same_as<Config> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("Config", field("settings", &T::settings), field("keys", &T::keys),
                   field("binding_mode_specs", &T::binding_mode_specs),
                   field("virtual_workspaces", &T::virtual_workspaces));
}

}  // namespace quarn_wm::config
