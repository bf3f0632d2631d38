#pragma once
// The timing programs' measure: a run repeated `rounds` times, its best
// wall-clock time in seconds (the one least disturbed by the machine).
#include <algorithm>
#include <chrono>

namespace timing {

template <class F>
double best_seconds(int rounds, F&& run) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace timing
