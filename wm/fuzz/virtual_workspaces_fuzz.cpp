// [virtual_workspaces] from an untrusted config.toml: read or refused with a
// message, never a crash; title patterns go to RE2 only; a table that reads
// is validated, its rules compiled and matched, and it saves and reads back
// to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/app_rule_matcher.hpp"
#include "common/virtual_workspace_settings.hpp"
#include "velmora/toml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarn_wm::config;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = velmora::toml::parse(text);
  if (!tree || !tree->is_object()) return 0;
  const auto* table = tree->find("virtual_workspaces");
  if (!table) return 0;
  auto s = virtual_workspaces_from_toml_value(*table);
  if (!s) return 0;
  (void)s->validate();
  const WindowFacts window{"com.example.App", "Example", "A title — ünïcode", "AXWindow", "AXDialog"};
  for (const AppWorkspaceRule& rule : s->app_rules)
    if (auto m = AppRuleMatcher::compile(rule)) (void)m->matches(window);
  auto saved = virtual_workspaces_to_toml(*s);
  if (!saved) return 0;
  auto again = velmora::toml::parse(*saved);
  if (!again) std::abort();
  auto back = virtual_workspaces_from_toml_value(*again->find("virtual_workspaces"));
  if (!back || virtual_workspaces_to_toml(*back) != saved) std::abort();
  auto value = virtual_workspaces_from_json_value(virtual_workspaces_to_json_value(*back));
  if (!value) std::abort();
  return 0;
}
