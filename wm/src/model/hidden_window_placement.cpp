#include "model/hidden_window_placement.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quarn_wm::model {
namespace {

// A window showing no more than this on the screen, each way, counts as parked.
constexpr double kHiddenSliver = 3.0;

struct Position {
  double x, y;
};

double overlap_1d(double a0, double a_len, double b0, double b_len) {
  return std::max(std::min(a0 + a_len, b0 + b_len) - std::max(a0, b0), 0.0);
}

// Scores compare as whole square points: slivers below one point tie with none.
std::int64_t score(const CGRect& candidate, std::span<const CGRect> others) {
  double sum = 0.0;
  for (const CGRect& o : others) sum += overlap_area(candidate, o);
  return std::int64_t(std::trunc(sum));
}

}  // namespace

double overlap_area(const CGRect& a, const CGRect& b) {
  return overlap_1d(a.x, a.width, b.x, b.width) * overlap_1d(a.y, a.height, b.y, b.height);
}

CGRect HiddenWindowPlacement::calculate(const CGRect& s, const CGRect& f, HiddenCorner corner,
                                        std::span<const CGRect> others) {
  const Position bl{s.x - f.width + 1, s.y + s.height - 1};
  const Position br{s.x + s.width - 1, s.y + s.height - 1};
  const Position tr{s.x + s.width - 1, s.y};
  const Position tl{s.x - f.width + 1, s.y};

  std::array<Position, 4> candidates{};
  switch (corner) {
    case HiddenCorner::BottomLeft: candidates = {bl, br, tr, tl}; break;
    case HiddenCorner::BottomRight: candidates = {br, bl, tr, tl}; break;
    case HiddenCorner::TopRight: candidates = {tr, br, tr, tl}; break;
    case HiddenCorner::TopLeft: candidates = {tl, bl, tr, tl}; break;
  }
  if (others.empty()) return {candidates[0].x, candidates[0].y, f.width, f.height};

  Position best = candidates[0];
  std::int64_t best_score = score({best.x, best.y, f.width, f.height}, others);
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const std::int64_t sc = score({candidates[i].x, candidates[i].y, f.width, f.height}, others);
    if (sc < best_score) {
      best = candidates[i];
      best_score = sc;
    }
  }
  return {best.x, best.y, f.width, f.height};
}

bool HiddenWindowPlacement::is_hidden(const CGRect& s, const CGRect& f, std::span<const CGRect> others) {
  for (HiddenCorner c : {HiddenCorner::BottomLeft, HiddenCorner::BottomRight, HiddenCorner::TopRight,
                         HiddenCorner::TopLeft})
    if (calculate(s, f, c, others) == f) return true;
  if (overlap_1d(f.x, f.width, s.x, s.width) > kHiddenSliver) return false;
  return overlap_1d(f.y, f.height, s.y, s.height) <= kHiddenSliver;
}

}  // namespace quarn_wm::model
