// The scrolling layout's columns: where windows go, how columns form, split
// and merge, how the selection moves and which scrolling request each
// operation leaves for the next frame computation.
#include <algorithm>

#include <fmt/format.h>

#include "layout_engine/fatal.hpp"
#include "layout_engine/systems/scrolling.hpp"
#include "layout_engine/systems/traditional.hpp"
#include "quarn_protocol/response.hpp"

namespace quarn_wm::layout {

namespace {

ScrollingColumn column_of(WindowId window, double weight) {
  return ScrollingColumn{column_key_for(window), {window}, 0.0, false, {weight}};
}

ScrollingLayoutSettings without_overrides(ScrollingLayoutSettings s) {
  s.per_display.clear();
  return s;
}

}  // namespace

std::uint64_t column_key_for(WindowId window) {
  const std::uint64_t v = (std::uint64_t(std::uint32_t(window.pid)) << 32) | window.idx;
  return (v << 1) | (v >> 63);
}

std::uint64_t window_node_id(WindowId window) {
  return (std::uint64_t(window.idx) << 1) | (std::uint64_t(std::uint32_t(window.pid)) << 33) | 1u;
}

std::uint64_t ScrollingColumn::key() const {
  if (node_id != 0) return node_id;
  return windows.empty() ? 1 : column_key_for(windows.front());
}

void ScrollingColumn::normalize_weights() { height_weights.resize(windows.size(), 1.0); }

// ---- one layout -------------------------------------------------------------

std::optional<std::pair<std::size_t, std::size_t>> ScrollingLayoutState::find(WindowId window) const {
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const auto& ws = columns[c].windows;
    if (auto it = std::find(ws.begin(), ws.end(), window); it != ws.end())
      return std::pair{c, std::size_t(it - ws.begin())};
  }
  return std::nullopt;
}

std::vector<WindowId> ScrollingLayoutState::all_windows() const {
  std::vector<WindowId> out;
  for (const ScrollingColumn& col : columns) out.insert(out.end(), col.windows.begin(), col.windows.end());
  return out;
}

std::optional<std::pair<double, bool>> ScrollingLayoutState::take_out(WindowId window) {
  auto at = find(window);
  if (!at) return std::nullopt;
  ScrollingColumn& col = columns[at->first];
  col.normalize_weights();
  const double w = col.height_weights[at->second];
  col.windows.erase(col.windows.begin() + std::ptrdiff_t(at->second));
  col.height_weights.erase(col.height_weights.begin() + std::ptrdiff_t(at->second));
  const bool emptied = col.windows.empty();
  if (emptied) columns.erase(columns.begin() + std::ptrdiff_t(at->first));
  return std::pair{w, emptied};
}

void ScrollingLayoutState::remove_window(WindowId window) {
  auto at = find(window);
  if (!at) return;
  const auto [c, r] = *at;
  take_out(window);
  fullscreen.erase(window);
  fullscreen_within_gaps.erase(window);
  if (selected == window) {
    if (c < columns.size()) {
      const auto& ws = columns[c].windows;
      selected = ws[std::min(r, ws.size() - 1)];
    } else if (c > 0) {
      selected = columns[c - 1].windows.back();
    } else {
      selected.reset();
    }
  }
  if (center_override_window == window) center_override_window.reset();
  if (!columns.empty()) align_pending = false;
  else scroll_offset = 0;
}

// ---- refocus ------------------------------------------------------------------

void ScrollingLayoutSystem::free_refocus(ScrollingLayoutState& s, RevealHint hint) const {
  s.center_override_window.reset();
  s.center_pending = false;
  s.align_pending = false;
  s.reveal_hint = hint;
}

void ScrollingLayoutSystem::anchored_refocus(ScrollingLayoutState& s) const {
  if (s.center_override_window && !s.selected) {
    s.center_override_window.reset();
    s.center_pending = false;
    s.reveal_hint = RevealHint::none;
    s.scroll_offset = 0;
    return;
  }
  if (s.center_override_window && s.center_override_window == s.selected) {
    s.center_pending = true;
    s.reveal_hint = RevealHint::none;
    s.align_pending = false;
    return;
  }
  s.center_override_window.reset();
  s.center_pending = false;
  s.reveal_hint = RevealHint::none;
  if (s.selected_position()) s.align_pending = true;
  else s.scroll_offset = 0;
}

