#include "layout_engine/constraints.hpp"

#include <cmath>

#include "layout_engine/geometry.hpp"

namespace quarn_wm::layout {

double sanitize_extent(double v) { return std::isfinite(v) ? std::fmax(v, 0.0) : 0.0; }

WindowLayoutConstraints WindowLayoutConstraints::sanitized() const {
  WindowLayoutConstraints c = *this;
  auto s = [](SizeWH& v) {
    v.width = sanitize_extent(v.width);
    v.height = sanitize_extent(v.height);
  };
  s(c.current_size);
  s(c.min_size);
  s(c.max_size);
  if (c.max_size.width > 0 && c.max_size.width < c.min_size.width) c.max_size.width = c.min_size.width;
  if (c.max_size.height > 0 && c.max_size.height < c.min_size.height) c.max_size.height = c.min_size.height;
  return c;
}

std::vector<double> solve_axis(const std::vector<AxisRequest>& requests, double available) {
  const std::size_t n = requests.size();
  const double a = sanitize_extent(available);
  std::vector<std::optional<double>> pref(n), max(n);
  std::vector<double> min(n), weight(n), size(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const AxisRequest& r = requests[i];
    min[i] = sanitize_extent(r.minimum);
    weight[i] = sanitize_extent(r.weight);
    if (r.maximum) {
      double m = sanitize_extent(*r.maximum);
      if (m > 0) max[i] = m;
    }
    if (r.preferred) {
      double p = std::fmax(sanitize_extent(*r.preferred), min[i]);
      if (max[i]) p = std::fmin(p, *max[i]);
      pref[i] = p;
    }
  }

  double fixed = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (pref[i]) fixed += *pref[i];
  if (fixed > a && fixed > 0) {
    for (std::size_t i = 0; i < n; ++i) size[i] = pref[i] ? *pref[i] * a / fixed : 0.0;
    return size;
  }

  const double rest = std::fmax(a - fixed, 0.0);
  double mins = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (!pref[i]) mins += min[i];
  if (mins > rest && mins > 0)
    for (std::size_t i = 0; i < n; ++i)
      if (!pref[i]) min[i] *= rest / mins;

  double rem = a;
  for (std::size_t i = 0; i < n; ++i)
    if (pref[i]) {
      size[i] = std::fmin(*pref[i], rem);
      rem = std::fmax(rem - size[i], 0.0);
    }
  std::vector<std::size_t> flex;
  for (std::size_t i = 0; i < n; ++i) {
    if (pref[i]) continue;
    if (requests[i].flexible) {
      flex.push_back(i);
    } else {
      size[i] = std::fmin(min[i], rem);
      rem = std::fmax(rem - size[i], 0.0);
    }
  }

  bool correct = true;
  for (;;) {
    if (flex.empty() || rem <= kDoubleEpsilon) {
      correct = !(rem > kDoubleEpsilon);
      break;
    }
    const double r0 = rem;
    double w = 0;
    for (std::size_t i : flex) w += weight[i];
    const bool weighted = w > kDoubleEpsilon;
    const double d = weighted ? w : double(flex.size());
    std::vector<std::size_t> still;
    std::vector<double> share(n, 0.0);
    double pinned = 0;
    bool any_pinned = false;
    for (std::size_t i : flex) {
      share[i] = weighted ? r0 * weight[i] / d : r0 / d;
      if (share[i] + kDoubleEpsilon < min[i]) {
        size[i] = std::fmin(min[i], r0);
        pinned += size[i];
        any_pinned = true;
      } else if (max[i] && share[i] > std::fmax(*max[i], min[i]) + kDoubleEpsilon) {
        size[i] = std::fmin(std::fmax(*max[i], min[i]), r0);
        pinned += size[i];
        any_pinned = true;
      } else {
        still.push_back(i);
      }
    }
    if (!any_pinned) {
      for (std::size_t i : flex) size[i] = share[i];
      correct = true;
      break;
    }
    flex = std::move(still);
    rem = std::fmax(rem - pinned, 0.0);
  }

  if (correct) {
    double t = 0;
    for (double s : size) t += s;
    if (std::fabs(a - t) > kDoubleEpsilon) {
      for (std::size_t i = n; i-- > 0;)
        if (size[i] > 0) {
          size[i] = std::fmax(size[i] + (a - t), 0.0);
          break;
        }
    }
  }
  return size;
}

}  // namespace quarn_wm::layout
