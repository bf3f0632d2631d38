#pragma once
// Small readers of JSON members shared by the audio and now-playing records
// of the scenario file and the control socket; errors name the field.
#include <algorithm>
#include <expected>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop_scenario.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::platform::media_fields {

inline std::string at(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

inline std::unexpected<std::string> field_fail(const std::string& where, std::string_view key, std::string_view what) {
  return std::unexpected(at(where, key) + ": " + std::string(what));
}

inline Status onlyKnown(const json::Object& o, const std::string& where,
                        std::initializer_list<std::string_view> known) {
  for (const auto& m : o)
    if (std::find(known.begin(), known.end(), m.key) == known.end()) return field_fail(where, m.key, "unknown field");
  return {};
}

// An optional boolean member.
inline Status boolMember(const json::Object& o, const std::string& where, std::string_view key, bool& out) {
  const json::Value* v = o.find(key);
  if (!v) return {};
  if (!v->is_bool()) return field_fail(where, key, "expected true or false");
  out = v->as_bool();
  return {};
}

// One member of the scenario file named by VELMORA_SIM_DESKTOP, when there is
// one (the desktop has already refused a file it cannot use).
inline std::optional<json::Value> scenarioFileMember(std::string_view key) {
  auto text = scenarioTextFromEnvironment();
  if (!text || !*text) return std::nullopt;
  auto doc = json::parse(**text);
  if (!doc || !doc->is_object() || !doc->find(key)) return std::nullopt;
  return *doc->find(key);
}

}  // namespace velmora::platform::media_fields
