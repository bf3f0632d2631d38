#pragma once
// Whether windows float, for a question asked about many windows in a row:
// the floating layouts that remember any frame are found once, where
// LayoutEngine::is_window_floating looks through every workspace for each
// window. The engine must not change while the check is in use.
//
//   const FloatingCheck floats(engine);
//   for (WindowId w : windows) if (floats(w)) ...
#include <vector>

#include "model/floating.hpp"
#include "model/ids.hpp"

namespace quarn_wm::layout {

class LayoutEngine;
struct FloatingLayoutSystem;

class FloatingCheck {
 public:
  explicit FloatingCheck(const LayoutEngine& engine);
  // The same answer as LayoutEngine::is_window_floating.
  bool operator()(model::WindowId window) const {
    return floats(floating_, window, [&] { return !layouts_.empty() && remembered(window); });
  }

  // The rule both answer by: a window floats when it is marked floating, or
  // when a floating layout remembers a frame of it (one it has shown);
  // `remembered_by_a_floating_layout` is asked only when it is not marked.
  template <class Remembered>
  static bool floats(const model::FloatingManager& marked, model::WindowId window,
                     Remembered&& remembered_by_a_floating_layout) {
    return marked.is_floating(window) || remembered_by_a_floating_layout();
  }
  static bool remembers(const FloatingLayoutSystem& layout, model::WindowId window);

 private:
  bool remembered(model::WindowId window) const;

  const model::FloatingManager& floating_;
  std::vector<const FloatingLayoutSystem*> layouts_;
};

}  // namespace quarn_wm::layout
