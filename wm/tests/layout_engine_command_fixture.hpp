#pragma once
// The engine fixture with what commands need besides: displays side by side
// (visible spaces and the centres of their screens), windows with frames in
// the window store, and commands run as the reactor runs them.
//
//   engine_test::CommandFixture f(LayoutMode::bsp);
//   f.show(space(1));                    // centred at (500, 400), 1000 × 800
//   f.show(space(2), {1500, 400});       // the display to its right
//   f.add(space(1), win(1, 1));
//   f.run(LayoutCommand::MoveFocus{Direction::right});
#include "layout_engine_support.hpp"
#include "quarn_protocol/layout_command.hpp"

namespace engine_test {

using quarn_protocol::LayoutCommand;

// An engine with displays side by side, windows with frames, and commands
// run as the reactor runs them.
struct CommandFixture : EngineFixture {
  std::vector<SpaceId> visible;
  SpaceCenters centers;

  explicit CommandFixture(LayoutMode mode = LayoutMode::traditional) : EngineFixture(with_mode(mode)) {}

  VirtualWorkspaceId show(SpaceId s, velmora::platform::Point centre = {500, 400},
                          PointsSize size = {1000, 800}) {
    visible.push_back(s);
    centers[s] = centre;
    return expose(s, size);
  }
  // A window with a frame, tiled at the end of the space's active layout.
  void add(SpaceId s, WindowId w, CGRect frame = {0, 0, 300, 300}) {
    quarn_wm::model::RecordedWindowInfo info;
    info.info.frame = info.frame = frame;
    windows.windows[w].info = info;
    add_tiled(s, {w});
  }
  void select(SpaceId s, WindowId w) {
    EXPECT_TRUE(engine.workspace_tree(active(s)).select_window(*active_layout(s), w).value_or(false));
  }
  EventResponse run(const LayoutCommand& command, std::optional<SpaceId> s = space(1)) {
    return engine.handle_command(s, visible, windows, centers, command);
  }
  WindowFrames frames(SpaceId s) {
    FrameInputs in;
    in.screen = {0, 0, 1000, 800};
    return engine.workspace_tree(active(s)).calculate_layout(*active_layout(s), in).value_or(WindowFrames{});
  }
};

}  // namespace engine_test
