#pragma once
// The few JSON-value shapes the codec looks for, as pointers that are null
// when the value has another kind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plexa_bridge/json.hpp"

namespace plexa_bridge::complex_codec::jv {

namespace json = velmora::json;

inline const json::Object* object(const Json& v) { return v.is_object() ? &v.as_object() : nullptr; }
inline json::Object* object(Json& v) { return v.is_object() ? &v.as_object() : nullptr; }
inline const json::Array* array(const Json& v) { return v.is_array() ? &v.as_array() : nullptr; }
inline const std::string* string(const Json& v) { return v.is_string() ? &v.as_string() : nullptr; }
inline std::optional<bool> boolean(const Json& v) {
  if (!v.is_bool()) return std::nullopt;
  return v.as_bool();
}
// A non-negative integer.
inline std::optional<std::uint64_t> uint(const Json& v) {
  std::uint64_t u;
  if (v.is_integer() && v.get_u64(&u)) return u;
  return std::nullopt;
}
// A negative integer.
inline std::optional<std::int64_t> negint(const Json& v) {
  std::int64_t i;
  if (v.is_integer() && v.get_i64(&i) && i < 0) return i;
  return std::nullopt;
}
inline std::optional<double> floating(const Json& v) {
  if (!v.is_float()) return std::nullopt;
  return v.as_double();
}

inline const Json* get(const Json& v, std::string_view key) { return v.find(key); }
inline const std::string* get_string(const Json& v, std::string_view key) {
  const Json* m = v.find(key);
  return m ? string(*m) : nullptr;
}
inline const json::Array* get_array(const Json& v, std::string_view key) {
  const Json* m = v.find(key);
  return m ? array(*m) : nullptr;
}
inline bool has(const Json& v, std::string_view key) { return v.find(key) != nullptr; }

inline Json make_object() { return Json(json::Object{}); }
inline Json make_array(std::size_t reserve = 0) {
  json::Array a;
  a.reserve(reserve);
  return Json(std::move(a));
}
inline void push(Json& arr, Json v) { arr.as_array().push_back(std::move(v)); }
inline void append(Json& obj, std::string key, Json v) { obj.as_object().push_back(std::move(key), std::move(v)); }
inline void reserve_members(Json& obj, std::size_t n) { obj.as_object().reserve(n); }

// A copy of an object without one member.
inline Json without(const Json& obj, std::string_view key) {
  Json out = obj;
  out.as_object().erase(key);
  return out;
}
// Replaces a member's value where it stands.
inline void replace(Json& obj, std::string_view key, Json v) { obj.as_object().set(std::string(key), std::move(v)); }

inline std::string compact(const Json& v) { return json::write(v); }

}  // namespace plexa_bridge::complex_codec::jv
