#pragma once
// When the engine pauses, mutes or throttles the wallpaper: four situations
// and per-application rules. velmora_ui stores the record twice (the rules of
// active.json, which the engine follows, and of wallpaper-config.json, which
// outlives it); both programs share this JSON form. Readers keep any words;
// only `normalized` restricts them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui::wallpaper_config {

struct WallpaperConfigSnapshot;

struct AppRule {
  std::string bundleId;
  std::optional<std::string> appName;
  std::string condition = "running";
  std::string action = "pause";
  bool operator==(const AppRule&) const = default;
};

struct PerformanceRules {
  std::string onFullscreen = "pause";
  std::string onMaximized = "keep";
  std::string onBattery = "throttle";
  std::string onOtherAudio = "keep";
  std::vector<AppRule> appRules;
  bool operator==(const PerformanceRules&) const = default;
};

// Every member optional, unknown members skipped, a repeated member refused,
// objects only (no positional arrays).
constexpr auto describe(velmora::serde::of<AppRule>) {
  using namespace velmora::serde;
  return record<AppRule>("AppRule", field("bundleId", &AppRule::bundleId),
                         field("appName", &AppRule::appName).skip_if_none(), field("condition", &AppRule::condition),
                         field("action", &AppRule::action))
      .unknown_fields(Unknown::kIgnore)
      .by_position(false);
}

constexpr auto describe(velmora::serde::of<PerformanceRules>) {
  using namespace velmora::serde;
  return record<PerformanceRules>(
             "PerformanceRules", field("onFullscreen", &PerformanceRules::onFullscreen),
             field("onMaximized", &PerformanceRules::onMaximized), field("onBattery", &PerformanceRules::onBattery),
             field("onOtherAudio", &PerformanceRules::onOtherAudio), field("appRules", &PerformanceRules::appRules))
      .unknown_fields(Unknown::kIgnore)
      .by_position(false);
}

// The words the engine acts on; names trimmed, nameless rules dropped.
PerformanceRules normalized(PerformanceRules rules);
bool is_default(const PerformanceRules& rules);

// Normalises, stores the rules in wallpaper-config.json, then in active.json.
velmora::Result<WallpaperConfigSnapshot> set_performance_rules_at(const std::filesystem::path& root,
                                                                  PerformanceRules rules);

}  // namespace velmora_ui::wallpaper_config
