// The drag state machine as the reactor drives it, and the coalescing
// hand-off of pointer positions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drag_test_support.hpp"

namespace drag_test {
namespace drag_actor_test {
namespace {

using quarn_protocol::Direction;
using velmora::log::Level;

const WindowDropAction kEastInsert = WindowDropAction::insert(Direction::right);

class DragActorTest : public ::testing::Test {
 protected:
  void SetUp() override { log = model_test::LogCapture::install("info"); }
  void TearDown() override { log->uninstall(log); }

  // A modifier move of D started at its centre.
  void start_modifier_drag(MouseButton button = MouseButton::Left, bool tiled = true) {
    const auto seq = drag.await_modifier(button, true, {350, 50});
    ASSERT_TRUE(drag.resolve_start(seq, candidate_d(kFrameD, tiled), scene_ab()));
    ASSERT_TRUE(drag.active());
  }
  const ActiveDrag& active() { return *drag.active(); }
  const model_test::LoggedRecord* logged(const std::string& message) {
    for (const auto& r : log->records)
      if (r.message == message) return &r;
    return nullptr;
  }
  static std::string field(const model_test::LoggedRecord& r, const std::string& name) {
    for (const auto& [k, v] : r.fields)
      if (k == name) return v;
    return "<absent>";
  }

  DragActor drag;
  std::shared_ptr<model_test::LogCapture> log;
};

TEST_F(DragActorTest, AModifierStartWithAndWithoutAMoveAction) {
  const auto seq = drag.await_modifier(MouseButton::Right, true, {350, 50});
  EXPECT_TRUE(drag.resolve_start(seq, candidate_d(), scene_ab()));
  ASSERT_TRUE(drag.active());
  EXPECT_EQ(active().mode, DragKind::ModifierMove);
  EXPECT_EQ(active().button, MouseButton::Right);
  EXPECT_EQ(active().pointer, (Point{350, 50}));
  EXPECT_EQ(active().grab, (Point{350, 50}));
  EXPECT_EQ(active().scene, scene_ab());
  EXPECT_TRUE(std::holds_alternative<PreviewNone>(active().preview));

  // Not a move: the attempt stays waiting and the scene is dropped.
  const auto other = drag.await_modifier(MouseButton::Left, false, {10, 10});
  EXPECT_GT(other, seq);
  EXPECT_FALSE(drag.resolve_start(other, candidate_d(), scene_ab()));
  ASSERT_TRUE(drag.pending());
  EXPECT_EQ(drag.pending()->sequence, other);

  // No window under the pointer ends the attempt.
  const auto none = drag.await_modifier(MouseButton::Left, true, {10, 10});
  EXPECT_TRUE(drag.resolve_start(none, std::nullopt, {}));
  EXPECT_TRUE(drag.is_idle());
}

TEST_F(DragActorTest, AWindowServerStartForThePendingWindowAndForAnother) {
  const CGRect moved{310, 20, 100, 100};
  auto seq = drag.window_server_frame_changed(kD, moved, space(7));
  ASSERT_TRUE(seq);
  EXPECT_TRUE(drag.resolve_start(*seq, candidate_d(moved), scene_ab()));
  ASSERT_TRUE(drag.active());
  EXPECT_EQ(active().button, MouseButton::Left);
  EXPECT_EQ(active().mode, DragKind::Move);
  EXPECT_EQ(active().pointer, (Point{360, 70}));  // the centre of the new frame
  EXPECT_EQ(active().grab, (Point{360, 70}));

  seq = drag.window_server_frame_changed(kA, kFrameA, space(7));
  ASSERT_TRUE(seq);
  DragCandidate other = candidate_d();
  other.window = kB;
  EXPECT_FALSE(drag.resolve_start(*seq, other, scene_ab()));
  EXPECT_TRUE(drag.is_idle());
}

TEST_F(DragActorTest, StaleSequencesChangeNothing) {
  const auto first = drag.await_modifier(MouseButton::Left, true, {350, 50});
  const auto second = drag.await_modifier(MouseButton::Left, true, {360, 50});
  EXPECT_FALSE(drag.resolve_start(first, candidate_d(), scene_ab()));
  ASSERT_TRUE(drag.pending());
  EXPECT_EQ(drag.pending()->sequence, second);
  EXPECT_TRUE(drag.resolve_start(second, candidate_d(), scene_ab()));
  EXPECT_FALSE(drag.resolve_start(second, std::nullopt, {}));  // already used
  EXPECT_TRUE(drag.active());
}

TEST_F(DragActorTest, ResizeOrMoveAtOneTenthOfAPoint) {
  struct Case {
    CGRect start, now;
    DragKind kind;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1, 1}, {5, 5, 1.05, 1}, DragKind::Move},
      {{0, 0, 1, 1}, {0, 0, 1.1, 1}, DragKind::Resize},
      {{0, 0, 1, 1}, {0, 0, 1, 0.875}, DragKind::Resize},
      {{0, 0, 100, 50}, {0, 0, 100, 50.0625}, DragKind::Move},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quarn_wm::sys::screen::rect_debug_text(c.now));
    // At the start of a window-server drag...
    auto seq = drag.window_server_frame_changed(kD, c.now, space(7));
    ASSERT_TRUE(seq);
    ASSERT_TRUE(drag.resolve_start(*seq, DragCandidate{space(7), space(7), kD, c.start, c.now, true}, {}));
    EXPECT_EQ(active().mode, c.kind);
    // ...and as it goes on.
    seq = drag.window_server_frame_changed(kD, c.start, space(7));
    EXPECT_FALSE(seq);
    EXPECT_EQ(active().mode, DragKind::Move);
    drag.window_server_frame_changed(kD, c.now, space(7));
    EXPECT_EQ(active().mode, c.kind);
    EXPECT_EQ(active().current_frame, c.now);
    ASSERT_TRUE(drag.finish(MouseButton::Left));
  }
}

