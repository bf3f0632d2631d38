#pragma once
// The command channel's argument reader: a call's JSON object of named
// arguments, read key by key into the operation's types. Failures read
// "invalid args `{key}` for command `{name}`: {reason}", the reason being
// "command {name} missing required key {key}" for a missing key, or the JSON
// reader's description of a mismatch. Optional keys may be missing or null;
// unknown keys are ignored.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "velmora/json.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace velmora::shell {

struct InvokeCall;

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

inline std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

class Args {
 public:
  // Fails only on a body that is no JSON at all; a body that is not an
  // object has no keys.
  static Result<Args> read(std::string command, std::string_view body);
  static Result<Args> read(const InvokeCall& call);

  const std::string& command() const { return command_; }
  const json::Value& value() const { return value_; }
  const json::Value* find(std::string_view key) const { return value_.find(key); }

  template <class T>
  Result<T> get(std::string_view key) const {
    const json::Value* v = find(key);
    if constexpr (detail::is_optional<T>::value) {
      if (!v || v->is_null()) return T{};
    }
    if (!v) return fail(invalid_args_text(command_, key, fmt::format("command {} missing required key {}", command_, key)));
    auto decoded = serde::from_json_value<T>(*v, serde::DecodeOptions{.sorted_keys = false, .null_text = "null"});
    if (!decoded) return fail(invalid_args_text(command_, key, decoded.error().message));
    return std::move(*decoded);
  }

  // A key whose value is a record of another module, checked for its JSON
  // kind only here; `expecting` names it in the mismatch ("struct BarSettings").
  Result<json::Value> get_object(std::string_view key, std::string_view expecting) const;
  // A unit-variant enum: a string among `names`.
  Result<std::string> get_enum(std::string_view key, std::initializer_list<std::string_view> names) const;

 private:
  std::string command_;
  json::Value value_;
};

}  // namespace velmora::shell
