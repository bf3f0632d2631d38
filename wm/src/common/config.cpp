#include "common/config.hpp"

#include <map>
#include <optional>
#include <set>

#include "quarn_protocol/key_table.hpp"
#include "velmora/toml.hpp"
#include "velmora/toml_document.hpp"

namespace quarn_wm::config {
namespace {

namespace json = velmora::json;
namespace serde = velmora::serde;

// config.toml's root table as read, before the key tables become modes.
struct ConfigFile {
  Settings settings;
  std::map<std::string, WmCommand> keys;
  std::map<std::string, std::map<std::string, WmCommand>> binding_modes;
  VirtualWorkspaceSettings virtual_workspaces;
  std::map<std::string, std::string> modifier_combinations;
};

constexpr auto describe(velmora::serde::of<ConfigFile>) {
  using namespace velmora::serde;
  return record<ConfigFile>("ConfigFile", field("settings", &ConfigFile::settings).required(),
                            field("keys", &ConfigFile::keys).required(),
                            field("binding_modes", &ConfigFile::binding_modes),
                            field("virtual_workspaces", &ConfigFile::virtual_workspaces),
                            field("modifier_combinations", &ConfigFile::modifier_combinations));
}

constexpr std::string_view kKeysKey = "keys";
constexpr std::string_view kSettingsKey = "settings";
constexpr std::string_view kResizeGrow = "resize_window_grow";
constexpr std::string_view kResizeShrink = "resize_window_shrink";

std::string could_not_parse(std::string_view text, std::string_view mode) {
  return "Could not parse hotkey `" + std::string(text) + "` in binding mode `" + std::string(mode) + "`";
}

// Two forms that the reading repairs before anything is read: the bare
// resize commands of the base key table act horizontally, and the retired
// `window_snapping` setting goes, whatever its value.
void repair(json::Value& root) {
  if (!root.is_object()) return;
  if (auto* keys = root.as_object().find(kKeysKey); keys && keys->is_object()) {
    for (json::Member& m : keys->as_object()) {
      if (!m.value.is_string()) continue;
      const std::string& name = m.value.as_string();
      if (name != kResizeGrow && name != kResizeShrink) continue;
      json::Object table;
      table.push_back(name, "horizontal");
      m.value = json::Value(std::move(table));
    }
  }
  if (auto* settings = root.as_object().find(kSettingsKey); settings && settings->is_object())
    settings->as_object().erase(kRetiredWindowSnapping);
}

}  // namespace

std::string nonexistent_mode_message(std::string_view mode, std::string_view target) {
  return "Binding mode `" + std::string(mode) + "` references nonexistent mode `" + std::string(target) + "`";
}

velmora::Result<Config> Config::parse(std::string_view text) {
  auto tree = velmora::toml::parse(text);
  if (!tree) return velmora::fail(with_name_suggestion(tree.error().text()));
  repair(*tree);
  auto file = velmora::serde::from_toml_value<ConfigFile>(*tree);
  if (!file) return velmora::fail(with_name_suggestion(file.error().text_with_key_path()));
  if (file->binding_modes.contains(std::string(kDefaultMode))) return velmora::fail(std::string(kReservedDefaultMode));

  std::vector<std::pair<std::string_view, const std::map<std::string, WmCommand>*>> modes;
  std::set<std::string_view> names{kDefaultMode};
  modes.emplace_back(kDefaultMode, &file->keys);
  for (const auto& [name, table] : file->binding_modes) {
    modes.emplace_back(name, &table);
    names.insert(name);
  }

  Config out;
  out.settings = std::move(file->settings);
  out.virtual_workspaces = std::move(file->virtual_workspaces);
  for (const auto& [mode, table] : modes) {
    BindingModeSpec spec{std::string(mode), {}};
    for (const auto& [written, command] : *table) {
      std::string stored = stored_binding_text(written, file->modifier_combinations);
      auto parsed = sys::hotkey::parse_mods_and_optional_key(stored);
      if (!parsed || !parsed->key) return velmora::fail(could_not_parse(written, mode));
      if (auto target = binding_mode_target(command); target && !names.contains(*target))
        return velmora::fail(nonexistent_mode_message(mode, *target));
      if (mode == kDefaultMode) out.keys.emplace_back(Hotkey{parsed->modifiers, *parsed->key}, command);
      spec.second.emplace_back(std::move(stored), command);
    }
    out.binding_mode_specs.push_back(std::move(spec));
  }
  return out;
}

velmora::Result<json::Value> Config::to_json_value() const {
  auto settings_value = settings_to_json_value(settings);
  if (!settings_value) return settings_value;
  auto keys_value = serde::to_json_value(keys, {.sorted_keys = true});
  if (!keys_value) return keys_value;
  auto modes_value = serde::to_json_value(binding_mode_specs, {.sorted_keys = true});
  if (!modes_value) return modes_value;
  json::Object root;
  root.push_back("binding_mode_specs", std::move(*modes_value));
  root.push_back("keys", std::move(*keys_value));
  root.push_back("settings", std::move(*settings_value));
  root.push_back("virtual_workspaces", virtual_workspaces_to_json_value(virtual_workspaces));
  return json::Value(std::move(root));
}

velmora::Result<std::string> Config::to_json_text(bool pretty) const {
  auto v = serde::to_json_value(*this);
  if (!v) return std::unexpected(v.error());
  return json::write(*v, {.pretty = pretty});
}

velmora::Result<std::string> Config::to_ron_text() const { return serde::to_ron_text(*this); }

std::string Config::debug_text() const { return serde::to_debug_text(*this); }

namespace {

// A mode's bindings as a table keyed by their texts; a text given twice keeps
// its later command. Keys in byte order, so saving twice writes the same text.
velmora::Result<json::Value> key_table(const std::vector<KeySpec>& specs) {
  std::map<std::string, const WmCommand*> by_text;
  for (const auto& [text, command] : specs) by_text.insert_or_assign(text, &command);
  json::Object table;
  for (const auto& [text, command] : by_text) {
    auto v = quarn_protocol::binding_toml_value(*command);
    if (!v) return std::unexpected(v.error());
    table.push_back(text, std::move(*v));
  }
  return json::Value(std::move(table));
}

}  // namespace

velmora::Result<std::string> Config::to_toml_text() const {
  auto settings_value = settings_to_toml_value(settings);
  if (!settings_value) return std::unexpected(settings_value.error());
  json::Value keys_value = json::Object{};
  if (!binding_mode_specs.empty() && binding_mode_specs.front().first == kDefaultMode) {
    auto table = key_table(binding_mode_specs.front().second);
    if (!table) return std::unexpected(table.error());
    keys_value = std::move(*table);
  }
  // Every mode after the first, whatever its name; a name given twice keeps
  // its later bindings.
  std::map<std::string, const std::vector<KeySpec>*> later_modes;
  for (size_t i = 1; i < binding_mode_specs.size(); ++i)
    later_modes.insert_or_assign(binding_mode_specs[i].first, &binding_mode_specs[i].second);
  json::Object modes;
  for (const auto& [name, specs] : later_modes) {
    auto table = key_table(*specs);
    if (!table) return std::unexpected(table.error());
    modes.push_back(name, std::move(*table));
  }
  json::Object doc;
  doc.push_back("settings", std::move(*settings_value));
  doc.push_back("keys", std::move(keys_value));
  doc.push_back("binding_modes", json::Value(std::move(modes)));
  doc.push_back("virtual_workspaces", virtual_workspaces_to_toml_value(virtual_workspaces));
  // The stored key texts already spell the combinations out.
  doc.push_back("modifier_combinations", json::Object{});
  velmora::toml::DocumentStyle style;
  style.table_array = [](const std::vector<std::string>& path) { return path.front() == "virtual_workspaces"; };
  return velmora::toml::write_document(json::Value(std::move(doc)), style);
}

// ---- the actor's JSON value ----

namespace {

constexpr std::string_view kRecordFields[] = {"settings", "keys", "key_specs", "binding_mode_specs",
                                              "virtual_workspaces"};
enum RecordField : size_t { kSettings, kKeys, kKeySpecs, kModeSpecs, kWorkspaces };

}  // namespace

serde::Decoded<Config> config_from_json_value(const json::Value& value) {
  serde::Decoder d(serde::Form::kJsonValue, {.sorted_keys = true, .null_text = "null"});
  const auto failed = [&] { return std::unexpected(d.take_error()); };

  Config out;
  std::vector<std::pair<BindingHotkey, WmCommand>> keys;
  std::vector<KeySpec> key_specs;
  bool seen[5] = {};
  // Reads one member's value into its place; false after a failure.
  const auto read = [&](size_t field, const json::Value& v) -> bool {
    seen[field] = true;
    switch (field) {
      case kSettings: {
        auto s = settings_from_json_value(v);
        if (!s) {
          d.fail(s.error().message);
          return false;
        }
        out.settings = std::move(*s);
        return true;
      }
      case kKeys: return serde::Codec<decltype(keys)>::decode(v, keys, d);
      case kKeySpecs: return serde::Codec<decltype(key_specs)>::decode(v, key_specs, d);
      case kModeSpecs: return serde::Codec<decltype(out.binding_mode_specs)>::decode(v, out.binding_mode_specs, d);
      default: {
        auto w = virtual_workspaces_from_json_value(v);
        if (!w) {
          d.fail(w.error().message);
          return false;
        }
        out.virtual_workspaces = std::move(*w);
        return true;
      }
    }
  };

  if (value.is_object()) {
    for (const json::Member* m : serde::detail::visit_order(value.as_object(), d)) {
      size_t field = 0;
      while (field < 5 && kRecordFields[field] != m->key) ++field;
      if (field == 5) continue;  // other members are not the record's
      if (seen[field]) {
        d.fail("duplicate field `" + m->key + "`");
        return failed();
      }
      if (!read(field, m->value)) return failed();
    }
    for (size_t field : {kSettings, kKeys, kWorkspaces})
      if (!seen[field]) {
        d.fail("missing field `" + std::string(kRecordFields[field]) + "`");
        return failed();
      }
  } else if (value.is_array()) {
    const auto& items = value.as_array();
    if (items.size() != 5) {
      d.fail("invalid length " + std::to_string(items.size()) + ", expected " +
             (items.size() > 5 ? std::string("fewer elements in array")
                               : std::string("struct ConfigRecord with 5 elements")));
      return failed();
    }
    for (size_t field = 0; field < 5; ++field)
      if (!read(field, items[field])) return failed();
  } else {
    d.invalid_type(value, "struct ConfigRecord");
    return failed();
  }

  for (auto& [hotkey, command] : keys) out.keys.emplace_back(hotkey.value, std::move(command));
  if (out.binding_mode_specs.empty()) {
    // Only the parsed hotkeys came: their display texts become the mode's.
    if (key_specs.empty())
      for (const auto& [hotkey, command] : out.keys) key_specs.emplace_back(hotkey.display(), command);
    out.binding_mode_specs.emplace_back(std::string(kDefaultMode), std::move(key_specs));
  }
  return out;
}

}  // namespace quarn_wm::config
