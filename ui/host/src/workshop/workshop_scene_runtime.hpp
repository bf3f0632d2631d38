#pragma once
// Readers of the loose values of a Wallpaper Engine scene.json (a number, a
// text of numbers, an array, or an object wrapping the value under `value`
// and perhaps binding it to a user property under `user`), the file-name
// maker for everything written into a converted package's assets folder, and
// the conversion of project.json's user properties into a package's
// property schema. Pure, except that sanitize_asset_filename records the name
// it hands out in the caller's set.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/json.hpp"

namespace velmora_ui {

// Longest stem of a file name in assets/, before the "_N" suffix and the
// extension: archive paths may run to 4,096 bytes, file names only to 255.
inline constexpr size_t kAssetStemMax = 200;

// The text with its ASCII letters lower-cased.
std::string ascii_lower(std::string_view text);
// Whether the texts are equal but for the case of ASCII letters.
bool ascii_iequal(std::string_view a, std::string_view b);

// The text without its leading and trailing Unicode white space.
std::string_view trim_space(std::string_view text);

// A scene value bound to a user property.
struct PropBind {
  std::string user;
  // "true"/"false", a text as given, or another value's compact JSON.
  std::optional<std::string> condition;

  bool operator==(const PropBind&) const = default;
};

using Vec3 = std::array<double, 3>;
using Rgb = std::array<uint8_t, 3>;

// {"user": …, "condition": …}, the condition only when there is one.
velmora::json::Value prop_bind_json(const PropBind& bind);
// The Bind form: the object above, or null.
velmora::json::Value prop_bind_json(const std::optional<PropBind>& bind);

// The numbers of a text split at Unicode white space; parts that are no
// decimal number (exponents, inf and NaN included) are skipped.
std::vector<double> numbers_in_text(std::string_view text);

Vec3 extract_vec(const velmora::json::Value* value, const Vec3& fallback);
std::optional<PropBind> extract_bind(const velmora::json::Value* value);
// The value as a number (1 when absent or unusable) and its binding.
std::pair<double, std::optional<PropBind>> extract_f64_or_bind(const velmora::json::Value* value);
std::optional<Rgb> extract_color_rgb(const velmora::json::Value* value);

// A file name made of lower-case ASCII letters, digits and underscores, the
// dot and `ext`, not yet in `used`; it is added there.
std::string sanitize_asset_filename(std::string_view name, std::string_view ext, std::set<std::string>& used);

struct ProjectProperties {
  // Property name → definition, in project.json's order.
  velmora::json::Object properties;
  // general.supportsaudioprocessing when it is a boolean.
  bool audio_processing = false;
};

ProjectProperties convert_project_properties(const velmora::json::Value& project);

}  // namespace velmora_ui
