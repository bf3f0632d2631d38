#pragma once
// Small readers of JSON members shared by the audio and now-playing records
// of the scenario file and the control socket; errors name the field.
#include <algorithm>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::platform::media_fields {

inline std::string at(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

inline std::unexpected<std::string> fail(const std::string& where, std::string_view key, std::string_view what) {
  return std::unexpected(at(where, key) + ": " + std::string(what));
}

inline Status onlyKnown(const json::Object& o, const std::string& where,
                        std::initializer_list<std::string_view> known) {
  for (const auto& m : o)
    if (std::find(known.begin(), known.end(), m.key) == known.end()) return fail(where, m.key, "unknown field");
  return {};
}

// An optional boolean member.
inline Status boolMember(const json::Object& o, const std::string& where, std::string_view key, bool& out) {
  const json::Value* v = o.find(key);
  if (!v) return {};
  if (!v->is_bool()) return fail(where, key, "expected true or false");
  out = v->as_bool();
  return {};
}

}  // namespace velmora::platform::media_fields
