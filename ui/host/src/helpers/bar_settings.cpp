#include "helpers/bar_settings.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "desktop/desktop_settings.hpp"
#include "library/package_files.hpp"
#include "shell/command_table.hpp"
#include "shell/settings_argument.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/log.hpp"
#include "velmora/support_dir.hpp"
#include "velmora/utf8.hpp"

namespace velmora_ui::bar_settings {

namespace fs = std::filesystem;

namespace bar_settings_impl {

// The settings as read, and whether the file was there but unusable.
struct Loaded {
  BarSettings settings;
  bool damaged = false;
};

Loaded load(const fs::path& support_dir, bool warn) {
  // A JSON settings file like the others of the support folder: a link the
  // user made is read through (saving replaces the link, never writes
  // through it), and a missing file or a link to nothing is the defaults.
  auto text = files::read_config_file_if_present(support_dir / kFileName);
  if (text && *text && !velmora::utf8::valid(**text)) text = velmora::fail(velmora::atomic_file::kNotUtf8Text);
  if (!text) {
    if (warn) velmora::log::warn(kLogTarget, std::string(kReadFailedPrefix) + text.error());
    return {clamped({}), true};
  }
  if (!*text) return {clamped({}), false};
  auto parsed = velmora::serde::from_json_text<BarSettings>(**text);
  if (!parsed) {
    if (warn) velmora::log::warn(kLogTarget, std::string(kParseFailedPrefix) + parsed.error().text());
    return {clamped({}), true};
  }
  return {clamped(std::move(*parsed)), false};
}

}  // namespace bar_settings_impl

std::vector<std::string> resolve_usage_providers(const std::vector<std::string>& names) {
  const std::set<std::string> given(names.begin(), names.end());
  std::vector<std::string> out;
  for (const auto& id : known_providers())
    if (given.count(id)) out.push_back(id);
  return out;
}

BarSettings clamped(BarSettings s) {
  // Written so that NaN, which no JSON text holds, would not pass either.
  s.topOffset = s.topOffset > 0.0 ? std::min(s.topOffset, kMaxTopOffset) : 0.0;
  s.verticalPadding = s.verticalPadding > 0.0 ? std::min(s.verticalPadding, kMaxVerticalPadding) : 0.0;
  s.usageProviders = resolve_usage_providers(s.usageProviders);
  return s;
}

BarSettings read_settings_at(const fs::path& support_dir) { return bar_settings_impl::load(support_dir, true).settings; }

bool read_enabled_at(const fs::path& support_dir) { return read_settings_at(support_dir).enabled; }

velmora::Status save_settings_at(const fs::path& support_dir, const BarSettings& settings) {
  const fs::path file = support_dir / kFileName;
  // A file read as the defaults because it was damaged is kept before the
  // defaults-based save replaces it.
  if (bar_settings_impl::load(support_dir, false).damaged)
    if (auto kept = velmora::atomic_file::keep_damaged(file); !kept) return kept;
  return velmora::serde::write_json_file(file, clamped(settings));
}

velmora::Result<BarSettings> read_bar_settings() {
  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  return read_settings_at(*root);
}

namespace bar_settings_impl {

// Stores what `change` makes of the stored settings, under the supervisor's
// lock that every writer of bar.json holds; answers what was stored.
velmora::Result<BarSettings> store(velmora::shell::App& app,
                                   const std::function<velmora::Result<BarSettings>(const BarSettings&)>& change) {
  BarSettings next;
  auto st = desktop::update_bar_settings(
      app,
      [&](const fs::path& dir) -> velmora::Result<bool> {
        auto changed = change(read_settings_at(dir));
        if (!changed) return velmora::fail(changed.error());
        next = clamped(std::move(*changed));
        return next.enabled;
      },
      [&next](const fs::path& dir) { return save_settings_at(dir, next); });
  if (!st) return velmora::fail(st.error());
  return next;
}

}  // namespace bar_settings_impl

velmora::Result<BarSettings> set_bar_settings(velmora::shell::App& app, const BarSettings& settings) {
  return bar_settings_impl::store(app, [&settings](const BarSettings&) { return velmora::Result<BarSettings>(settings); });
}

velmora::Result<BarSettings> set_bar_settings(velmora::shell::App& app, const velmora::json::Value& changes) {
  return bar_settings_impl::store(
      app, [&changes](const BarSettings& stored) { return commands::merge_settings(stored, changes); });
}

velmora::Result<BarSettings> reset_bar_settings(velmora::shell::App& app) { return set_bar_settings(app, BarSettings{}); }

void read_bar_settings_row(commands::Call& c) {
  if (c) c.answer(read_bar_settings());
}

void set_bar_settings_row(commands::Call& c) {
  velmora::json::Value changes = c.record("settings", "struct BarSettings");
  if (!c) return;
  if (auto checked = commands::check_settings_argument<BarSettings>(changes, c.name(), "settings"); !checked)
    return c.error_text(checked.error());
  c.answer(set_bar_settings(c.app(), changes));
}

void reset_bar_settings_row(commands::Call& c) {
  if (c) c.answer(reset_bar_settings(c.app()));
}

}  // namespace velmora_ui::bar_settings
