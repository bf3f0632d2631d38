#pragma once
// A settings record that a command receives from the page ("settings" of
// set_bar_settings, set_desktop_settings): a JSON object of the record's own
// keys, each of the record's type. Anything else is refused with the
// argument error before anything is stored: a list or other non-object, a key
// the record does not have (named in the error), a value of the wrong type.
// Keys it leaves out keep their stored values, so a partial object changes
// only what it names and never puts the rest back to the defaults.
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/shell_args.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui::commands {

inline constexpr const char* kUnknownFieldFormat = "unknown field `{}`, expected one of {}";

// The given object checked as above; the check of a record read from a file
// is another (there unknown keys are ignored).
template <class T>
velmora::Status check_settings_argument(const velmora::json::Value& given, std::string_view command,
                                        std::string_view key) {
  const auto refuse = [&](std::string_view reason) {
    return velmora::fail(velmora::shell::invalid_args_text(command, key, reason));
  };
  auto defaults = velmora::serde::to_json_value(T{});
  if (!defaults || !defaults->is_object()) return refuse("settings record unavailable");
  if (!given.is_object()) return refuse(fmt::format("invalid type: {}, expected an object", velmora::json::write(given)));
  std::string known;
  for (const auto& m : defaults->as_object()) known += (known.empty() ? "" : ", ") + fmt::format("`{}`", m.key);
  for (const auto& m : given.as_object())
    if (!defaults->as_object().contains(m.key)) return refuse(fmt::format(kUnknownFieldFormat, m.key, known));
  auto decoded = velmora::serde::from_json_value<T>(given, {.sorted_keys = false, .null_text = "null"});
  if (!decoded) return refuse(decoded.error().message);
  return {};
}

// `stored` with the keys of a checked `given` put over it.
template <class T>
velmora::Result<T> merge_settings(const T& stored, const velmora::json::Value& given) {
  auto merged = velmora::serde::to_json_value(stored);
  if (!merged || !merged->is_object()) return velmora::fail(merged ? std::string("settings record unavailable") : merged.error());
  for (const auto& m : given.as_object()) merged->as_object().set(m.key, m.value);
  auto decoded = velmora::serde::from_json_value<T>(*merged, {.sorted_keys = false, .null_text = "null"});
  if (!decoded) return velmora::fail(decoded.error().message);
  return std::move(*decoded);
}

}  // namespace velmora_ui::commands
