#pragma once
// The scrolling columns layout: a horizontal strip of columns, wider than
// the screen, that scrolls sideways. A column's width is a ratio of the
// screen width; its windows share its height by weights. Operations that
// move the selection leave a request (align, centre, reveal) that the next
// frame computation carries out by moving the strip.
//
//   ScrollingLayoutSystem sys(settings.scrolling);
//   LayoutId l = sys.create_layout();
//   sys.add_window_after_selection(l, a);        // one column, full width
//   sys.add_window_after_selection(l, b);        // a second column right of it
//   WindowFrames f = sys.calculate_layout(l, inputs);
//   sys.scroll_by_delta(l, 0.5);                 // half a column span
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/layout_settings.hpp"
#include "layout_engine/layout_system.hpp"

namespace quarn_wm::layout {

inline constexpr const char* kUnknownScrollingLayout = "unknown scrolling layout";

struct ScrollingColumn {
  std::uint64_t node_id = 0;  // 0: derived from the first window
  std::vector<WindowId> windows;
  double width_offset = 0;  // added to the layout's base ratio
  bool width_overridden = false;
  std::vector<double> height_weights;
  bool operator==(const ScrollingColumn&) const = default;

  std::uint64_t key() const;
  // Brings the weights to one per window: missing ones 1.0, extra ones dropped.
  void normalize_weights();
};

// A window's column key at creation: its (pid, idx) as 64 bits rotated left by one.
std::uint64_t column_key_for(WindowId window);
// The container-tree id of a window node: odd, so it never meets a column key.
std::uint64_t window_node_id(WindowId window);

enum class RevealHint : std::uint8_t { none, left, right, any };
// Which end of the strip a scroll went past.
enum class StripEnd : std::uint8_t { start, end };

// The width ratio of each column as the last frame computation gave it,
// keyed by column key. Guarded, as frame computations refill it through
// read access; copies take the lock of their source.
class ResolvedRatios {
 public:
  ResolvedRatios() = default;
  ResolvedRatios(const ResolvedRatios& other) : map_(other.snapshot()) {}
  ResolvedRatios& operator=(const ResolvedRatios& other) {
    if (this != &other) {
      auto copy = other.snapshot();
      std::lock_guard lock(mutex_);
      map_ = std::move(copy);
    }
    return *this;
  }
  void replace(std::map<std::uint64_t, double> values) const {
    std::lock_guard lock(mutex_);
    map_ = std::move(values);
  }
  std::optional<double> get(std::uint64_t key) const {
    std::lock_guard lock(mutex_);
    auto it = map_.find(key);
    return it == map_.end() ? std::nullopt : std::optional<double>(it->second);
  }
  std::map<std::uint64_t, double> snapshot() const {
    std::lock_guard lock(mutex_);
    return map_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::uint64_t, double> map_;
};

using WindowSet = std::set<WindowId, WindowIdLess>;

struct ScrollingLayoutState {
  // Saved with the layout.
  std::vector<ScrollingColumn> columns;
  std::optional<WindowId> selected;
  double column_width_ratio = 0.7;
  std::optional<WindowId> center_override_window;
  WindowSet fullscreen;
  WindowSet fullscreen_within_gaps;

  // The runtime view; a layout read back starts with these as a new one.
  // Frame computations refresh the view and consume the requests.
  mutable double scroll_offset = 0;
  mutable double last_viewport_width = 0;
  mutable double last_column_gap = 0;
  mutable double last_selected_span = 0;
  ResolvedRatios resolved_ratios;
  mutable double alignment_shift = 0;
  double gesture_overscroll = 0;
  mutable bool align_pending = false;
  mutable bool center_pending = false;
  mutable RevealHint reveal_hint = RevealHint::none;

  // (column, row) of a window.
  std::optional<std::pair<std::size_t, std::size_t>> find(WindowId window) const;
  std::optional<std::pair<std::size_t, std::size_t>> selected_position() const {
    return selected ? find(*selected) : std::nullopt;
  }
  bool contains(WindowId window) const { return find(window).has_value(); }
  std::vector<WindowId> all_windows() const;
  // Takes the window and its weight out of its column; the column goes when
  // left empty. Answers the weight and whether the column went.
  std::optional<std::pair<double, bool>> take_out(WindowId window);
  void remove_window(WindowId window);
};

struct ScrollingLayoutSystem {
  GenArena<ScrollingLayoutState, LayoutId> layouts;
  ScrollingLayoutSettings settings;  // without per-display overrides

