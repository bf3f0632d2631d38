#pragma once
// bar.json, the settings of VelmoraBar: whether it runs at all, which of its
// modules show, which usage providers it asks, the clock, its placement and
// two distances. velmora_ui owns the file: its defaults and limits, the read
// that falls back to the defaults, the atomic write, and the commands
// read_bar_settings, set_bar_settings and reset_bar_settings. The bar reads
// the same file and re-reads it when the folder changes.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell.hpp"
#include "velmora/bar_file.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::commands {
class Call;
}

namespace velmora_ui::bar_settings {

inline constexpr const char* kFileName = velmora::bar_file::kFileName;
inline constexpr const char* kLogTarget = "velmora_ui::bar_settings";
inline constexpr const char* kReadFailedPrefix = "bar.json을 읽지 못해 기본값으로 봅니다: ";
inline constexpr const char* kParseFailedPrefix = "bar.json을 해석하지 못해 기본값으로 봅니다: ";
inline constexpr double kMaxTopOffset = velmora::bar_file::kMaxTopOffset;
inline constexpr double kMaxVerticalPadding = velmora::bar_file::kMaxVerticalPadding;

// The record the bar reads too.
using velmora::bar_file::BarPosition;
using velmora::bar_file::BarSettings;
using velmora::bar_file::known_providers;

// The known ids among `names`, in the known order, each once.
std::vector<std::string> resolve_usage_providers(const std::vector<std::string>& names);
// The distances brought into their ranges and the providers resolved.
BarSettings clamped(BarSettings settings);

// Never fails: a missing file is the defaults, an unreadable or unparsable
// one the defaults after a warning; always clamped.
BarSettings read_settings_at(const std::filesystem::path& support_dir);
// `enabled` of that read, for the helper supervisor.
bool read_enabled_at(const std::filesystem::path& support_dir);
// Writes the clamped settings as pretty JSON through the atomic write; a
// damaged file there is kept as bar.json.damaged first.
velmora::Status save_settings_at(const std::filesystem::path& support_dir, const BarSettings& settings);

// The bodies of the three commands.
velmora::Result<BarSettings> read_bar_settings();
// Stores the settings (clamped) after the bar process followed `enabled`, and
// answers what was stored: what bar.json holds and the next read gives.
velmora::Result<BarSettings> set_bar_settings(velmora::shell::App& app, const BarSettings& settings);
// The same for the keys of a checked settings object put over what is
// stored (a key left out keeps its stored value).
velmora::Result<BarSettings> set_bar_settings(velmora::shell::App& app, const velmora::json::Value& changes);
velmora::Result<BarSettings> reset_bar_settings(velmora::shell::App& app);

// The command-table rows.
void read_bar_settings_row(commands::Call& c);
void set_bar_settings_row(commands::Call& c);
void reset_bar_settings_row(commands::Call& c);

}  // namespace velmora_ui::bar_settings
