#include "workshop/workshop_scene_runtime.hpp"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "velmora/utf8.hpp"
#include "workshop/workshop_pkg.hpp"

namespace velmora_ui {

namespace json = velmora::json;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal forms a number in a scene text may take: an optional sign,
// then inf, infinity or nan in any case, or digits with an optional point
// and fraction (at least one digit in all) and an optional exponent.
bool is_decimal_number(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string_view rest = s.substr(i);
  if (ascii_iequal(rest, "inf") || ascii_iequal(rest, "infinity") || ascii_iequal(rest, "nan")) return true;
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

double parse_decimal(const std::string& s) {
  // The C locale whatever the process's: the point is always ".".
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(s.c_str(), nullptr, c_locale);
}

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s.size(), '\0');
  std::transform(s.begin(), s.end(), out.begin(), lower_char);
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return lower_char(x) == lower_char(y); });
}

std::string_view trim_space(std::string_view text) {
  size_t begin = text.size(), end = 0;
  for (size_t i = 0; i < text.size();) {
    size_t at = i;
    if (!velmora::utf8::is_space(velmora::utf8::next(text, &i))) {
      begin = std::min(begin, at);
      end = i;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::vector<double> numbers_in_text(std::string_view text) {
  std::vector<double> out;
  size_t i = 0, start = 0;
  auto flush = [&](size_t end) {
    if (end > start) {
      std::string part(text.substr(start, end - start));
      if (is_decimal_number(part)) out.push_back(parse_decimal(part));
    }
  };
  while (i < text.size()) {
    size_t at = i;
    char32_t c = velmora::utf8::next(text, &i);
    if (velmora::utf8::is_space(c)) {
      flush(at);
      start = i;
    }
  }
  flush(text.size());
  return out;
}

json::Value prop_bind_json(const PropBind& bind) {
  json::Object o;
  o.push_back("user", bind.user);
  if (bind.condition) o.push_back("condition", *bind.condition);
  return o;
}

json::Value prop_bind_json(const std::optional<PropBind>& bind) {
  return bind ? prop_bind_json(*bind) : json::Value(nullptr);
}

Vec3 extract_vec(const json::Value* value, const Vec3& fallback) {
  while (value && value->is_object()) {
    value = value->find("value");
    if (!value) return fallback;
  }
  if (!value) return fallback;
  if (value->is_string()) {
    std::vector<double> n = numbers_in_text(value->as_string());
    if (n.size() < 2) return fallback;
    return {n[0], n[1], n.size() >= 3 ? n[2] : fallback[2]};
  }
  if (value->is_array()) {
    const json::Array& a = value->as_array();
    Vec3 out = fallback;
    for (size_t i = 0; i < 3; ++i)
      if (i < a.size() && a[i].is_number()) out[i] = a[i].as_double();
    return out;
  }
  return fallback;
}

std::optional<PropBind> extract_bind(const json::Value* value) {
  if (!value || !value->is_object()) return std::nullopt;
  const json::Value* user = value->find("user");
  if (!user) return std::nullopt;
  if (user->is_string()) {
    if (user->as_string().empty()) return std::nullopt;
    return PropBind{user->as_string(), std::nullopt};
  }
  if (!user->is_object()) return std::nullopt;
  const json::Value* name = user->find("name");
  if (!name || !name->is_string() || name->as_string().empty()) return std::nullopt;
  PropBind bind{name->as_string(), std::nullopt};
  if (const json::Value* condition = user->find("condition")) {
    if (condition->is_bool())
      bind.condition = condition->as_bool() ? "true" : "false";
    else if (condition->is_string())
      bind.condition = condition->as_string();
    else
      bind.condition = json::write(*condition);
  }
  return bind;
}

std::pair<double, std::optional<PropBind>> extract_f64_or_bind(const json::Value* value) {
  auto number_of = [](const json::Value* v) {
    if (!v) return 1.0;
    if (v->is_number()) return v->as_double();
    if (v->is_bool()) return v->as_bool() ? 1.0 : 0.0;
    return 1.0;
  };
  const json::Value* number = value && value->is_object() ? value->find("value") : value;
  return {number_of(number), extract_bind(value)};
}

std::optional<Rgb> extract_color_rgb(const json::Value* value) {
  if (value && value->is_object()) value = value->find("value");
  if (!value || !value->is_string()) return std::nullopt;
  std::vector<double> n = numbers_in_text(value->as_string());
  if (n.size() < 3) return std::nullopt;
  // NaN is not "at most 1.001", so it also keeps the others unscaled.
  const bool fractions = n[0] <= 1.001 && n[1] <= 1.001 && n[2] <= 1.001;
  Rgb out{};
  for (size_t i = 0; i < 3; ++i) {
    double v = std::round(fractions ? n[i] * 255.0 : n[i]);
    out[i] = std::isnan(v) ? 0 : uint8_t(std::clamp(v, 0.0, 255.0));
  }
  return out;
}

std::string sanitize_asset_filename(std::string_view name, std::string_view ext, std::set<std::string>& used) {
  std::string mapped;
  for (size_t i = 0; i < name.size();) {
    char32_t c = velmora::utf8::next(name, &i);
    if (c >= 'A' && c <= 'Z')
      mapped.push_back(char(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      mapped.push_back(char(c));
    else
      mapped.push_back('_');
  }
  size_t first = mapped.find_first_not_of('_');
  std::string stem = first == std::string::npos ? "" : mapped.substr(first, mapped.find_last_not_of('_') - first + 1);
  if (stem.empty()) stem = "tex";
  // Every name must fit the file system's 255 bytes, suffix and extension included.
  if (stem.size() > kAssetStemMax) stem.resize(kAssetStemMax);

  std::string candidate = stem + "." + std::string(ext);
  for (uint64_t n = 1; used.contains(candidate);) {
    ++n;
    candidate = stem + "_" + std::to_string(n) + "." + std::string(ext);
  }
  used.insert(candidate);
  return candidate;
}

ProjectProperties convert_project_properties(const json::Value& project) {
  static constexpr std::string_view kCopiedKeys[] = {"type",      "text",     "value", "min",       "max",     "step",
                                                     "precision", "editable", "order", "condition", "options", "index"};
  ProjectProperties out;
  const json::Value* source = nullptr;
  const json::Value* general = project.find("general");
  if (general && general->is_object()) {
    const json::Value* flag = general->find("supportsaudioprocessing");
    out.audio_processing = flag && flag->is_bool() && flag->as_bool();
    source = general->find("properties");
  }
  if (!source || !source->is_object()) source = project.find("properties");
  if (!source || !source->is_object()) return out;

  for (const json::Member& entry : source->as_object()) {
    if (!entry.value.is_object()) continue;
    json::Object definition;
    for (std::string_view key : kCopiedKeys)
      if (const json::Value* v = entry.value.find(key)) definition.push_back(std::string(key), *v);
    const json::Value* type = definition.find("type");
    json::Value* file_value = definition.find("value");
    if (type && type->is_string() && type->as_string() == "file" && file_value && file_value->is_string()) {
      if (auto normal = sanitize_pkg_path(file_value->as_string())) *file_value = json::Value(std::move(*normal));
    }
    out.properties.set(entry.key, std::move(definition));
  }
  return out;
}

}  // namespace velmora_ui
