// The workspaces of a space with their windows, its active workspace and
// the light list of its workspaces' layouts. The first question about a
// space gives it its configured workspaces, as its first use would.
#include <algorithm>
#include <cstddef>

#include "actor/reactor/query_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "layout_engine/floating_check.hpp"

namespace quarn_wm::actor::reactor {

namespace {

using Position = RuntimeWindowData::LayoutPosition;
// Sorted by window; where a window shows twice, the last entry counts, as a
// map filled in order would keep it.
template <typename T>
using ByWindow = std::vector<std::pair<WindowId, T>>;

template <typename T>
void sort_by_window(ByWindow<T>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return model::WindowIdLess{}(a.first, b.first); });
}

template <typename T>
const T* find_by_window(const ByWindow<T>& entries, WindowId window) {
  auto it = std::upper_bound(entries.begin(), entries.end(), window,
                             [](WindowId w, const auto& e) { return model::WindowIdLess{}(w, e.first); });
  if (it == entries.begin() || std::prev(it)->first != window) return nullptr;
  return &std::prev(it)->second;
}

// (column, row) of every window inside a column of the root: columns are
// counted over all the root's children, so other children leave gaps.
ByWindow<Position> layout_positions(const quarn_protocol::ContainerTreeNode& root) {
  ByWindow<Position> out;
  for (std::size_t column = 0; column < root.children.size(); ++column) {
    const quarn_protocol::ContainerTreeNode& child = root.children[column];
    if (child.role != quarn_protocol::kRoleColumn) continue;
    for (std::size_t row = 0; row < child.children.size(); ++row)
      if (const auto& w = child.children[row].window_id) out.emplace_back(*w, Position{column, row});
  }
  sort_by_window(out);
  return out;
}

// The store's records lie scattered over the heap, each over several cache
// lines, and its walk follows one node's links to the next: the walk asks
// for the lines of the record this many steps ahead (the node's links just
// before it as well), so they arrive while the records before it are built.
constexpr int kRecordsAhead = 4;
constexpr std::ptrdiff_t kCacheLine = 64;
constexpr std::ptrdiff_t kNodeLinks = 32;

template <class Entry>
void prefetch_entry(const Entry& entry) {
  const char* at = reinterpret_cast<const char*>(&entry);
  for (std::ptrdiff_t off = -kNodeLinks; off < std::ptrdiff_t(sizeof(Entry)); off += kCacheLine)
    __builtin_prefetch(at + off);
}

std::string mode_text(const model::VirtualWorkspace* record) {
  return quarn_protocol::layout_mode_text(record ? std::optional(record->layout_mode) : std::nullopt);
}

}  // namespace

