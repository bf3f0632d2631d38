#include "common/gap_settings.hpp"

#include <cmath>

#include "velmora/number_text.hpp"

namespace quarn_wm {

std::string validation_number(double d) {
  if (std::isnan(d)) return "NaN";
  std::string s = velmora::number_text::shortest(d);
  if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

namespace {

// Comparisons with nan are false, so nan passes like -0.0 does.
void check_gap(std::vector<std::string>& problems, std::string_view name, double value) {
  if (value < 0) problems.push_back(std::string(name) + " gap must be non-negative, got " + validation_number(value));
}

}  // namespace

std::vector<std::string> OuterGaps::validate() const {
  std::vector<std::string> problems;
  check_gap(problems, "outer.top", top);
  check_gap(problems, "outer.left", left);
  check_gap(problems, "outer.bottom", bottom);
  check_gap(problems, "outer.right", right);
  return problems;
}

std::vector<std::string> InnerGaps::validate() const {
  std::vector<std::string> problems;
  check_gap(problems, "inner.horizontal", horizontal);
  check_gap(problems, "inner.vertical", vertical);
  return problems;
}

GapSettings GapSettings::effective_for_display(std::optional<std::string_view> display) const {
  GapSettings out;
  out.outer = outer;
  out.inner = inner;
  if (!display) return out;
  auto it = per_display.find(std::string(*display));
  if (it == per_display.end()) return out;
  if (it->second.outer) out.outer = *it->second.outer;
  if (it->second.inner) out.inner = *it->second.inner;
  return out;
}

std::vector<std::string> GapSettings::validate() const {
  std::vector<std::string> problems = outer.validate();
  for (std::string& p : inner.validate()) problems.push_back(std::move(p));
  for (const auto& [display, over] : per_display) {
    std::vector<std::string> own;
    if (over.outer) own = over.outer->validate();
    if (over.inner)
      for (std::string& p : over.inner->validate()) own.push_back(std::move(p));
    for (std::string& p : own) problems.push_back("per_display[" + display + "] " + p);
  }
  return problems;
}

}  // namespace quarn_wm
