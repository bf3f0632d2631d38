#pragma once
// An engine holding every kind of layout state the layout file carries: two
// spaces, one workspace of each of the six layout systems on space 3 (named
// with a quote and a line break in one), a floating window with its frame,
// fingerprints of every window, the display maps and the saved active space.
#include <gtest/gtest.h>

#include <vector>

#include "layout_engine/engine_state.hpp"
#include "layout_engine/persistence/layout_file.hpp"
#include "model/layout_system_factory.hpp"

namespace layout_file_test {

using namespace quarn_wm::layout;
using quarn_wm::LayoutMode;
using quarn_wm::LayoutSettings;
using quarn_wm::model::VirtualWorkspaceId;

inline WindowId win(std::int32_t pid, std::uint32_t idx) { return WindowId{pid, idx}; }

inline constexpr SpaceId kSpace{3};
inline constexpr SpaceId kOtherSpace{5};
inline constexpr velmora::platform::Size kScreen{1440, 900};
inline constexpr LayoutMode kModes[] = {LayoutMode::traditional, LayoutMode::bsp,       LayoutMode::stack,
                                        LayoutMode::master_stack, LayoutMode::scrolling, LayoutMode::floating};

struct Sample {
  LayoutEngine engine;
  std::vector<VirtualWorkspaceId> workspaces;  // of kSpace, one per mode in kModes order
  VirtualWorkspaceId other;                    // the one workspace of kOtherSpace
  WindowId floating_window = win(-4, 9);
};

inline WindowFingerprint fingerprint(std::string title, double width = 800, double height = 600) {
  return WindowFingerprint{std::move(title), std::string("com.example.app"), std::nullopt, width, height};
}

inline Sample sample_engine() {
  Sample s;
  LayoutEngine& e = s.engine;
  quarn_wm::config::VirtualWorkspaceSettings settings;
  settings.default_workspace_count = 6;
  e = LayoutEngine(settings, LayoutSettings{}, std::nullopt);
  auto& store = e.virtual_workspace_manager;
  store.ensure_space_workspaces(kSpace);
  s.workspaces = store.space_workspaces(kSpace);
  store.default_workspace_count = 1;
  store.ensure_space_workspaces(kOtherSpace);
  s.other = store.space_workspaces(kOtherSpace).front();
  store.workspace(s.workspaces[1])->name = "Mail \"inbox\"\nline";

  std::uint32_t next = 1;
  for (std::size_t i = 0; i < s.workspaces.size(); ++i) {
    const VirtualWorkspaceId ws = s.workspaces[i];
    quarn_wm::model::VirtualWorkspace& w = *store.workspace(ws);
    w.layout_mode = kModes[i];
    w.layout_system = quarn_wm::model::create_layout_system(kModes[i], LayoutSettings{});
    e.workspace_layouts.ensure_active_layout(kSpace, ws, w.layout_system, kScreen);
    const LayoutId layout = *e.workspace_layouts.active(kSpace, ws);
    for (int k = 0; k < 3; ++k) {
      const WindowId window = win(100 + std::int32_t(i), next++);
      (void)w.layout_system.add_window_after_selection(layout, window);
      e.restore_state.persisted_windows[window] = fingerprint("window " + std::to_string(window.idx));
      if (k == 0) w.last_focused = window;
    }
    // A second display size: a copy of the first layout.
    e.workspace_layouts.ensure_active_layout(kSpace, ws, w.layout_system, {1920, 1080});
  }
  e.workspace_layouts.ensure_active_layout(kOtherSpace, s.other, store.workspace(s.other)->layout_system, kScreen);

  e.floating.add_floating(s.floating_window);
  e.floating.last_floating_focus = s.floating_window;
  e.floating_positions.insert(kSpace, s.workspaces[0], s.floating_window, {10.5, 20, 640, 480});
  e.restore_state.persisted_windows[s.floating_window] =
      WindowFingerprint{std::nullopt, std::nullopt, 215, 640, 480};
  e.space_display_map[kSpace] = "0F3C-UUID";
  e.space_display_map[kOtherSpace] = std::nullopt;
  e.display_last_space["0F3C-UUID"] = kSpace;
  e.restore_state.saved_active_space = kSpace;
  return s;
}

}  // namespace layout_file_test

namespace layout_file_test {
// The i-th workspace of kSpace in handle order.
inline VirtualWorkspaceId sample_workspace(const LayoutEngine& e, std::size_t i) {
  return e.virtual_workspace_manager.space_workspaces(kSpace).at(i);
}
}  // namespace layout_file_test

namespace layout_file_test {
inline WindowFingerprint fp(std::optional<std::string> title, std::optional<std::string> app,
                     std::optional<std::uint32_t> server, double width = 800, double height = 600) {
  return WindowFingerprint{std::move(title), std::move(app), server, width, height};
}

// A read-back sample whose pending identities are exactly the given ones.
inline LayoutEngine engine_with_pending(const std::vector<std::pair<WindowId, WindowFingerprint>>& saved) {
  auto read = quarn_wm::layout::persistence::read_layout_text(sample_engine().engine.serialize_to_string());
  EXPECT_TRUE(read) << read.error();
  LayoutEngine e = std::move(read->first);
  e.restore_state.pending_restore_windows.clear();
  for (const auto& [id, f] : saved) {
    e.restore_state.persisted_windows[id] = f;
    e.restore_state.pending_restore_windows.insert(id);
  }
  return e;
}
}  // namespace layout_file_test