void ScrollingLayoutSystem::style_refocus(ScrollingLayoutState& s) const {
  if (niri()) free_refocus(s, RevealHint::any);
  else anchored_refocus(s);
}

// ---- construction and settings ------------------------------------------------

ScrollingLayoutSystem::ScrollingLayoutSystem(ScrollingLayoutSettings s) : settings(without_overrides(std::move(s))) {}

void ScrollingLayoutSystem::update_settings(ScrollingLayoutSettings s) {
  if (s.column_width_ratio != settings.column_width_ratio)
    for (LayoutId l : layouts.handles()) {
      ScrollingLayoutState& st = *layouts.get(l);
      if (st.column_width_ratio == settings.column_width_ratio) st.column_width_ratio = s.column_width_ratio;
    }
  settings = without_overrides(std::move(s));
}

LayoutId ScrollingLayoutSystem::create_layout() {
  ScrollingLayoutState st;
  st.column_width_ratio = settings.column_width_ratio;
  return layouts.insert(std::move(st));
}

LayoutId ScrollingLayoutSystem::clone_layout(LayoutId layout) {
  const ScrollingLayoutState* src = layouts.get(layout);
  if (!src) return create_layout();
  ScrollingLayoutState copy = *src;
  return layouts.insert(std::move(copy));
}

// ---- queries --------------------------------------------------------------------

std::optional<WindowId> ScrollingLayoutSystem::selected_window(LayoutId layout) const {
  const ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return std::nullopt;
  if (s->selected) return s->selected;
  if (!s->columns.empty() && !s->columns.front().windows.empty()) return s->columns.front().windows.front();
  return std::nullopt;
}

bool ScrollingLayoutSystem::contains_window(LayoutId layout, WindowId window) const {
  const ScrollingLayoutState* s = layouts.get(layout);
  return s && s->contains(window);
}

std::optional<std::vector<std::size_t>> ScrollingLayoutSystem::window_slot(LayoutId layout, WindowId window) const {
  const ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return std::nullopt;
  auto at = s->find(window);
  if (!at) return std::nullopt;
  return std::vector<std::size_t>{at->first, at->second};
}

std::vector<WindowId> ScrollingLayoutSystem::all_windows_in_layout(LayoutId layout) const {
  const ScrollingLayoutState* s = layouts.get(layout);
  return s ? s->all_windows() : std::vector<WindowId>{};
}

std::vector<WindowId> ScrollingLayoutSystem::visible_windows_under_selection(LayoutId layout) const {
  const ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return {};
  auto at = s->selected_position();
  return at ? s->columns[at->first].windows : std::vector<WindowId>{};
}

std::optional<WindowId> ScrollingLayoutSystem::window_in_direction(LayoutId layout, Direction d) const {
  const ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return std::nullopt;
  auto at = s->selected_position();
  if (!at) return std::nullopt;
  const auto [c, r] = *at;
  switch (d) {
    case Direction::left:
    case Direction::right: {
      if (d == Direction::left ? c == 0 : c + 1 >= s->columns.size()) return std::nullopt;
      const auto& ws = s->columns[d == Direction::left ? c - 1 : c + 1].windows;
      return ws[std::min(r, ws.size() - 1)];
    }
    case Direction::up:
      if (r == 0) return std::nullopt;
      return s->columns[c].windows[r - 1];
    case Direction::down:
      if (r + 1 >= s->columns[c].windows.size()) return std::nullopt;
      return s->columns[c].windows[r + 1];
  }
  return std::nullopt;
}

bool ScrollingLayoutSystem::has_any_fullscreen_node(LayoutId layout) const {
  const ScrollingLayoutState* s = layouts.get(layout);
  return s && (!s->fullscreen.empty() || !s->fullscreen_within_gaps.empty());
}

