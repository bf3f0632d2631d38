// The drop hit test: zones and their tie-breaks, the kept previous target,
// the dragged window's own edges and the nearest target, as tables.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "drag_test_support.hpp"

namespace drag_test {
namespace drag_drop_target_test {
namespace {

using quarn_protocol::Direction;

struct Expect {
  WindowId window;
  DropZone zone;
  WindowDropAction action;
};

struct Case {
  std::string name;
  Point pointer;
  std::optional<Expect> expect;
  std::vector<SceneTarget> targets = scene_ab().targets;
  std::optional<DropIntent> previous = std::nullopt;
  std::vector<UnavailableTarget> unavailable = {};
  std::array<bool, 4> blocked = {};
  std::optional<WindowDropAction> forced = std::nullopt;
  std::optional<SpaceId> current_space = space(7);
  double fraction = kFraction;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DragScene scene{c.targets, c.blocked, c.forced};
    ActiveDrag drag;
    drag.window = kD;
    drag.start_frame = kFrameD;
    drag.current_space = c.current_space;
    const std::optional<DropIntent> got = resolve_drop_target(scene, WindowDropAction::swap(), c.previous,
                                                              c.unavailable, drag, c.pointer, c.fraction);
    ASSERT_EQ(got.has_value(), c.expect.has_value()) << (got ? debug_text(*got) : "none");
    if (!got) continue;
    EXPECT_EQ(got->window, c.expect->window) << debug_text(*got);
    EXPECT_EQ(got->zone, c.expect->zone) << debug_text(*got);
    EXPECT_EQ(got->action, c.expect->action) << debug_text(*got);
  }
}

const WindowDropAction kSwap = WindowDropAction::swap();
const WindowDropAction kStack = WindowDropAction::stack();
WindowDropAction insert(Direction d) { return WindowDropAction::insert(d); }
WindowDropAction move(Direction d) { return WindowDropAction::move_step(d); }

TEST(DropTarget, ZonesOfAPointInATarget) {
  run({
      {"u 0.25, v 0.5 is the centre", {25, 50}, Expect{kA, DropZone::Center, kSwap}},
      {"u 0.2, v 0.2: the side wins over the top", {20, 20}, Expect{kA, DropZone::West, insert(Direction::left)}},
      {"top", {50, 10}, Expect{kA, DropZone::North, insert(Direction::up)}},
      {"bottom", {50, 90}, Expect{kA, DropZone::South, insert(Direction::down)}},
      {"top right corner goes to the side", {87.5, 12.5}, Expect{kA, DropZone::East, insert(Direction::right)}},
      {"bottom right corner goes to the side", {87.5, 87.5}, Expect{kA, DropZone::East, insert(Direction::right)}},
      {"bottom left corner goes to the side", {12.5, 87.5}, Expect{kA, DropZone::West, insert(Direction::left)}},
      {"west over east when the bands meet", {150, 50}, Expect{kB, DropZone::West, insert(Direction::left)},
       scene_ab().targets, std::nullopt, {}, {}, std::nullopt, space(7), 0.6},
      {"the bottom edge is inside", {50, 100}, Expect{kA, DropZone::South, insert(Direction::down)}},
      {"on the shared edge the first target in scene order wins", {100, 50},
       Expect{kA, DropZone::East, insert(Direction::right)}},
      {"a forced action replaces every zone's", {20, 20}, Expect{kA, DropZone::West, kStack}, scene_ab().targets,
       std::nullopt, {}, {}, kStack},
  });
}

TEST(DropTarget, ThePreviousTargetIsKeptNearItsZone) {
  const DropIntent east_of_a = intent(kA, {0, 0, 90, 90}, DropZone::East, insert(Direction::right));
  run({
      {"kept 5 points outside its band, over the neighbour", {105, 50},
       Expect{kA, DropZone::East, insert(Direction::right)}, scene_ab().targets, east_of_a},
      {"8 points outside still counts", {108, 50}, Expect{kA, DropZone::East, insert(Direction::right)},
       scene_ab().targets, east_of_a},
      {"beyond 8 points the neighbour takes over", {108.5, 50}, Expect{kB, DropZone::West, insert(Direction::left)},
       scene_ab().targets, east_of_a},
      {"not kept once unavailable", {105, 50}, Expect{kB, DropZone::West, insert(Direction::left)},
       scene_ab().targets, east_of_a, {{kA, DropZone::East, insert(Direction::right)}}},
      {"not kept over the dragged window's own frame", {315, 50}, Expect{kD, DropZone::West, move(Direction::left)},
       {{kA, space(7), {0, 0, 310, 100}}}, intent(kA, {0, 0, 310, 100}, DropZone::East, insert(Direction::right))},
  });

  // The kept intent carries the target's current frame.
  ActiveDrag drag;
  drag.window = kD;
  drag.start_frame = kFrameD;
  drag.current_space = space(7);
  auto kept = resolve_drop_target(scene_ab(), kSwap, east_of_a, {}, drag, {105, 50}, kFraction);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->frame, kFrameA);
}

TEST(DropTarget, TheDraggedWindowsOwnEdgesMoveIt) {
  std::array<bool, 4> left_blocked{};
  left_blocked[static_cast<std::size_t>(Direction::left)] = true;
  run({
      {"west edge", {310, 50}, Expect{kD, DropZone::West, move(Direction::left)}},
      {"right edge is inside", {400, 50}, Expect{kD, DropZone::East, move(Direction::right)}},
      {"bottom edge is inside", {350, 100}, Expect{kD, DropZone::South, move(Direction::down)}},
      {"a blocked direction gives nothing", {310, 50}, std::nullopt, scene_ab().targets, std::nullopt, {},
       left_blocked},
      {"another direction is still open", {390, 50}, Expect{kD, DropZone::East, move(Direction::right)},
       scene_ab().targets, std::nullopt, {}, left_blocked},
      {"a forced action gives nothing", {310, 50}, std::nullopt, scene_ab().targets, std::nullopt, {}, {}, kSwap},
      {"the centre gives nothing", {350, 50}, std::nullopt},
      {"an unavailable move gives nothing", {310, 50}, std::nullopt, scene_ab().targets, std::nullopt,
       {{kD, DropZone::West, move(Direction::left)}}},
      {"an unavailable move the other way does not count", {310, 50}, Expect{kD, DropZone::West, move(Direction::left)},
       scene_ab().targets, std::nullopt, {{kD, DropZone::West, move(Direction::right)}}},
      {"without a known space the nearest target is taken", {310, 50},
       Expect{kB, DropZone::East, insert(Direction::right)}, scene_ab().targets, std::nullopt, {}, {}, std::nullopt,
       std::nullopt},
  });
}

TEST(DropTarget, NearestTargetWithThePointerClampedIntoIt) {
  run({
      {"below B: its bottom band", {150, 300}, Expect{kB, DropZone::South, insert(Direction::down)}},
      {"between B and D: B's east band", {250, 50}, Expect{kB, DropZone::East, insert(Direction::right)}},
      {"equal distance: the earlier target", {100, 300}, Expect{kA, DropZone::East, insert(Direction::right)}},
      {"a zero-width target under the pointer is never chosen", {500, 50},
       Expect{kA, DropZone::East, insert(Direction::right)}, {{kB, space(7), {500, 0, 0, 100}}, {kA, space(7), kFrameA}}},
      {"nothing usable at all", {500, 50}, std::nullopt, {{kB, space(7), {500, 0, 0, 100}}}},
  });
}

TEST(DropTarget, UnavailableIntentsAreSkipped) {
  run({
      {"a direct hit that is unavailable falls to the next nearest", {25, 50},
       Expect{kB, DropZone::West, insert(Direction::left)}, scene_ab().targets, std::nullopt,
       {{kA, DropZone::Center, kSwap}}},
      {"a swap compares no direction", {25, 50}, Expect{kB, DropZone::West, insert(Direction::left)},
       scene_ab().targets, std::nullopt, {{kA, DropZone::Center, {Kind::swap, Direction::down}}}},
      {"another action kind does not count", {25, 50}, Expect{kA, DropZone::Center, kSwap}, scene_ab().targets,
       std::nullopt, {{kA, DropZone::Center, kStack}}},
      {"an insert compares its direction", {20, 20}, Expect{kA, DropZone::West, insert(Direction::left)},
       scene_ab().targets, std::nullopt, {{kA, DropZone::West, insert(Direction::right)}}},
      {"the nearest skips unavailable ones", {250, 50}, Expect{kA, DropZone::East, insert(Direction::right)},
       scene_ab().targets, std::nullopt, {{kB, DropZone::East, insert(Direction::right)}}},
  });
}

}  // namespace
}  // namespace drag_drop_target_test
}  // namespace drag_test