  ScrollingLayoutSystem() = default;
  explicit ScrollingLayoutSystem(ScrollingLayoutSettings s);
  // Layouts still on the old base ratio follow a new one; layouts whose
  // base a resize changed keep theirs.
  void update_settings(ScrollingLayoutSettings s);

  // Structure, selection and editing.
  LayoutId create_layout();
  LayoutId clone_layout(LayoutId layout);
  std::optional<WindowId> selected_window(LayoutId layout) const;
  bool contains_window(LayoutId layout, WindowId window) const;
  std::optional<std::vector<std::size_t>> window_slot(LayoutId layout, WindowId window) const;
  std::vector<WindowId> all_windows_in_layout(LayoutId layout) const;
  std::vector<WindowId> visible_windows_in_layout(LayoutId layout) const { return all_windows_in_layout(layout); }
  std::vector<WindowId> visible_windows_under_selection(LayoutId layout) const;
  std::optional<WindowId> window_in_direction(LayoutId layout, Direction d) const;
  bool has_any_fullscreen_node(LayoutId layout) const;
  quarn_protocol::ContainerTreeNode container_tree(LayoutId layout) const;
  std::string draw_tree(LayoutId layout) const;

  void add_window_after_selection(LayoutId layout, WindowId window);
  void remove_window(WindowId window);
  void remove_windows_for_app(std::int32_t pid);
  void replace_window(WindowId old_window, WindowId new_window);
  bool select_window(LayoutId layout, WindowId window);
  FocusResult move_focus(LayoutId layout, Direction d);
  bool move_selection(LayoutId layout, Direction d);
  bool ascend_selection(LayoutId layout);
  bool descend_selection(LayoutId layout);
  bool swap_windows(LayoutId layout, WindowId a, WindowId b);
  void unjoin_selection(LayoutId layout);
  void consume_or_expel_selection(LayoutId layout, Direction d);
  void join_selection_with_direction(LayoutId layout, Direction d);
  std::vector<WindowId> unstack_parent_of_selection(LayoutId layout, StackDefaultOrientation);
  std::vector<WindowId> apply_stacking_to_parent_of_selection(LayoutId layout, StackDefaultOrientation);
  bool apply_target_drop(LayoutId layout, WindowId dragged, WindowId target, WindowDropAction action);
  std::vector<WindowId> toggle_fullscreen_of_selection(LayoutId layout);
  std::vector<WindowId> toggle_fullscreen_within_gaps_of_selection(LayoutId layout);
  // Moves the window to the bottom of column t (a new last column when t
  // is past the end) and selects it.
  void move_window_to_column(LayoutId layout, WindowId window, std::size_t t);

  // Frames and scrolling.
  WindowFrames calculate_layout(LayoutId layout, const FrameInputs& in) const;
  std::optional<StripEnd> scroll_by_delta(LayoutId layout, double delta);
  void center_selected_column(LayoutId layout);
  std::optional<WindowId> snap_to_nearest_column(LayoutId layout);
  void resize_selection_by(LayoutId layout, ResizeOrientation orientation, double amount);
  void on_window_resized(LayoutId layout, WindowId window, const CGRect& old_frame, const CGRect& new_frame,
                         const CGRect& screen, const GapSettings& gaps);
  struct Metrics {
    std::vector<double> widths, starts;
  };
  // The column geometry of the last frame computation, without constraints.
  Metrics column_metrics(LayoutId layout, double width, double gap, double min, double max) const;

 private:
  bool niri() const { return settings.focus_navigation_style == ScrollingFocusNavigationStyle::niri; }
  void free_refocus(ScrollingLayoutState& s, RevealHint hint) const;
  void anchored_refocus(ScrollingLayoutState& s) const;
  void style_refocus(ScrollingLayoutState& s) const;
  double base_ratio(const ScrollingLayoutState& s) const;
  double bounded_ratio(double r) const;  // within the settings' bounds, at least 0.05
};

}  // namespace quarn_wm::layout