TEST_F(DragActorTest, AWindowServerDragOntoAnotherSpaceForgetsItsPreview) {
  auto seq = drag.window_server_frame_changed(kD, kFrameD, space(7));
  ASSERT_TRUE(drag.resolve_start(*seq, candidate_d(), scene_ab()));
  drag.motion({250, 50});
  ASSERT_TRUE(drag.pending_intent());
  ASSERT_TRUE(drag.set_preview(*drag.pending_intent(), std::nullopt));  // B unavailable, then A
  drag.window_server_frame_changed(kD, kFrameD, space(8));
  EXPECT_EQ(active().current_space, space(8));
  EXPECT_TRUE(active().unavailable.empty());
  EXPECT_TRUE(std::holds_alternative<PreviewNone>(active().preview));
  // Spaces differ from the origin now: no targets are resolved.
  EXPECT_FALSE(drag.motion({260, 50}));
  EXPECT_FALSE(drag.pending_intent());
}

TEST_F(DragActorTest, MotionReportsACrossingOrANewIntent) {
  start_modifier_drag();
  EXPECT_FALSE(drag.motion({360, 60}));  // inside its own centre: nothing
  EXPECT_EQ(active().current_frame, (CGRect{310, 10, 100, 100}));

  EXPECT_TRUE(drag.motion({250, 50}));  // out of its frame, nearest is B's east band
  ASSERT_TRUE(drag.pending_intent());
  EXPECT_EQ(drag.pending_intent()->window, kB);
  EXPECT_EQ(drag.pending_intent()->action, kEastInsert);
  EXPECT_FALSE(drag.motion({255, 50}));  // the same intent
  EXPECT_EQ(active().current_frame, (CGRect{205, 0, 100, 100}));

  // Without targets (an untiled window) only crossing the start frame counts.
  drag.finish(MouseButton::Left);
  start_modifier_drag(MouseButton::Left, false);
  EXPECT_TRUE(drag.motion({250, 50}));
  EXPECT_FALSE(drag.motion({240, 50}));
  EXPECT_TRUE(drag.motion({400, 50}));  // the right edge is inside again
  EXPECT_FALSE(drag.pending_intent());
}

TEST_F(DragActorTest, AFailedPreviewMarksTheZoneAndChoosesAnother) {
  start_modifier_drag();
  drag.motion({250, 50});
  const DropIntent b_east = *drag.pending_intent();

  EXPECT_TRUE(drag.set_preview(b_east, std::nullopt));
  const auto* warned = logged("drop preview could not be computed for intent; marking zone unavailable");
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->level, Level::Warn);
  EXPECT_EQ(field(*warned, "source"), "WindowId { pid: 9, idx: 1 }");
  EXPECT_EQ(field(*warned, "target"), "WindowId { pid: 2, idx: 1 }");
  EXPECT_EQ(field(*warned, "zone"), "East");
  EXPECT_EQ(field(*warned, "action"), "Insert(Right)");
  EXPECT_EQ(field(*warned, "pointer"), "CGPoint { x: 250.0, y: 50.0 }");
  EXPECT_EQ(active().unavailable, (std::vector<UnavailableTarget>{{kB, DropZone::East, kEastInsert}}));
  ASSERT_TRUE(drag.pending_intent());
  const DropIntent a_east = *drag.pending_intent();
  EXPECT_EQ(a_east.window, kA);

  EXPECT_FALSE(drag.set_preview(b_east, CGRect{1, 2, 3, 4}));  // superseded: ignored
  EXPECT_TRUE(drag.pending_intent());
  EXPECT_FALSE(drag.set_preview(a_east, CGRect{50, 0, 50, 100}));
  EXPECT_EQ(active().preview, (Preview{PreviewValidated{{a_east, {50, 0, 50, 100}}}}));

  // When no other target is left the preview goes away.
  drag.replace_scene(DragScene{{{kB, space(7), kFrameB}}, {}, std::nullopt});
  ASSERT_TRUE(drag.pending_intent());
  EXPECT_FALSE(drag.set_preview(*drag.pending_intent(), std::nullopt));
  EXPECT_TRUE(std::holds_alternative<PreviewNone>(active().preview));
}

