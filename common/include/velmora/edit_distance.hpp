#pragma once
// The edit distance of two sequences: the fewest insertions, deletions and
// substitutions of one element that turn `a` into `b`, elements compared by
// `same`. It decides which known name an unknown one was most likely meant
// to be.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace velmora {

template <class A, class B, class Same = std::equal_to<>>
std::size_t edit_distance(const A& a, const B& b, Same same = {}) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace velmora
