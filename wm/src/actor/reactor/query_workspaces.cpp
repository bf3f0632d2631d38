// The workspaces of a space with their windows, its active workspace and
// the light list of its workspaces' layouts. The first question about a
// space gives it its configured workspaces, as its first use would.
#include <algorithm>

#include "actor/reactor/query_support.hpp"
#include "actor/reactor/reactor.hpp"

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

std::string mode_text(const model::VirtualWorkspace* record) {
  return quarn_protocol::layout_mode_text(record ? std::optional(record->layout_mode) : std::nullopt);
}

}  // namespace

std::vector<RuntimeWorkspaceData> Reactor::query_workspaces(std::optional<SpaceId> space) {
  const std::optional<SpaceId> s = resolve_query_space(space);
  if (!s) return {};
  model::WorkspaceStore& store = layout_engine.virtual_workspace_manager;
  store.ensure_space_workspaces(*s);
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

  // Each workspace's record (none when it is not this space's), its windows
  // in window order (the store keeps them so) with their store records,
  // found by one walk of the store beside all the sorted lists at once.
  using Member = std::pair<WindowId, const model::WindowRecord*>;
  std::vector<const model::VirtualWorkspace*> workspace_of(list.size(), nullptr);
  std::vector<std::vector<Member>> members_of(list.size());
  for (std::size_t index = 0; index < list.size(); ++index) {
    const model::VirtualWorkspace* record = store.workspace(list[index].first);
    if (!record || record->space != *s) continue;
    workspace_of[index] = record;
    if (const model::WindowSet* set = window_store.workspace_window_set(*s, list[index].first)) {
      members_of[index].reserve(set->size());
      for (WindowId window : *set) members_of[index].emplace_back(window, nullptr);
    }
  }
  std::vector<std::size_t> next(list.size(), 0);
  for (auto it = window_store.windows.begin(); it != window_store.windows.end(); ++it) {
    bool left = false;
    for (std::size_t index = 0; index < list.size(); ++index) {
      std::vector<Member>& members = members_of[index];
      std::size_t& n = next[index];
      while (n < members.size() && model::WindowIdLess{}(members[n].first, it->first)) ++n;
      if (n < members.size() && members[n].first == it->first) members[n++].second = &it->second;
      left = left || n < members.size();
    }
    if (!left) break;
  }

  std::vector<RuntimeWorkspaceData> out;
  out.reserve(list.size());
  for (std::size_t index = 0; index < list.size(); ++index) {
    const auto& [id, name] = list[index];
    const model::VirtualWorkspace* record = workspace_of[index];
    const bool belongs = record != nullptr;
    RuntimeWorkspaceData w;
    w.is_active = active == id;
    const std::vector<Member>& members = members_of[index];

    // The engine gives the frames in window order, the members' order.
    std::vector<std::pair<WindowId, CGRect>> frames;
    if (!w.is_active && screen && !members.empty())
      frames = layout_engine.calculate_layout_for_workspace(window_store, *s, id, screen->frame, *gaps, horiz_bottom,
                                                            vert_right, reserve);

    // Only the scrolling layout has columns: the other kinds' trees would
    // place no window, so they are not built.
    ByWindow<Position> positions;
    if (belongs && record->layout_system.type() == layout::LayoutSystemType::scrolling)
      if (auto tree = workspace_container_tree(layout_engine, *s, index))
        positions = layout_positions(tree->container_tree);

    // The records are built in window order, each with its application,
    // frame, position and floating state found once and filled as it is
    // made, while it is in the cache.
    w.windows.reserve(members.size());
    auto frame = frames.begin();
    auto app = apps.end();
    bool placed = false;
    for (const auto& [window, window_record] : members) {
      if (!window_record || !answers_for(*window_record)) continue;
      if (app == apps.end() || app->first != window.pid) app = apps.find(window.pid);
      if (app == apps.end()) continue;
      const bool floating = layout_engine.is_window_floating(window);
      RuntimeWindowData& data = w.windows.emplace_back();
      fill_window_data(data, *this, window, *window_record->info, app->second.info, floating);
      while (frame != frames.end() && model::WindowIdLess{}(frame->first, window)) ++frame;
      if (frame != frames.end() && frame->first == window) data.frame = frame->second;
      if (const Position* p = find_by_window(positions, window); p && !floating) {
        data.layout_position = *p;
        placed = true;
      }
    }
    // Windows with a layout position first, by column and row, the others
    // after them in window order.
    if (placed) {
      std::vector<std::size_t> order(w.windows.size());
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const auto& a = w.windows[x].layout_position;
        const auto& b = w.windows[y].layout_position;
        if (!a || !b) return a.has_value() && !b;
        return std::pair(a->column, a->row) < std::pair(b->column, b->row);
      });
      std::vector<RuntimeWindowData> sorted;
      sorted.reserve(order.size());
      for (std::size_t k : order) sorted.push_back(std::move(w.windows[k]));
      w.windows = std::move(sorted);
    }

    w.id = model::debug_text(id);
    w.name = name;
    w.layout_mode = mode_text(record);
    w.window_count = w.windows.size();
    w.index = index;
    out.push_back(std::move(w));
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
  store.ensure_space_workspaces(*s);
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
