#include "wallpaper_config/performance_rules.hpp"

#include "wallpaper_config/active_document.hpp"
#include "wallpaper_config/stored_config.hpp"

namespace velmora_ui::wallpaper_config {

namespace {
std::string keep_unless(std::string value, std::string_view a, std::string_view b, std::string_view otherwise) {
  if (value == a || value == b) return value;
  return std::string(otherwise);
}
}  // namespace

PerformanceRules normalized(PerformanceRules rules) {
  rules.onFullscreen = keep_unless(std::move(rules.onFullscreen), "mute", "pause", "keep");
  rules.onMaximized = keep_unless(std::move(rules.onMaximized), "mute", "pause", "keep");
  rules.onOtherAudio = keep_unless(std::move(rules.onOtherAudio), "mute", "pause", "keep");
  rules.onBattery = keep_unless(std::move(rules.onBattery), "keep", "pause", "throttle");
  std::vector<AppRule> kept;
  kept.reserve(rules.appRules.size());
  for (AppRule& rule : rules.appRules) {
    rule.bundleId = std::string(trim_space(rule.bundleId));
    if (rule.appName) {
      std::string name(trim_space(*rule.appName));
      if (name.empty())
        rule.appName.reset();
      else
        rule.appName = std::move(name);
    }
    if (rule.bundleId.empty() && !rule.appName) continue;
    if (rule.condition != "focused") rule.condition = "running";
    rule.action = keep_unless(std::move(rule.action), "mute", "keep", "pause");
    kept.push_back(std::move(rule));
  }
  rules.appRules = std::move(kept);
  return rules;
}

bool is_default(const PerformanceRules& rules) {
  return rules.onFullscreen == "pause" && rules.onMaximized == "keep" && rules.onBattery == "throttle" &&
         rules.onOtherAudio == "keep" && rules.appRules.empty();
}

velmora::Result<WallpaperConfigSnapshot> set_performance_rules_at(const std::filesystem::path& root,
                                                                  PerformanceRules rules) {
  rules = normalized(std::move(rules));
  auto held = lock_active_write(root);
  if (!held) return velmora::fail(held.error());
  StoredWallpaperConfig stored = read_stored_config_at(root);
  stored.rules = rules;
  if (auto st = write_stored_config_at(root, stored); !st) return velmora::fail(st.error());
  ActiveDocument doc = read_or_seed_doc(root);
  doc.rules = std::move(rules);
  if (auto st = write_active_doc_at(root, doc); !st) return velmora::fail(st.error());
  return snapshot_from_doc(doc, root);
}

}  // namespace velmora_ui::wallpaper_config