TEST_F(DragActorTest, ReplacingTheSceneResolvesAgainAtTheLastPointer) {
  start_modifier_drag();
  drag.motion({250, 50});
  drag.set_preview(*drag.pending_intent(), std::nullopt);  // B's east marked unavailable
  ASSERT_FALSE(active().unavailable.empty());

  // B grew under the pointer.
  drag.replace_scene(DragScene{{{kA, space(7), kFrameA}, {kB, space(7), {100, 0, 200, 100}}}, {}, std::nullopt});
  EXPECT_TRUE(active().unavailable.empty());
  ASSERT_TRUE(drag.pending_intent());
  EXPECT_EQ(drag.pending_intent()->window, kB);
  EXPECT_EQ(drag.pending_intent()->zone, DropZone::Center);

  // Idle, the scene is dropped.
  drag.finish(MouseButton::Left);
  drag.replace_scene(scene_ab());
  EXPECT_TRUE(drag.is_idle());
}

TEST_F(DragActorTest, RemovingTheDraggedWindowOrAnother) {
  start_modifier_drag();
  drag.motion({250, 50});
  ASSERT_EQ(drag.pending_intent()->window, kB);
  EXPECT_FALSE(drag.window_removed(kB));
  EXPECT_TRUE(std::holds_alternative<PreviewNone>(active().preview));
  EXPECT_EQ(active().scene.targets, (std::vector<SceneTarget>{{kA, space(7), kFrameA}}));
  EXPECT_TRUE(drag.window_removed(kD));
  EXPECT_TRUE(drag.is_idle());

  // A window-server attempt ends with its window; a modifier attempt does not.
  drag.window_server_frame_changed(kA, kFrameA, space(7));
  EXPECT_FALSE(drag.window_removed(kB));
  EXPECT_TRUE(drag.window_removed(kA));
  EXPECT_TRUE(drag.is_idle());
  drag.await_modifier(MouseButton::Left, true, {1, 1});
  EXPECT_FALSE(drag.window_removed(kA));
  EXPECT_TRUE(drag.pending());
}

TEST_F(DragActorTest, FinishBelongsToTheButtonThatStartedTheDrag) {
  start_modifier_drag(MouseButton::Right);
  drag.motion({250, 50});
  EXPECT_FALSE(drag.finish(MouseButton::Left));
  ASSERT_TRUE(drag.active());

  std::optional<DragOutcome> out = drag.finish(MouseButton::Right);
  ASSERT_TRUE(out);
  EXPECT_TRUE(drag.is_idle());
  EXPECT_EQ(out->window, kD);
  EXPECT_EQ(out->mode, DragKind::ModifierMove);
  EXPECT_EQ(out->current_frame, (CGRect{200, 0, 100, 100}));
  EXPECT_FALSE(out->target);
  const auto* info = logged("tiled drag commit without a validated target");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->level, Level::Info);
  EXPECT_EQ(field(*info, "kind"), "ModifierMove");
  EXPECT_EQ(field(*info, "origin_space"), "Some(SpaceId(7))");
  EXPECT_EQ(field(*info, "scene_targets"), "2");
  EXPECT_NE(field(*info, "target").find("WindowId { pid: 2, idx: 1 }"), std::string::npos);

  // A validated target goes out with the outcome, without the record.
  log->records.clear();
  start_modifier_drag();
  drag.motion({250, 50});
  const DropIntent b_east = *drag.pending_intent();
  drag.set_preview(b_east, CGRect{150, 0, 50, 100});
  out = drag.finish(MouseButton::Left);
  ASSERT_TRUE(out && out->target);
  EXPECT_EQ(*out->target, (DropTarget{b_east, {150, 0, 50, 100}}));
  EXPECT_FALSE(logged("tiled drag commit without a validated target"));
}

TEST(DragMotionPublisher, CoalescesPositionsUntilTaken) {
  DragMotionPublisher input;
  DragMotionPublisher reactor = input;  // one shared state
  EXPECT_TRUE(input.publish({1, 2}));
  EXPECT_FALSE(input.publish({3, 4}));
  EXPECT_EQ(reactor.take_latest(), (Point{3, 4}));
  EXPECT_EQ(reactor.take_latest(), std::nullopt);
  EXPECT_TRUE(input.publish({5, 6}));  // a new wake-up after the take
  EXPECT_TRUE(input.same_state(reactor));
}

}  // namespace
}  // namespace drag_actor_test
}  // namespace drag_test