std::vector<RuntimeWorkspaceData> Reactor::query_workspaces(std::optional<SpaceId> space) {
  const std::optional<SpaceId> s = resolve_query_space(space);
  if (!s) return {};
  model::WorkspaceStore& store = layout_engine.virtual_workspace_manager;
  layout_engine.ensure_space_workspaces(*s);
  const auto list = store.list_workspaces(*s);
  const std::optional<model::VirtualWorkspaceId> active = layout_engine.active_workspace(*s);

  // Inactive workspaces are shown with the frames they would have on the
  // space's screen (else the first screen).
  const std::vector<ScreenInfo>& screens = space_state.screens;
  const ScreenInfo* screen = first_screen_showing(screens, *s);
  if (!screen && !screens.empty()) screen = &screens.front();
  const auto& stack_line = config.settings.ui.stack_line;
  const double reserve = stack_line.enabled ? stack_line.thickness : 0.0;
  const bool horiz_bottom = stack_line.horiz_placement == config::HorizontalPlacement::Bottom;
  const bool vert_right = stack_line.vert_placement == config::VerticalPlacement::Right;
  std::optional<GapSettings> gaps;
  if (screen) gaps = config.settings.layout.gaps.effective_for_display(display_id(*screen));

  // Per workspace of the list: its record (none when it is not this
  // space's), the frames the engine gives its windows in window order
  // (inactive workspaces only) and the positions of a scrolling layout.
  struct Shown {
    const model::VirtualWorkspace* record = nullptr;
    std::vector<std::pair<WindowId, CGRect>> frames;
    std::vector<std::pair<WindowId, CGRect>>::const_iterator frame;
    ByWindow<Position> positions;
    bool placed = false;
  };
  std::vector<Shown> shown(list.size());
  std::vector<RuntimeWorkspaceData> out(list.size());
  std::size_t assigned = 0;  // the store records the walk below has to meet
  for (std::size_t index = 0; index < list.size(); ++index) {
    const auto& [id, name] = list[index];
    Shown& sh = shown[index];
    RuntimeWorkspaceData& w = out[index];
    w.is_active = active == id;
    std::size_t windows = 0;
    if (const model::VirtualWorkspace* record = store.workspace(id); record && record->space == *s) {
      sh.record = record;
      if (const model::WindowSet* set = window_store.workspace_window_set(*s, id)) windows = set->size();
      w.windows.reserve(windows);
      assigned += windows;
    }
    if (!w.is_active && screen && windows > 0)
      sh.frames = layout_engine.calculate_layout_for_workspace(window_store, *s, id, screen->frame, *gaps,
                                                               horiz_bottom, vert_right, reserve);
    sh.frame = sh.frames.begin();
    // Only the scrolling layout has columns: the other kinds' trees would
    // place no window, so they are not built.
    if (sh.record && sh.record->layout_system.type() == layout::LayoutSystemType::scrolling)
      if (auto tree = workspace_container_tree(layout_engine, *s, index))
        sh.positions = layout_positions(tree->container_tree);
  }

  // One walk of the store, in window order, builds each window's record in
  // place in its workspace's answer, with its application, frame, position
  // and floating state found once, while the store record is in the cache.
  // A window's workspace is read from its record, which the store keeps in
  // step with the workspaces' window sets, so the sets' nodes are not read.
  const layout::FloatingCheck floats(layout_engine);
  const std::optional<WindowId> focused = main_window_tracker.main_window();
  auto app = apps.end();
  auto add = [&](Shown& sh, std::vector<RuntimeWindowSummary>& windows, WindowId window,
                 const model::WindowRecord& record) {
    if (!answers_for(record)) return;
    if (app == apps.end() || app->first != window.pid) app = apps.find(window.pid);
    if (app == apps.end()) return;
    const bool floating = floats(window);
    RuntimeWindowSummary& data = windows.emplace_back();
    fill_window_summary(data, window, *record.info, app->second.info, floating, focused == window);
    while (sh.frame != sh.frames.end() && model::WindowIdLess{}(sh.frame->first, window)) ++sh.frame;
    if (sh.frame != sh.frames.end() && sh.frame->first == window) data.frame = sh.frame->second;
    if (const Position* p = find_by_window(sh.positions, window); p && !floating) {
      data.layout_position = *p;
      sh.placed = true;
    }
  };
  const auto stored_end = window_store.windows.end();
  auto ahead = window_store.windows.begin();
  for (int k = 0; k < kRecordsAhead && ahead != stored_end; ++k) ++ahead;
  for (auto it = window_store.windows.begin(); it != stored_end && assigned > 0; ++it) {
    if (ahead != stored_end) prefetch_entry(*ahead++);
    const std::optional<model::WindowWorkspaceInfo>& at = it->second.workspace;
    if (!at || at->space != *s) continue;
    bool met = false;
    for (std::size_t index = 0; index < list.size(); ++index)
      if (shown[index].record && list[index].first == at->workspace) {
        add(shown[index], out[index].windows, it->first, it->second);
        met = true;
      }
    assigned -= met;
  }

  for (std::size_t index = 0; index < list.size(); ++index) {
    const auto& [id, name] = list[index];
    RuntimeWorkspaceData& w = out[index];
    // Windows with a layout position first, by column and row, the others
    // after them in window order.
    if (shown[index].placed) {
      std::vector<std::size_t> order(w.windows.size());
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const auto& a = w.windows[x].layout_position;
        const auto& b = w.windows[y].layout_position;
        if (!a || !b) return a.has_value() && !b;
        return std::pair(a->column, a->row) < std::pair(b->column, b->row);
      });
      std::vector<RuntimeWindowSummary> sorted;
      sorted.reserve(order.size());
      for (std::size_t k : order) sorted.push_back(std::move(w.windows[k]));
      w.windows = std::move(sorted);
    }
    w.id = model::debug_text(id);
    w.name = name;
    w.layout_mode = mode_text(shown[index].record);
    w.window_count = w.windows.size();
    w.index = index;
  }
  return out;
}

// Creates nothing: a space without a recorded active workspace answers none.
std::optional<model::VirtualWorkspaceId> Reactor::query_active_workspace(std::optional<SpaceId> space) const {
  const std::optional<SpaceId> s = resolve_query_space(space);
  if (!s) return std::nullopt;
  return layout_engine.active_workspace(*s);
}

// The optional index filters by position in the space's list.
std::vector<RuntimeWorkspaceLayoutData> Reactor::query_workspace_layouts(std::optional<SpaceId> space,
                                                                         std::optional<std::uint64_t> index) {
  const std::optional<SpaceId> s = resolve_query_space(space);
  if (!s) return {};
  model::WorkspaceStore& store = layout_engine.virtual_workspace_manager;
  layout_engine.ensure_space_workspaces(*s);
  const auto list = store.list_workspaces(*s);
  const std::optional<model::VirtualWorkspaceId> active = layout_engine.active_workspace(*s);
  std::vector<RuntimeWorkspaceLayoutData> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (index && *index != i) continue;
    const auto& [id, name] = list[i];
    const model::VirtualWorkspace* record = store.workspace(id);
    if (!record || record->space != *s) continue;
    out.push_back({model::debug_text(id), name, mode_text(record), i, active == id});
  }
  return out;
}

}  // namespace quarn_wm::actor::reactor
