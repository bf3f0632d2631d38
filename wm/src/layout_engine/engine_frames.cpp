// The frames of a workspace (tiled and floating together), the textual dump
// of a space's active layout, and the active workspace of a space with its
// name.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "layout_engine/engine_state.hpp"
#include "layout_engine/systems/bsp.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::layout {
namespace {

constexpr const char* kNoLayout = "No layout for workspace {} on space {}";
constexpr const char* kTreeLog = "Tree {}\n{}";
constexpr const char* kTreePrint = "Tree {}\n{}\n";
constexpr const char* kFramesFailed = "Could not compute frames of workspace {} on space {}: {}";

std::string trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(kSpace);
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

WindowFrames LayoutEngine::calculate_layout_for_workspace(const WindowStore& windows, SpaceId space,
                                                          VirtualWorkspaceId workspace_id, const CGRect& screen,
                                                          const GapSettings& gaps, bool stack_line_horiz_bottom,
                                                          bool stack_line_vert_right,
                                                          double stack_line_thickness) {
  // In window order; a later frame of a window stands over an earlier one.
  WindowFrames frames;
  if (std::optional<LayoutId> layout = workspace_layouts.active(space, workspace_id)) {
    FrameInputs in;
    in.screen = screen;
    in.constraints = &window_constraints;
    in.gaps = gaps;
    in.stack_line_horiz_bottom = stack_line_horiz_bottom;
    in.stack_line_vert_right = stack_line_vert_right;
    in.stack_offset = layout_settings.stack.stack_offset;
    in.stack_line_thickness = stack_line_thickness;
    const LayoutSystemKind& system = workspace_tree(workspace_id);
    // A BSP leaf shows one window of its stack and gives the others no
    // frame; they are laid where the leaf is, under the shown one, so none
    // is left where it was tiled before it joined the stack.
    WindowFrames hidden;
    const BspLayoutSystem* bsp = system.get<BspLayoutSystem>();
    velmora::Result<WindowFrames> tiled = bsp ? velmora::Result<WindowFrames>(bsp->calculate_layout(*layout, in, &hidden))
                                              : system.calculate_layout(*layout, in);
    if (tiled) {
      frames = std::move(*tiled);
      frames.insert(frames.end(), hidden.begin(), hidden.end());
    } else {
      velmora::log::error(kEngineLogTarget, fmt::format(kFramesFailed, model::debug_text(workspace_id),
                                                        space.debug_text(), tiled.error()));
    }
  }

  // A remembered floating frame wins over a tiled one, but only for a
  // window that still floats and still belongs to exactly this workspace.
  const model::WindowWorkspaceInfo here{workspace_id, space};
  for (const auto& [window, frame] : floating_positions.workspace_positions(space, workspace_id)) {
    if (!floating.is_floating(window)) continue;
    auto record = windows.windows.find(window);
    if (record == windows.windows.end() || record->second.workspace != here) continue;
    frames.emplace_back(window, frame);
  }
  std::stable_sort(frames.begin(), frames.end(),
                   [](const WindowFrame& a, const WindowFrame& b) { return WindowIdLess{}(a.first, b.first); });
  // Of each window's frames the last one stands.
  auto kept = frames.begin();
  for (auto it = frames.begin(); it != frames.end(); ++it) {
    if (std::next(it) != frames.end() && !WindowIdLess{}(it->first, std::next(it)->first)) continue;
    *kept++ = *it;
  }
  frames.erase(kept, frames.end());
  return frames;
}

void LayoutEngine::debug_tree_desc(SpaceId space, std::string_view description, bool print) {
  const std::optional<VirtualWorkspaceId> ws = active_workspace(space);
  if (!ws) {
    velmora::log::debug(kEngineLogTarget, fmt::format(kNoActiveWorkspace, space.debug_text()));
    return;
  }
  const std::optional<LayoutId> layout = workspace_layouts.active(space, *ws);
  if (!layout) {
    velmora::log::debug(kEngineLogTarget, fmt::format(kNoLayout, model::debug_text(*ws), space.debug_text()));
    return;
  }
  // Drawing is not free: only when someone will see it.
  if (!print && !velmora::log::enabled(velmora::log::Level::Debug, kEngineLogTarget)) return;
  velmora::Result<std::string> drawing = workspace_tree(*ws).draw_tree(*layout);
  const std::string text = trimmed(drawing ? *drawing : drawing.error());
  if (print) {
    const std::string out = fmt::format(kTreePrint, description, text);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  } else {
    velmora::log::debug(kEngineLogTarget, fmt::format(kTreeLog, description, text));
  }
}

std::optional<std::pair<VirtualWorkspaceId, std::string>> LayoutEngine::ensure_active_workspace_info(SpaceId space) {
  auto named = [&](VirtualWorkspaceId id) {
    const model::VirtualWorkspace* ws = virtual_workspace_manager.workspace(id);
    std::string name = ws && ws->space == space ? ws->name : unnamed_workspace_name(id);
    return std::pair{id, std::move(name)};
  };
  if (std::optional<VirtualWorkspaceId> active = active_workspace(space)) return named(*active);
  ensure_space_workspaces(space);
  const std::vector<VirtualWorkspaceId> listed = virtual_workspace_manager.space_workspaces(space);
  if (listed.empty()) return std::nullopt;
  virtual_workspace_manager.set_active_workspace(space, listed.front());
  return named(listed.front());
}

}  // namespace quarn_wm::layout
