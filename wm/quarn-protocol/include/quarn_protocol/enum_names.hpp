#pragma once
// Names of the vocabulary's plain enumerations. Each enumeration has one
// snake_case spelling used in every encoding and a CamelCase one used in
// diagnostic printing; EnumNames<E> holds both in declaration order.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quarn_protocol {

template <class E>
struct EnumNames;  // specialised next to each enumeration

template <class E>
constexpr std::string_view name_of(E value) {
  return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

template <class E>
constexpr std::string_view camel_name_of(E value) {
  return EnumNames<E>::camel[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive lookup of a snake_case name.
template <class E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace quarn_protocol
