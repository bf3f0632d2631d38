#include "helpers/bar_settings.hpp"

#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/log.hpp"

namespace velmora_ui::bar_settings {

namespace fs = std::filesystem;
namespace json = velmora::json;

bool read_enabled_at(const fs::path& support_dir) {
  const fs::path file = support_dir / kFileName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return true;
  auto text = velmora::atomic_file::read_text(file);
  if (!text) {
    velmora::log::warn("velmora_ui::bar_settings", std::string(kReadFailedPrefix) + text.error());
    return true;
  }
  auto v = json::parse(*text, {.duplicates = json::DuplicateKeys::kRefuse});
  std::string problem;
  if (!v) problem = v.error().text();
  else if (!v->is_object()) problem = "invalid type: expected struct BarSettings";
  else if (const json::Value* on = v->find("enabled"); on && !on->is_bool())
    problem = "invalid type for `enabled`: expected a boolean";
  if (!problem.empty()) {
    velmora::log::warn("velmora_ui::bar_settings", std::string(kParseFailedPrefix) + problem);
    return true;
  }
  const json::Value* on = v->find("enabled");
  return !on || on->as_bool();
}

}  // namespace velmora_ui::bar_settings
