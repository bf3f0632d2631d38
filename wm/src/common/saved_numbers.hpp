#pragma once
// The JSON value of a record has no form for nan and the infinities (they
// become null), but a saved config.toml must keep what the user wrote:
// `top = nan` is read, passes validation and is saved again as nan. This puts
// the record's non-finite floats back into its encoded tree before the tree
// is written as TOML.
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmora/serde.hpp"

namespace quarn_wm::config {

template <class T>
void keep_non_finite(const T& x, velmora::json::Value& v);

namespace saved_numbers_detail {

template <class T>
struct is_map : std::false_type {};
template <class V, class C, class A>
struct is_map<std::map<std::string, V, C, A>> : std::true_type {};
template <class V, class H, class E, class A>
struct is_map<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace saved_numbers_detail

template <class T>
void keep_non_finite(const T& x, velmora::json::Value& v) {
  namespace d = saved_numbers_detail;
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(x) && v.is_null()) v = static_cast<double>(x);
  } else if constexpr (d::is_optional<T>::value) {
    if (x) keep_non_finite(*x, v);
  } else if constexpr (d::is_vector<T>::value) {
    if (!v.is_array() || v.as_array().size() != x.size()) return;
    for (size_t i = 0; i < x.size(); ++i) keep_non_finite(x[i], v.as_array()[i]);
  } else if constexpr (d::is_pair<T>::value) {
    if (!v.is_array() || v.as_array().size() != 2) return;
    keep_non_finite(x.first, v.as_array()[0]);
    keep_non_finite(x.second, v.as_array()[1]);
  } else if constexpr (d::is_map<T>::value) {
    if (!v.is_object()) return;
    for (const auto& [key, value] : x)
      if (auto* member = v.as_object().find(key)) keep_non_finite(value, *member);
  } else if constexpr (requires { velmora::serde::Codec<T>::for_written(x, [](std::string_view, const auto&) { return true; }); }) {
    // Described records, and records whose codec builds on one.
    if (!v.is_object()) return;
    velmora::serde::Codec<T>::for_written(x, [&](std::string_view name, const auto& member) {
      if (auto* slot = v.as_object().find(name)) keep_non_finite(member, *slot);
      return true;
    });
  }
}

}  // namespace quarn_wm::config
