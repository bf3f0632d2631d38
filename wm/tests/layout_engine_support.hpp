#pragma once
// A layout engine with its window store for scenario tests: spaces shown at
// a display size, windows assigned to workspaces as the reactor assigns
// them, the active layout of a space read back, and the events the engine
// published.
//
//   engine_test::EngineFixture f(engine_test::with_mode(LayoutMode::scrolling));
//   const SpaceId s = space(1);
//   f.expose(s);                               // workspaces and a layout each, at 1440 × 900
//   f.assign(win(1, 1), s, f.workspace_at(s, 0));
//   f.observe(s, win(1, 2), ws, {.focus = true});  // a WindowObserved with these rule effects
//   f.tiled(s)                                 // the active layout's windows, in its order
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layout_engine/engine_state.hpp"
#include "layout_test_support.hpp"
#include "model_test_support.hpp"
#include "quarn_protocol/events.hpp"

namespace engine_test {

using namespace quarn_wm::layout;
using model_test::space;
using model_test::win;
using quarn_protocol::QuarnEvent;
using quarn_wm::GapSettings;
using quarn_wm::LayoutMode;
using quarn_wm::LayoutSettings;
using quarn_wm::config::VirtualWorkspaceSettings;
using quarn_wm::model::VirtualWorkspaceId;
using PointsSize = velmora::platform::Size;

inline constexpr PointsSize kDisplay{1440, 900};

inline LayoutSettings with_mode(LayoutMode mode) {
  LayoutSettings l;
  l.mode = mode;
  return l;
}

inline VirtualWorkspaceSettings workspaces(std::uint64_t count) {
  VirtualWorkspaceSettings s;
  s.default_workspace_count = count;
  return s;
}

struct EngineFixture {
  std::shared_ptr<std::vector<QuarnEvent>> published = std::make_shared<std::vector<QuarnEvent>>();
  WindowStore windows;
  LayoutEngine engine;

  explicit EngineFixture(const LayoutSettings& layout = {}, const VirtualWorkspaceSettings& vw = workspaces(2))
      : engine(vw, layout, EventSender([sink = published](const QuarnEvent& e) { sink->push_back(e); })) {}

  // What an exposed space gets: its row of workspaces and, for each, a
  // layout at the size. Answers the active workspace.
  VirtualWorkspaceId expose(SpaceId s, PointsSize size = kDisplay) {
    engine.virtual_workspace_manager.ensure_space_workspaces(s);
    for (const auto& [ws, name] : engine.virtual_workspace_manager.list_workspaces(s))
      engine.workspace_layouts.ensure_active_layout(s, ws, engine.workspace_tree(ws), size);
    return active(s);
  }

  VirtualWorkspaceId active(SpaceId s) const {
    const std::optional<VirtualWorkspaceId> ws = engine.active_workspace(s);
    EXPECT_TRUE(ws) << "no active workspace on " << s.debug_text();
    return ws.value_or(quarn_wm::model::kNullWorkspace);
  }

  VirtualWorkspaceId workspace_at(SpaceId s, std::size_t index) const {
    const auto listed = engine.virtual_workspace_manager.list_workspaces(s);
    EXPECT_LT(index, listed.size());
    return index < listed.size() ? listed[index].first : quarn_wm::model::kNullWorkspace;
  }

  std::optional<LayoutId> layout_of(SpaceId s, VirtualWorkspaceId ws) const {
    return engine.workspace_layouts.active(s, ws);
  }
  std::optional<LayoutId> active_layout(SpaceId s) const {
    const std::optional<VirtualWorkspaceId> ws = engine.active_workspace(s);
    return ws ? layout_of(s, *ws) : std::nullopt;
  }

  // The windows of a workspace's layout on the space, in the layout's order;
  // empty when the pair has no layout.
  std::vector<WindowId> windows_in(SpaceId s, VirtualWorkspaceId ws) const {
    const std::optional<LayoutId> layout = layout_of(s, ws);
    if (!layout) return {};
    return engine.workspace_tree(ws).all_windows_in_layout(*layout).value_or(std::vector<WindowId>{});
  }
  std::vector<WindowId> tiled(SpaceId s) const {
    const std::optional<VirtualWorkspaceId> ws = engine.active_workspace(s);
    return ws ? windows_in(s, *ws) : std::vector<WindowId>{};
  }

  std::optional<WindowId> selected(SpaceId s) const {
    const std::optional<VirtualWorkspaceId> ws = engine.active_workspace(s);
    const std::optional<LayoutId> layout = active_layout(s);
    if (!layout) return std::nullopt;
    return engine.workspace_tree(*ws).selected_window(*layout).value_or(std::nullopt);
  }

  // Files the window under the workspace in both stores, as the reactor
  // does before it reports the window to the engine.
  void assign(WindowId w, SpaceId s, VirtualWorkspaceId ws) {
    EXPECT_TRUE(engine.virtual_workspace_manager.assign_window_to_workspace(windows, s, w, ws));
  }

  // Records a window as the store has read it: a standard 800 × 600 window
  // with its title, application and window-server id.
  void record_window(WindowId w, const std::string& title, std::optional<std::string> app,
                     std::optional<std::uint32_t> server = std::nullopt) {
    quarn_wm::model::WindowInfo info;
    info.is_standard = true;
    info.title = title;
    info.bundle_id = std::move(app);
    if (server) info.sys_id = quarn_wm::model::WindowServerId{*server};
    info.frame = {0, 0, 800, 600};
    windows.windows[w].info = quarn_wm::model::RecordedWindowInfo{info, info.frame, true, std::nullopt};
  }

  // Assigns the windows to the space's active workspace and puts them
  // straight into its active layout, in order.
  void add_tiled(SpaceId s, const std::vector<WindowId>& list) {
    const VirtualWorkspaceId ws = active(s);
    const std::optional<LayoutId> layout = layout_of(s, ws);
    ASSERT_TRUE(layout) << "expose the space first";
    for (WindowId w : list) {
      assign(w, s, ws);
      EXPECT_TRUE(engine.workspace_tree(ws).add_window_after_selection(*layout, w));
    }
  }

  // Reports a window as the reactor does once it resolved the rules: filed
  // under the workspace, which the effects name; 800 × 600, resizable.
  LayoutEventResponse observe(SpaceId s, WindowId w, VirtualWorkspaceId ws, AppRuleEffects effects = {}) {
    assign(w, s, ws);
    effects.workspace_id = ws;
    WindowLayoutInfo info{w, "window", std::nullopt, std::nullopt, true, {800, 600}, std::nullopt, std::nullopt};
    return engine.handle_event(windows, {LayoutEvent::WindowObserved{s, {info, effects}}});
  }

  // The frames of the space's active workspace on a screen at the origin
  // of the display size, without gaps or stack line; sorted by window.
  std::vector<std::pair<WindowId, CGRect>> frames(SpaceId s, PointsSize size = kDisplay) {
    auto out = engine.calculate_layout_for_workspace(windows, s, active(s), CGRect{0, 0, size.width, size.height},
                                                     GapSettings{}, false, false, 0.0);
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return WindowIdLess{}(x.first, y.first); });
    return out;
  }

  std::vector<QuarnEvent> take_published() { return std::exchange(*published, {}); }
};

}  // namespace engine_test