quarn_protocol::ContainerTreeNode ScrollingLayoutSystem::container_tree(LayoutId layout) const {
  using quarn_protocol::ContainerTreeNode;
  using quarn_protocol::NodeType;
  const ScrollingLayoutState* s = layouts.get(layout);
  if (!s) fatal(kUnknownScrollingLayout);
  ContainerTreeNode root;
  root.node_type = NodeType::container;
  root.layout_kind = LayoutKind::horizontal;
  for (const ScrollingColumn& col : s->columns) {
    ContainerTreeNode cn;
    cn.node_type = NodeType::container;
    cn.layout_kind = LayoutKind::vertical;
    cn.node_id = col.key();
    cn.weight = std::max(s->column_width_ratio + col.width_offset, 0.0);
    cn.role = std::string(quarn_protocol::kRoleColumn);
    for (std::size_t j = 0; j < col.windows.size(); ++j) {
      const WindowId w = col.windows[j];
      ContainerTreeNode wn;
      wn.node_type = NodeType::window;
      wn.node_id = window_node_id(w);
      wn.weight = j < col.height_weights.size() ? col.height_weights[j] : 1.0;
      wn.window_id = w;
      wn.is_selected = s->selected == w;
      wn.is_fullscreen = s->fullscreen.contains(w);
      wn.is_fullscreen_within_gaps = s->fullscreen_within_gaps.contains(w);
      cn.children.push_back(std::move(wn));
    }
    root.children.push_back(std::move(cn));
  }
  return root;
}

std::string ScrollingLayoutSystem::draw_tree(LayoutId layout) const {
  const ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return {};
  std::string out;
  for (std::size_t i = 0; i < s->columns.size(); ++i) {
    out += fmt::format("Column {}:", i);
    for (WindowId w : s->columns[i].windows)
      out += fmt::format(" [{}{}]", s->selected == w ? "*" : "", quarn_protocol::debug_text(w));
    out += '\n';
  }
  return out;
}

// ---- editing ----------------------------------------------------------------------

void ScrollingLayoutSystem::add_window_after_selection(LayoutId layout, WindowId window) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return;
  const bool at_end = settings.base.window_insertion_point == WindowInsertionPoint::end_of_tree;
  if (at_end || s->columns.empty()) {
    s->columns.push_back(column_of(window, 1.0));
  } else {
    auto at = s->selected_position();
    const std::size_t c = at ? at->first : 0;
    s->columns.insert(s->columns.begin() + std::ptrdiff_t(c + 1), column_of(window, 1.0));
  }
  s->selected = window;
  anchored_refocus(*s);
  if (niri()) free_refocus(*s, RevealHint::any);
}

void ScrollingLayoutSystem::remove_window(WindowId window) {
  for (LayoutId l : layouts.handles()) layouts.get(l)->remove_window(window);
}

void ScrollingLayoutSystem::remove_windows_for_app(std::int32_t pid) {
  for (LayoutId l : layouts.handles()) {
    ScrollingLayoutState& s = *layouts.get(l);
    for (WindowId w : s.all_windows())
      if (w.pid == pid) s.remove_window(w);
  }
}

void ScrollingLayoutSystem::replace_window(WindowId old_window, WindowId new_window) {
  if (old_window == new_window) return;
  for (LayoutId l : layouts.handles()) {
    ScrollingLayoutState& s = *layouts.get(l);
    for (ScrollingColumn& col : s.columns) std::replace(col.windows.begin(), col.windows.end(), old_window, new_window);
    if (s.selected == old_window) s.selected = new_window;
    if (s.center_override_window == old_window) s.center_override_window = new_window;
    for (WindowSet* set : {&s.fullscreen, &s.fullscreen_within_gaps})
      if (set->erase(old_window)) set->insert(new_window);
  }
}

bool ScrollingLayoutSystem::select_window(LayoutId layout, WindowId window) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s || !s->contains(window)) return false;
  if (s->selected == window && s->center_override_window == window) return true;
  s->selected = window;
  style_refocus(*s);
  return true;
}

bool ScrollingLayoutSystem::ascend_selection(LayoutId layout) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return false;
  auto at = s->selected_position();
  if (!at || at->second == 0) return false;
  s->selected = s->columns[at->first].windows[at->second - 1];
  return true;
}

bool ScrollingLayoutSystem::descend_selection(LayoutId layout) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return false;
  auto at = s->selected_position();
  if (!at || at->second + 1 >= s->columns[at->first].windows.size()) return false;
  s->selected = s->columns[at->first].windows[at->second + 1];
  return true;
}

