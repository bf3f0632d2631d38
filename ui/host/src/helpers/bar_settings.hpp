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
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui::commands {
class Call;
}

namespace velmora_ui::bar_settings {

inline constexpr const char* kFileName = "bar.json";
inline constexpr const char* kLogTarget = "velmora_ui::bar_settings";
inline constexpr const char* kReadFailedPrefix = "bar.json을 읽지 못해 기본값으로 봅니다: ";
inline constexpr const char* kParseFailedPrefix = "bar.json을 해석하지 못해 기본값으로 봅니다: ";
inline constexpr double kMaxTopOffset = 120.0;
inline constexpr double kMaxVerticalPadding = 10.0;

enum class BarPosition { automatic, edges };

constexpr auto describe(velmora::serde::of<BarPosition>) {
  using namespace velmora::serde;
  return enumeration<BarPosition>("BarPosition", name(BarPosition::automatic, "automatic"),
                                  name(BarPosition::edges, "edges"));
}

// The provider ids the bar knows, in their order.
const std::vector<std::string>& known_providers();

struct BarSettings {
  bool enabled = true;
  bool showWorkspaces = true;
  bool showAppIcons = true;
  bool showCpu = true;
  bool showMemory = true;
  bool showNetwork = true;
  bool showBattery = true;
  bool showUsage = true;
  bool showFocusedApp = true;
  bool showClock = true;
  bool showMedia = true;
  bool showVolume = true;
  std::vector<std::string> usageProviders = {"codex", "cursor", "zai", "antigravity"};
  bool clockShowDate = true;
  bool clockShowSeconds = false;
  bool clockUse24Hour = true;
  BarPosition position = BarPosition::automatic;
  double topOffset = 0.0;
  double verticalPadding = 5.0;
  bool operator==(const BarSettings&) const = default;
};

constexpr auto describe(velmora::serde::of<BarSettings>) {
  using namespace velmora::serde;
  using S = BarSettings;
  return record<S>("BarSettings", field("enabled", &S::enabled), field("showWorkspaces", &S::showWorkspaces),
                   field("showAppIcons", &S::showAppIcons), field("showCpu", &S::showCpu),
                   field("showMemory", &S::showMemory), field("showNetwork", &S::showNetwork),
                   field("showBattery", &S::showBattery), field("showUsage", &S::showUsage),
                   field("showFocusedApp", &S::showFocusedApp), field("showClock", &S::showClock),
                   field("showMedia", &S::showMedia), field("showVolume", &S::showVolume),
                   field("usageProviders", &S::usageProviders), field("clockShowDate", &S::clockShowDate),
                   field("clockShowSeconds", &S::clockShowSeconds), field("clockUse24Hour", &S::clockUse24Hour),
                   field("position", &S::position), field("topOffset", &S::topOffset),
                   field("verticalPadding", &S::verticalPadding))
      .unknown_fields(Unknown::kIgnore)
      .expecting("struct BarSettings");
}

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
// The settings as received (saved clamped), after the bar process followed
// `enabled`.
velmora::Result<BarSettings> set_bar_settings(velmora::shell::App& app, const BarSettings& settings);
velmora::Result<BarSettings> reset_bar_settings(velmora::shell::App& app);

// The command-table rows.
void read_bar_settings_row(commands::Call& c);
void set_bar_settings_row(commands::Call& c);
void reset_bar_settings_row(commands::Call& c);

}  // namespace velmora_ui::bar_settings