FocusResult ScrollingLayoutSystem::move_focus(LayoutId layout, Direction d) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return {};
  std::optional<WindowId> moved;
  if (!is_horizontal_axis(d)) {
    if ((d == Direction::up ? ascend_selection(layout) : descend_selection(layout))) moved = s->selected;
    if (moved && niri()) free_refocus(*s, RevealHint::any);
    else anchored_refocus(*s);
  } else if (!s->selected) {
    s->center_override_window.reset();
    s->center_pending = false;
    s->reveal_hint = RevealHint::none;
    s->scroll_offset = 0;
    return {};
  } else {
    auto at = s->selected_position();
    const bool left = d == Direction::left;
    if (at && (left ? at->first > 0 : at->first + 1 < s->columns.size())) {
      const auto& ws = s->columns[left ? at->first - 1 : at->first + 1].windows;
      s->selected = ws[std::min(at->second, ws.size() - 1)];
      moved = s->selected;
      if (niri()) free_refocus(*s, left ? RevealHint::left : RevealHint::right);
      else anchored_refocus(*s);
    } else {
      anchored_refocus(*s);
    }
  }
  FocusResult out;
  out.focus = moved;
  if (auto at = s->selected_position()) out.raise = s->columns[at->first].windows;
  return out;
}

bool ScrollingLayoutSystem::move_selection(LayoutId layout, Direction d) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return false;
  auto at = s->selected_position();
  if (!at) return false;
  const auto [c, r] = *at;
  ScrollingColumn& col = s->columns[c];
  if (is_horizontal_axis(d)) {
    const bool left = d == Direction::left;
    if (col.windows.size() == 1) {
      if (left ? c == 0 : c + 1 >= s->columns.size()) return false;
      std::swap(s->columns[c], s->columns[left ? c - 1 : c + 1]);
    } else {
      const WindowId w = col.windows[r];
      const double weight = s->take_out(w)->first;
      s->columns.insert(s->columns.begin() + std::ptrdiff_t(left ? c : c + 1), column_of(w, weight));
    }
  } else {
    col.normalize_weights();
    const bool up = d == Direction::up;
    if (up ? r == 0 : r + 1 >= col.windows.size()) return false;
    const std::size_t other = up ? r - 1 : r + 1;
    std::swap(col.windows[r], col.windows[other]);
    std::swap(col.height_weights[r], col.height_weights[other]);
  }
  style_refocus(*s);
  return true;
}

bool ScrollingLayoutSystem::swap_windows(LayoutId layout, WindowId a, WindowId b) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return false;
  auto pa = s->find(a), pb = s->find(b);
  if (!pa || !pb) return false;
  if (a == b) return true;
  ScrollingColumn& ca = s->columns[pa->first];
  ScrollingColumn& cb = s->columns[pb->first];
  ca.normalize_weights();
  cb.normalize_weights();
  std::swap(ca.windows[pa->second], cb.windows[pb->second]);
  std::swap(ca.height_weights[pa->second], cb.height_weights[pb->second]);
  return true;
}

void ScrollingLayoutSystem::unjoin_selection(LayoutId layout) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return;
  auto at = s->selected_position();
  if (!at || s->columns[at->first].windows.size() < 2) return;
  const WindowId w = *s->selected;
  const double weight = s->take_out(w)->first;
  s->columns.insert(s->columns.begin() + std::ptrdiff_t(at->first + 1), column_of(w, weight));
  style_refocus(*s);
  s->align_pending = false;
}

void ScrollingLayoutSystem::consume_or_expel_selection(LayoutId layout, Direction d) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s || !is_horizontal_axis(d)) return;
  auto at = s->selected_position();
  if (!at) return;
  const auto [c, r] = *at;
  const bool left = d == Direction::left;
  const WindowId w = *s->selected;
  if (s->columns[c].windows.size() >= 2) {
    const double weight = s->take_out(w)->first;
    s->columns.insert(s->columns.begin() + std::ptrdiff_t(left ? c : c + 1), column_of(w, weight));
    style_refocus(*s);
    s->align_pending = false;
    return;
  }
  if (left ? c == 0 : c + 1 >= s->columns.size()) return;
  move_window_to_column(layout, w, left ? c - 1 : c + 1);
}

void ScrollingLayoutSystem::move_window_to_column(LayoutId layout, WindowId window, std::size_t t) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return;
  auto at = s->find(window);
  if (!at || at->first == t) return;
  const auto [weight, emptied] = *s->take_out(window);
  if (emptied && at->first < t) --t;
  if (t < s->columns.size()) {
    ScrollingColumn& col = s->columns[t];
    col.normalize_weights();
    col.windows.push_back(window);
    col.height_weights.push_back(weight);
  } else {
    s->columns.push_back(column_of(window, 1.0));
  }
  s->selected = window;
  anchored_refocus(*s);
}

void ScrollingLayoutSystem::join_selection_with_direction(LayoutId layout, Direction d) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return;
  auto at = s->selected_position();
  if (!at) return;
  if (d == Direction::left && at->first > 0) move_window_to_column(layout, *s->selected, at->first - 1);
  else if (d == Direction::right && at->first + 1 < s->columns.size())
    move_window_to_column(layout, *s->selected, at->first + 1);
}

std::vector<WindowId> ScrollingLayoutSystem::unstack_parent_of_selection(LayoutId layout, StackDefaultOrientation) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return {};
  auto at = s->selected_position();
  if (!at || s->columns[at->first].windows.size() < 2) return {};
  ScrollingColumn& col = s->columns[at->first];
  col.normalize_weights();
  std::vector<WindowId> moved;
  std::vector<ScrollingColumn> split;
  for (std::size_t j = 0; j < col.windows.size(); ++j) {
    if (j == at->second) continue;
    moved.push_back(col.windows[j]);
    split.push_back(column_of(col.windows[j], col.height_weights[j]));
  }
  col.windows = {col.windows[at->second]};
  col.height_weights = {col.height_weights[at->second]};
  s->columns.insert(s->columns.begin() + std::ptrdiff_t(at->first + 1), split.begin(), split.end());
  return moved;
}

std::vector<WindowId> ScrollingLayoutSystem::apply_stacking_to_parent_of_selection(LayoutId layout,
                                                                                   StackDefaultOrientation) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return {};
  auto at = s->selected_position();
  if (!at) return {};
  const std::size_t c = at->first;
  std::size_t neighbour;
  if (c + 1 < s->columns.size()) neighbour = c + 1;
  else if (c > 0) neighbour = c - 1;
  else return {};
  const std::vector<WindowId> moved = s->columns[neighbour].windows;
  for (WindowId w : moved) move_window_to_column(layout, w, c);
  return moved;
}

bool ScrollingLayoutSystem::apply_target_drop(LayoutId layout, WindowId dragged, WindowId target,
                                              WindowDropAction action) {
  using K = WindowDropAction::Kind;
  if (dragged == target) return false;
  if (action.kind == K::swap) return swap_windows(layout, dragged, target);
  if (action.kind == K::move_step) return false;
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s || !s->contains(dragged) || !s->contains(target)) return false;
  const double weight = s->take_out(dragged)->first;
  const auto [j, k] = *s->find(target);
  ScrollingColumn& col = s->columns[j];
  auto put_in_column = [&](std::size_t row) {
    col.normalize_weights();
    col.windows.insert(col.windows.begin() + std::ptrdiff_t(row), dragged);
    col.height_weights.insert(col.height_weights.begin() + std::ptrdiff_t(row), weight);
  };
  if (action.kind == K::stack) {
    put_in_column(k + 1);
  } else {
    switch (action.direction) {
      case Direction::left: s->columns.insert(s->columns.begin() + std::ptrdiff_t(j), column_of(dragged, weight)); break;
      case Direction::right:
        s->columns.insert(s->columns.begin() + std::ptrdiff_t(j + 1), column_of(dragged, weight));
        break;
      case Direction::up: put_in_column(k); break;
      case Direction::down: put_in_column(k + 1); break;
    }
  }
  s->selected = dragged;
  free_refocus(*s, RevealHint::any);
  return true;
}

namespace {
std::vector<WindowId> toggle_in(ScrollingLayoutState& s, WindowSet& on, WindowSet& other) {
  std::optional<WindowId> target = s.selected;
  if (!target && !s.columns.empty() && !s.columns.front().windows.empty()) target = s.columns.front().windows.front();
  if (!target) return {};
  if (!on.erase(*target)) {
    other.erase(*target);
    on.insert(*target);
  }
  return {*target};
}
}  // namespace

std::vector<WindowId> ScrollingLayoutSystem::toggle_fullscreen_of_selection(LayoutId layout) {
  ScrollingLayoutState* s = layouts.get(layout);
  return s ? toggle_in(*s, s->fullscreen, s->fullscreen_within_gaps) : std::vector<WindowId>{};
}

std::vector<WindowId> ScrollingLayoutSystem::toggle_fullscreen_within_gaps_of_selection(LayoutId layout) {
  ScrollingLayoutState* s = layouts.get(layout);
  return s ? toggle_in(*s, s->fullscreen_within_gaps, s->fullscreen) : std::vector<WindowId>{};
}

}  // namespace quarn_wm::layout
