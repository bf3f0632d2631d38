// Layout application: whole-point frames, the filters that keep quiet
// windows quiet, one batch per application, the switch's positions, the
// animated path and its fallbacks, and what the stack line and IPC hear.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "reactor_layout_world.hpp"
#include "actor/reactor/transaction_manager.hpp"
#include "sys/low_power.hpp"

namespace reactor_test {
namespace reactor_layout_apply_test {
namespace {

using quarn_wm::model::TxRecord;
namespace anim = quarn_wm::actor::reactor::animation;

class LayoutApply : public LayoutWorld {};

TEST_F(LayoutApply, RoundsEdgesHalfAwayFromZero) {
  struct Case {
    CGRect in, out;
  };
  const std::vector<Case> cases = {
      {{10.4, 0, 100.2, 50}, {10, 0, 101, 50}},  // width from the rounded right edge
      {{-0.5, -0.5, 10, 10}, {-1, -1, 11, 11}},
      {{0.5, 2.5, 0.5, 0.4}, {1, 3, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(whole_point_frame(c.in), c.out);
}

// Every edge rounds as the C library's round does, to the bit: the halves
// just short of one half, the sign of a zero, values already whole and
// values too large for any integer type.
TEST_F(LayoutApply, WholePointsAreTheLibraryRoundingToTheBit) {
  const double kLimit = 4503599627370496.0;  // 2^52
  const std::vector<double> values = {
      0.49999999999999994, -0.49999999999999994, 0.5, -0.5, 1.5, -2.5, 2.4999999999999996, -0.3, 0.0, -0.0,
      kLimit - 0.5, kLimit + 1, -(kLimit + 1), 9.3e18, -9.3e18, 1e300, -1e300,
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min()};
  for (double v : values) {
    SCOPED_TRACE(v);
    const CGRect r = whole_point_frame({v, v, 0, 0});
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.x), std::bit_cast<std::uint64_t>(std::round(v)));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.y), std::bit_cast<std::uint64_t>(std::round(v)));
  }
  EXPECT_TRUE(std::isnan(whole_point_frame({std::nan(""), 0, 0, 0}).x));
}

TEST_F(LayoutApply, InstantPassSendsOneBatchPerApplicationAndRecordsIt) {
  auto& a = launch(501);
  auto& b = launch(502);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  tile(win(501, 1), wsid(11), space(7));
  tile(win(502, 1), wsid(21), space(7));
  tile(win(501, 2), wsid(12), space(7));
  const auto wanted = engine_frames(space(7), {0, 0, 1000, 800});
  reactor().workspace_switch.workspace_switch_pending = 1;  // instant path
  EXPECT_TRUE(reactor().update_layout(false, false, std::nullopt));

  auto batches_a = only<Request::SetBatchWindowFrame>(a.requests());
  auto batches_b = only<Request::SetBatchWindowFrame>(b.requests());
  ASSERT_EQ(batches_a.size(), 1u);
  ASSERT_EQ(batches_b.size(), 1u);
  EXPECT_EQ(batches_a[0].frames.size(), 2u);
  for (const auto& [w, rect] : wanted) EXPECT_EQ(recorded(w), whole_point_frame(rect));
  // One transaction for the whole batch; each window's target recorded.
  const auto t11 = reactor().tx_store.get(wsid(11)), t12 = reactor().tx_store.get(wsid(12));
  ASSERT_TRUE(t11 && t12);
  EXPECT_EQ(t11->txid, batches_a[0].txid);
  EXPECT_EQ(t12->txid, batches_a[0].txid);
  EXPECT_EQ(t12->target, recorded(win(501, 2)));

  // Nothing moved since: nothing is sent and the pass reports no change.
  EXPECT_FALSE(reactor().update_layout(false, false, std::nullopt));
  EXPECT_TRUE(a.requests().empty());
}

TEST_F(LayoutApply, FiltersAgainstRecordedFrameAndTargetInFlight) {
  auto& a = launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  tile(win(501, 1), wsid(11), space(7));
  tile(win(501, 2), wsid(12), space(7));
  const auto wanted = engine_frames(space(7), {0, 0, 1000, 800});
  reactor().workspace_switch.workspace_switch_pending = 1;
  // Window 1 already stands within 0.1 point of its frame; window 2's frame is in flight.
  CGRect near = whole_point_frame(wanted[0].second);
  near.x += 0.05;
  reactor().window_store.windows.at(wanted[0].first).info->frame = near;
  const WindowServerId other = wanted[1].first == win(501, 1) ? wsid(11) : wsid(12);
  reactor().tx_store.with_entry(other, [&](std::optional<TxRecord>& r) {
    r = TxRecord{5, whole_point_frame(wanted[1].second)};
  });
  EXPECT_FALSE(reactor().update_layout(false, false, std::nullopt));
  EXPECT_TRUE(a.requests().empty());
  EXPECT_EQ(reactor().tx_store.get(other)->txid, 5u);
  EXPECT_TRUE(logged("Skipping redundant instant layout request").size() == 1);
}

// The recorded frame can be an inventory read older than the request still
// on its way (the application answers it after that request): the window
// is going where that request puts it, so a layout that wants it back at
// the recorded frame asks for it again, on either path.
class OneWindowInFlight : public LayoutWorld {
 protected:
  // One window tiled alone on its display, a request for another frame
  // (number 7) on its way to it; answers the frame its layout wants.
  CGRect tiled_with_request_in_flight() {
    app = &launch(501);
    show({screen(0, 0, 1000, 800, 7, "UUID-A")});
    tile(win(501, 1), wsid(11), space(7));
    const auto wanted = engine_frames(space(7), {0, 0, 1000, 800});
    EXPECT_EQ(wanted.size(), 1u);
    reactor().tx_store.with_entry(wsid(11), [](std::optional<TxRecord>& r) { r = TxRecord{7, CGRect{0, 0, 400, 300}}; });
    return wanted.empty() ? CGRect{} : whole_point_frame(wanted[0].second);
  }
  // The application carries request 7 out and says where the window is: it
  // is laid out again, back at `target` by write `next`, and its answer to
  // that write asks for nothing more.
  void answer_to_7_lays_it_out_again(const CGRect& target, quarn_wm::model::TransactionId next) {
    reactor().process_event(Event::WindowFrameChanged{win(501, 1), {0, 0, 400, 300}, 7, Requested{true}, std::nullopt});
    const auto sent = frames_sent(app->requests());
    ASSERT_EQ(sent.size(), 1u) << "laid out again, back where the layout wants it";
    EXPECT_EQ(sent[0].first, target);
    EXPECT_EQ(sent[0].second, next);
    reactor().process_event(Event::WindowFrameChanged{win(501, 1), target, next, Requested{true}, std::nullopt});
    EXPECT_TRUE(app->requests().empty());
  }
  FakeApp* app = nullptr;
};

class RequestInFlight : public OneWindowInFlight, public ::testing::WithParamInterface<bool> {};

TEST_P(RequestInFlight, RecordedFrameDoesNotHideIt) {
  const bool instant = GetParam();
  const CGRect target = tiled_with_request_in_flight();
  FakeApp& a = *app;
  if (instant) reactor().workspace_switch.workspace_switch_pending = 1;
  reactor().window_store.windows.at(win(501, 1)).info->frame = target;

  EXPECT_TRUE(reactor().update_layout(false, false, std::nullopt));
  const auto sent = frames_sent(a.requests());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, target);
  EXPECT_EQ(sent[0].second, 8u);
  EXPECT_EQ(reactor().tx_store.get(wsid(11)), (TxRecord{8, target}));

  // Once that request is the one in flight, the same layout sends nothing.
  EXPECT_FALSE(reactor().update_layout(false, false, std::nullopt));
  EXPECT_TRUE(a.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RequestInFlight, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Instant" : "Animated"); });

// The window server seeing the window on the space of the request on its way
// (one that keeps it on its display, as most do) ends that request before
// its application answers it. An inventory read before that answer, finding
// the window where the layout wants it now, lets a pass take the window for
// in place; the answer, elsewhere, has it laid out again, however the window
// server told of the space.
enum class Sighting { Snapshot, Appeared, TopologyDelta };

class RequestInFlightOnItsSpace : public OneWindowInFlight, public ::testing::WithParamInterface<Sighting> {};

TEST_P(RequestInFlightOnItsSpace, TheAnswerLaysItOutAgain) {
  const CGRect target = tiled_with_request_in_flight();
  Reactor& r = reactor();
  ASSERT_EQ(r.pending_window_server_space(wsid(11)), space(7));

  switch (GetParam()) {
    case Sighting::Snapshot:
      r.reconcile_workspace_assignments({{wsid(11), space(7)}}, false);
      break;
    case Sighting::Appeared:
      r.process_event(Event::WindowServerAppeared{wsid(11), space(7), SpaceKind::User});
      break;
    case Sighting::TopologyDelta:
      (void)r.apply_topology_window_delta(quarn_wm::actor::spaces::TopologyWindowDelta{
          1, quarn_wm::sys::screen::DisplayReconfigFlags::from_bits_retain(0), {{wsid(11), space(7)}}, {}});
      break;
  }
  EXPECT_EQ(r.pending_window_server_space(wsid(11)), std::nullopt) << "its space is settled";
  r.window_store.windows.at(win(501, 1)).info->frame = target;
  (void)r.update_layout(false, false, std::nullopt);
  (void)app->requests();
  answer_to_7_lays_it_out_again(target, 8);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestInFlightOnItsSpace,
                         ::testing::Values(Sighting::Snapshot, Sighting::Appeared, Sighting::TopologyDelta),
                         [](const auto& info) {
                           switch (info.param) {
                             case Sighting::Snapshot: return std::string("Snapshot");
                             case Sighting::Appeared: return std::string("Appeared");
                             case Sighting::TopologyDelta: return std::string("TopologyDelta");
                           }
                           return std::string();
                         });

// A switch's writes go straight to the application while a pass's go
// through the animation loop, so the application can carry out a later write
// before an earlier one. The earlier one's answer, come after the later one
// was answered, leaves the window where the earlier write put it: it is laid
// out again, and the answer to that asks for nothing more.
TEST_F(OneWindowInFlight, AnOlderWriteAnsweredAfterTheLatestLaysItOutAgain) {
  const CGRect target = tiled_with_request_in_flight();
  Reactor& r = reactor();
  r.window_store.windows.at(win(501, 1)).info->frame = target;
  ASSERT_TRUE(r.update_layout(false, false, std::nullopt));
  ASSERT_EQ(frames_sent(app->requests()).size(), 1u) << "write 8, to where the layout wants it";
  r.process_event(Event::WindowFrameChanged{win(501, 1), target, 8, Requested{true}, std::nullopt});
  EXPECT_TRUE(app->requests().empty());
  answer_to_7_lays_it_out_again(target, 9);
}

// A window that answers a write with another frame (its application keeps
// to its own size limits, or a hand was on it just then) stands where it
// says. The answer itself moves nothing, so a window that never takes the
// frame cannot keep the layout busy; but the write is answered: the next
// pass that wants the frame writes it again, and a later change of the
// window is no longer taken for an echo of that write.
struct Answer {
  const char* name;
  bool instant;
  bool requested;  // the application's read-back, or a notification of its own
};

class AnsweredElsewhere : public LayoutWorld, public ::testing::WithParamInterface<Answer> {
 protected:
  // The window is sent its frame; returns the write's number.
  quarn_wm::model::TransactionId written() {
    launch(501);
    show({screen(0, 0, 1000, 800, 7, "UUID-A")});
    tile(win(501, 1), wsid(11), space(7));
    if (GetParam().instant) reactor().workspace_switch.workspace_switch_pending = 1;
    EXPECT_TRUE(reactor().update_layout(false, false, std::nullopt));
    quiet();
    const std::optional<TxRecord> tx = reactor().tx_store.get(wsid(11));
    EXPECT_TRUE(tx && tx->target);
    target = tx && tx->target ? *tx->target : CGRect{};
    return tx ? tx->txid : 0;
  }
  void report(CGRect frame, quarn_wm::model::TransactionId txid, bool requested) {
    reactor().process_event(Event::WindowFrameChanged{
        win(501, 1), frame, txid, Requested{requested},
        requested ? std::nullopt : std::optional<MouseState>(MouseState::Up)});
  }
  std::vector<CGRect> sent() {
    std::vector<CGRect> out;
    for (const auto& [frame, txid] : frames_sent(apps.at(501).requests())) out.push_back(frame);
    return out;
  }
  CGRect target;
};

TEST_P(AnsweredElsewhere, TheNextPassWritesAgain) {
  const auto txid = written();
  const CGRect clamped{target.x, target.y, target.width + 150, target.height + 90};
  report(clamped, txid, GetParam().requested);
  EXPECT_EQ(recorded(win(501, 1)), clamped);
  EXPECT_TRUE(sent().empty()) << "the answer asks for no pass";

  if (GetParam().instant) reactor().workspace_switch.workspace_switch_pending = 1;
  EXPECT_TRUE(reactor().update_layout(false, false, std::nullopt));
  EXPECT_EQ(sent(), std::vector<CGRect>{target});
  const std::optional<TxRecord> again = reactor().tx_store.get(wsid(11));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->txid, txid + 1);

  // The application keeps its limit: the same answer, and still no pass.
  report(clamped, txid + 1, GetParam().requested);
  EXPECT_TRUE(sent().empty());
}

TEST_P(AnsweredElsewhere, ALaterResizeIsTheUsers) {
  const auto txid = written();
  report({target.x, target.y, target.width - 40, target.height}, txid, GetParam().requested);
  (void)sent();
  // A hand resizes the window; its application still tags the report with
  // the latest write's number.
  report({target.x, target.y, target.width - 200, target.height - 100}, txid, false);
  EXPECT_EQ(sent(), std::vector<CGRect>{target}) << "laid out again, back at its frame";
}

INSTANTIATE_TEST_SUITE_P(Table, AnsweredElsewhere,
                         ::testing::Values(Answer{"InstantReadBack", true, true}, Answer{"InstantNotification", true, false},
                                           Answer{"AnimatedReadBack", false, true},
                                           Answer{"AnimatedNotification", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutApply, SwitchSendsPositionsBeforeFramesUnderOneTransaction) {
  auto& a = launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  for (std::uint32_t i = 1; i <= 3; ++i) tile(win(501, i), wsid(10 + i), space(7));
  const auto wanted = engine_frames(space(7), {0, 0, 1000, 800});
  // Two windows keep their size (only their origin is off), one changes size.
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    CGRect f = whole_point_frame(wanted[i].second);
    f.x += 50;
    if (i == 2) f.width -= 40;
    reactor().window_store.windows.at(wanted[i].first).info->frame = f;
  }
  EXPECT_TRUE(reactor().update_layout(false, true, std::nullopt));
  std::vector<Request> got = a.requests();
  ASSERT_EQ(got.size(), 2u);
  auto positions = std::get<Request::SetWorkspaceSwitchPositions>(got[0].value);
  auto frames = std::get<Request::SetBatchWindowFrame>(got[1].value);
  EXPECT_EQ(positions.positions.size(), 2u);
  ASSERT_EQ(frames.frames.size(), 1u);
  EXPECT_EQ(frames.frames[0].first, wanted[2].first);
  EXPECT_EQ(positions.txid, frames.txid);
  EXPECT_NE(positions.txid, 0u);
}

// A window with an earlier write still on its way may not have the size
// recorded for it: the switch sends it its whole frame, not the origin alone.
TEST_F(LayoutApply, SwitchSendsTheWholeFrameWhileAnEarlierWriteIsOnItsWay) {
  auto& a = launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  for (std::uint32_t i = 1; i <= 2; ++i) tile(win(501, i), wsid(10 + i), space(7));
  const auto wanted = engine_frames(space(7), {0, 0, 1000, 800});
  ASSERT_EQ(wanted.size(), 2u);
  for (const auto& [w, rect] : wanted) {
    CGRect f = whole_point_frame(rect);
    f.x += 50;
    reactor().window_store.windows.at(w).info->frame = f;
  }
  const WindowServerId pending = wanted[0].first == win(501, 1) ? wsid(11) : wsid(12);
  reactor().tx_store.with_entry(pending, [](std::optional<TxRecord>& r) { r = TxRecord{4, CGRect{0, 0, 12, 300}}; });
  EXPECT_TRUE(reactor().update_layout(false, true, std::nullopt));
  std::vector<Request> got = a.requests();
  ASSERT_EQ(got.size(), 2u);
  auto positions = std::get<Request::SetWorkspaceSwitchPositions>(got[0].value);
  auto frames = std::get<Request::SetBatchWindowFrame>(got[1].value);
  ASSERT_EQ(positions.positions.size(), 1u);
  EXPECT_EQ(positions.positions[0].first, wanted[1].first);
  ASSERT_EQ(frames.frames.size(), 1u);
  EXPECT_EQ(frames.frames[0].first, wanted[0].first);
  EXPECT_EQ(frames.frames[0].second, whole_point_frame(wanted[0].second));
}

TEST_F(LayoutApply, BatchWithoutWindowServerIdCarriesTransactionZero) {
  auto& a = launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  tile(win(501, 1), wsid(11), space(7));
  reactor().window_store.windows.at(win(501, 1)).info->info.sys_id.reset();
  reactor().workspace_switch.workspace_switch_pending = 1;
  EXPECT_TRUE(reactor().update_layout(false, false, std::nullopt));
  auto batches = only<Request::SetBatchWindowFrame>(a.requests());
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].txid, 0u);
  EXPECT_FALSE(reactor().tx_store.get(wsid(11)));
}

// A batch's number comes from its first window still to be moved: one whose
// target is already in flight is left out (its record untouched), and when
// that first window has no window-server id the batch carries 0 and no
// record is written. An application that is gone gets nothing, though its
// windows' frames are taken as moved.
enum class First { InFlight, WithoutServerId, AppGone };
class BatchNumber : public LayoutWorld, public ::testing::WithParamInterface<First> {};

TEST_P(BatchNumber, ComesFromTheFirstWindowStillToMove) {
  const First first = GetParam();
  auto& a = launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  for (std::uint32_t i = 1; i <= 3; ++i) tile(win(501, i), wsid(10 + i), space(7));
  const auto wanted = engine_frames(space(7), {0, 0, 1000, 800});
  ASSERT_EQ(wanted.size(), 3u);
  ASSERT_EQ(wanted[0].first, win(501, 1));
  reactor().tx_store.with_entry(wsid(12), [](std::optional<TxRecord>& r) { r = TxRecord{40, std::nullopt}; });
  if (first == First::InFlight)
    reactor().tx_store.with_entry(wsid(11), [&](std::optional<TxRecord>& r) {
      r = TxRecord{5, whole_point_frame(wanted[0].second)};
    });
  if (first == First::WithoutServerId) reactor().window_store.windows.at(win(501, 1)).info->info.sys_id.reset();
  if (first == First::AppGone) reactor().apps.erase(501);
  reactor().workspace_switch.workspace_switch_pending = 1;
  EXPECT_TRUE(reactor().update_layout(false, false, std::nullopt));

  auto batches = only<Request::SetBatchWindowFrame>(a.requests());
  for (std::size_t i = first == First::InFlight ? 1 : 0; i < wanted.size(); ++i)
    EXPECT_EQ(recorded(wanted[i].first), whole_point_frame(wanted[i].second));
  switch (first) {
    case First::InFlight:
      ASSERT_EQ(batches.size(), 1u);
      EXPECT_EQ(batches[0].frames.size(), 2u);
      EXPECT_EQ(batches[0].txid, 41u);  // after window 2's record
      EXPECT_EQ(reactor().tx_store.get(wsid(11)), (TxRecord{5, whole_point_frame(wanted[0].second)}));
      EXPECT_EQ(reactor().tx_store.get(wsid(13)), (TxRecord{41, whole_point_frame(wanted[2].second)}));
      break;
    case First::WithoutServerId:
      ASSERT_EQ(batches.size(), 1u);
      EXPECT_EQ(batches[0].frames.size(), 3u);
      EXPECT_EQ(batches[0].txid, 0u);
      EXPECT_EQ(reactor().tx_store.get(wsid(12)), (TxRecord{40, std::nullopt}));
      EXPECT_FALSE(reactor().tx_store.get(wsid(13)));
      break;
    case First::AppGone:
      EXPECT_TRUE(batches.empty());
      EXPECT_EQ(reactor().tx_store.get(wsid(12)), (TxRecord{40, std::nullopt}));
      EXPECT_FALSE(reactor().tx_store.get(wsid(11)));
      EXPECT_EQ(logged("Skipping layout update for app - app no longer exists").size(), 1u);
      break;
  }
}
INSTANTIATE_TEST_SUITE_P(LayoutApply, BatchNumber,
                         ::testing::Values(First::InFlight, First::WithoutServerId, First::AppGone));

// Transaction numbers count up per window and never come back to 0, which
// stands for "no transaction".
TEST_F(LayoutApply, TransactionNumbersSkipZeroWhenTheyWrap) {
  auto& a = launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  tile(win(501, 1), wsid(11), space(7));
  reactor().tx_store.with_entry(wsid(11), [](std::optional<TxRecord>& r) { r = TxRecord{0xFFFFFFFFu, std::nullopt}; });
  reactor().workspace_switch.workspace_switch_pending = 1;
  EXPECT_TRUE(reactor().update_layout(false, false, std::nullopt));
  auto batches = only<Request::SetBatchWindowFrame>(a.requests());
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].txid, 1u);
  EXPECT_EQ(next_transaction_id(0xFFFFFFFFu), 1u);
  EXPECT_EQ(next_transaction_id(41), 42u);
}

TEST_F(LayoutApply, DraggedWindowIsNeverMoved) {
  auto& a = launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  tile(win(501, 1), wsid(11), space(7));
  tile(win(501, 2), wsid(12), space(7));
  reactor().dragged_window = win(501, 1);
  reactor().workspace_switch.workspace_switch_pending = 1;
  reactor().update_layout(false, false, std::nullopt);
  auto batches = only<Request::SetBatchWindowFrame>(a.requests());
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].frames.size(), 1u);
  EXPECT_EQ(batches[0].frames[0].first, win(501, 2));
  EXPECT_EQ(recorded(win(501, 1)), (CGRect{0, 0, 10, 10}));
}

TEST_F(LayoutApply, OnlySpaceLeavesOtherScreensAlone) {
  auto& a = launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(1000, 0, 1000, 800, 8, "UUID-B")});
  tile(win(501, 1), wsid(11), space(7));
  tile(win(501, 2), wsid(12), space(8));
  reactor().workspace_switch.workspace_switch_pending = 1;
  EXPECT_TRUE(reactor().update_layout(false, false, space(8)));
  auto batches = only<Request::SetBatchWindowFrame>(a.requests());
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].frames.size(), 1u);
  EXPECT_EQ(batches[0].frames[0].first, win(501, 2));
  EXPECT_EQ(recorded(win(501, 1)), (CGRect{0, 0, 10, 10}));
}

class AnimatedLayout : public LayoutWorld {
 protected:
  void SetUp() override {
    LayoutWorld::SetUp();
    config.settings.animate = true;
  }
  void TearDown() override {
    quarn_wm::sys::low_power::set_enabled(false);
    LayoutWorld::TearDown();
  }
  void with_channel() {
    auto [tx, rx] = velmora::channel<anim::Message>();
    reactor().animation_tx = std::move(tx);
    animations.emplace(std::move(rx));
  }
  std::optional<velmora::Receiver<anim::Message>> animations;
};

TEST_F(AnimatedLayout, OneMessagePerSpaceAndHiddenWorkspacesParkedDirectly) {
  auto& a = launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(1000, 0, 1000, 800, 8, "UUID-B")});
  with_channel();
  tile(win(501, 1), wsid(11), space(7));
  tile(win(501, 2), wsid(12), space(7));
  tile(win(501, 3), wsid(13), space(8));
  // A window on a workspace of space 7 that is not shown.
  auto& store = reactor().layout_engine.virtual_workspace_manager;
  auto listed = store.space_workspaces(space(7));
  ASSERT_GE(listed.size(), 2u);
  add_window(win(501, 4), wsid(14), std::nullopt, {100, 100, 300, 200});
  reactor().window_store.assign_window_to_workspace(win(501, 4), {listed[1], space(7)});

  EXPECT_TRUE(reactor().update_layout(false, false, std::nullopt));
  auto messages = drain(*animations);
  ASSERT_EQ(messages.size(), 2u);
  auto first = std::get<anim::Animate>(messages[0]).animation;
  EXPECT_EQ(first.windows.size(), 2u);
  EXPECT_EQ(first.window_ids.size(), 3u);  // the parked window is the pass's too
  EXPECT_EQ(std::get<anim::Animate>(messages[1]).animation.windows.size(), 1u);
  auto direct = only<Request::SetWindowFrame>(a.requests());
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].window, win(501, 4));
  EXPECT_NE(direct[0].frame, (CGRect{100, 100, 300, 200}));
}

TEST_F(AnimatedLayout, PlaysAtOnceWhenAskedOrInLowPowerMode) {
  struct Case {
    const char* name;
    bool skip, animate, low_power;
    bool instant;
  };
  const std::vector<Case> cases = {
      {"animated", false, true, false, false},
      {"skip", true, true, false, true},
      {"animate off", false, false, false, true},
      {"low power", false, true, true, true},
  };
  launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  with_channel();
  tile(win(501, 1), wsid(11), space(7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reactor().config.settings.animate = c.animate;
    quarn_wm::sys::low_power::set_enabled(c.low_power);
    reactor().window_store.windows.at(win(501, 1)).info->frame = {1, 1, 1, 1};
    reactor().tx_store.clear_target(wsid(11));
    EXPECT_TRUE(reactor().update_layout(c.skip, false, std::nullopt));
    auto messages = drain(*animations);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::holds_alternative<anim::Instant>(messages[0]), c.instant);
  }
}

TEST_F(AnimatedLayout, ClosedOrMissingChannelWritesFramesDirectly) {
  auto& a = launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  tile(win(501, 1), wsid(11), space(7));
  reactor().update_layout(false, false, std::nullopt);  // no channel at all
  auto direct = only<Request::SetWindowFrame>(a.requests());
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].txid, reactor().tx_store.get(wsid(11))->txid);

  with_channel();
  animations.reset();  // the animation side went away
  reactor().window_store.windows.at(win(501, 1)).info->frame = {1, 1, 1, 1};
  reactor().tx_store.clear_target(wsid(11));
  EXPECT_TRUE(reactor().update_layout(false, false, std::nullopt));
  direct = only<Request::SetWindowFrame>(a.requests());
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].frame, recorded(win(501, 1)));
}

// A window whose application is gone gets a new number but keeps no
// target: the pass that finds the application again sends it its frame
// instead of taking it for a request already made.
TEST_F(AnimatedLayout, AWindowOfAGoneApplicationIsSentItsFrameOnceTheApplicationIsBack) {
  auto& a = launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  with_channel();
  tile(win(501, 1), wsid(11), space(7));
  reactor().tx_store.with_entry(wsid(11), [](std::optional<TxRecord>& r) { r = TxRecord{40, std::nullopt}; });
  auto gone = reactor().apps.extract(501);
  EXPECT_FALSE(reactor().update_layout(false, false, std::nullopt));
  EXPECT_EQ(reactor().tx_store.get(wsid(11)), (TxRecord{41, std::nullopt}));
  EXPECT_TRUE(drain(*animations).empty());
  EXPECT_EQ(recorded(win(501, 1)), (CGRect{0, 0, 10, 10}));

  reactor().apps.insert(std::move(gone));
  EXPECT_TRUE(reactor().update_layout(false, false, std::nullopt));
  auto messages = drain(*animations);
  ASSERT_EQ(messages.size(), 1u);
  const auto& animation = std::get<anim::Animate>(messages[0]).animation;
  ASSERT_EQ(animation.windows.size(), 1u);
  EXPECT_EQ(animation.windows[0].txid, 42u);
  EXPECT_EQ(reactor().tx_store.get(wsid(11)), (TxRecord{42, recorded(win(501, 1))}));
  EXPECT_TRUE(a.requests().empty()) << "a visible window moves through the animation only";
}

// The first pass after a switch to floating fans out the windows the switch
// carried over and ends the fan-out: a window that arrives later, or one of
// a workspace read with the fan-out still pending, keeps the frame it has.
TEST_F(LayoutApply, FloatingFansOutOnceThenKeepsEachWindowsFrame) {
  launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  const CGRect asked{100, 100, 500, 400};
  tile(win(501, 1), wsid(11), space(7), asked);
  tile(win(501, 2), wsid(12), space(7), asked);
  Reactor& r = reactor();
  const auto ws = *r.layout_engine.active_workspace(space(7));
  ASSERT_TRUE(
      r.layout_engine.set_workspace_layout_mode(r.window_store, space(7), ws, quarn_protocol::LayoutMode::floating));
  auto& floating = *r.layout_engine.workspace_tree(ws).get<quarn_wm::layout::FloatingLayoutSystem>();
  r.update_layout(false, false, std::nullopt);
  EXPECT_EQ(floating.frames.at(win(501, 1)), (CGRect{232, 182, 500, 400}));
  EXPECT_EQ(floating.frames.at(win(501, 2)), (CGRect{268, 218, 500, 400}));
  EXPECT_FALSE(floating.spread_on_initialization);

  tile(win(501, 3), wsid(13), space(7), asked);
  r.update_layout(false, false, std::nullopt);
  EXPECT_EQ(floating.frames.at(win(501, 3)), asked);

  floating.spread_on_initialization = true;  // as a file saved before the first pass holds it
  r.update_layout(false, false, std::nullopt);
  EXPECT_FALSE(floating.spread_on_initialization);
  tile(win(501, 4), wsid(14), space(7), asked);
  r.update_layout(false, false, std::nullopt);
  EXPECT_EQ(floating.frames.at(win(501, 4)), asked);
}

// A window a floating workspace places keeps the frame it has, also one
// reaching over onto the next display or onto none; a frame whose centre lies
// on the other display (a node move carried the window across and left its
// frame there) is no place on this one: the window keeps its size, centred.
TEST_F(LayoutApply, FloatingPlacesAWindowFromTheOtherDisplayOnItsOwn) {
  config.settings.layout.mode = quarn_protocol::LayoutMode::floating;
  launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(1000, 0, 1000, 800, 8, "UUID-B")});
  struct Case {
    const char* name;
    CGRect last, placed;
  };
  const Case cases[] = {
      {"on its display", {1100, 100, 400, 300}, {1100, 100, 400, 300}},
      {"reaching onto the other", {900, 100, 400, 300}, {900, 100, 400, 300}},
      {"centred on the shared edge", {800, 100, 400, 300}, {800, 100, 400, 300}},
      {"centred below both", {1100, 700, 400, 300}, {1100, 700, 400, 300}},
      {"on the other display", {100, 100, 400, 300}, {1300, 250, 400, 300}},
  };
  for (std::uint32_t i = 0; i < std::size(cases); ++i) tile(win(501, i + 1), wsid(11 + i), space(8), cases[i].last);
  Reactor& r = reactor();
  r.update_layout(false, false, std::nullopt);
  const auto ws = *r.layout_engine.active_workspace(space(8));
  const auto& floating = *r.layout_engine.workspace_tree(ws).get<quarn_wm::layout::FloatingLayoutSystem>();
  for (std::uint32_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(floating.frames.at(win(501, i + 1)), cases[i].placed) << cases[i].name;
}

// A floating window shown fullscreen within the gaps covers the screen less
// the outer gaps; gaps wider than the screen leave it room on the screen.
TEST_F(LayoutApply, FloatingFullscreenWithinGapsStaysOnTheScreen) {
  launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  tile(win(501, 1), wsid(11), space(7));
  Reactor& r = reactor();
  r.layout_engine.floating.add_floating(win(501, 1));
  r.layout_engine.floating.floating_fullscreen[win(501, 1)] = quarn_wm::model::FloatingFullscreenKind::within_gaps;
  struct Case {
    quarn_wm::OuterGaps outer;
    CGRect frame;
  } cases[] = {
      {{10, 20, 30, 40}, {20, 10, 940, 760}},
      {{5000, 5000, 5000, 5000}, {300, 200, 400, 400}},
      {{0, 9000, 0, 1000}, {540, 0, 400, 800}},
  };
  for (const Case& c : cases) {
    r.config.settings.layout.gaps.outer = c.outer;
    r.update_layout(false, false, std::nullopt);
    EXPECT_EQ(recorded(win(501, 1)), c.frame) << c.outer.left;
  }
}

// With two screens, a floating window made fullscreen covers its own
// screen only, whichever of the two it is on: the other screen's pass
// leaves it alone.
TEST_F(LayoutApply, FloatingFullscreenCoversOnlyItsOwnScreen) {
  launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(1000, 0, 1200, 900, 8, "UUID-B")});
  tile(win(501, 1), wsid(11), space(7), {100, 100, 300, 200});
  tile(win(501, 2), wsid(12), space(8), {1100, 100, 300, 200});
  Reactor& r = reactor();
  for (std::uint32_t idx : {1u, 2u}) {
    r.layout_engine.floating.add_floating(win(501, idx));
    r.layout_engine.floating.floating_fullscreen[win(501, idx)] = quarn_wm::model::FloatingFullscreenKind::fullscreen;
  }
  r.update_layout(false, false, std::nullopt);
  EXPECT_EQ(recorded(win(501, 1)), (CGRect{0, 0, 1000, 800}));
  EXPECT_EQ(recorded(win(501, 2)), (CGRect{1000, 0, 1200, 900}));
}

// A tiled tree and a floating layout alike publish their vertical stack
// bottom-up, the selection mirrored, framed where its shown window is.
class StackGroups : public LayoutWorld, public ::testing::WithParamInterface<quarn_protocol::LayoutMode> {};

TEST_P(StackGroups, StacksChangedIsPublishedEvenWithTheStackLineOff) {
  config.settings.layout.mode = GetParam();
  launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  tile(win(501, 1), wsid(11), space(7));
  tile(win(501, 2), wsid(12), space(7));
  Reactor& r = reactor();
  auto [ws, layout] = *r.layout_engine.active_workspace_and_layout(space(7));
  auto& system = r.layout_engine.workspace_tree(ws);
  if (GetParam() == quarn_protocol::LayoutMode::floating) {
    // Two windows side by side, joined into one group.
    const CGRect screen{0, 0, 1000, 800};
    ASSERT_TRUE(system.on_window_resized(layout, win(501, 1), {}, {0, 0, 400, 300}, screen, {}));
    ASSERT_TRUE(system.on_window_resized(layout, win(501, 2), {}, {500, 0, 400, 300}, screen, {}));
    ASSERT_TRUE(system.select_window(layout, win(501, 1)));
    ASSERT_TRUE(system.join_selection_with_direction(layout, quarn_protocol::Direction::right));
  }
  ASSERT_TRUE(system.apply_stacking_to_parent_of_selection(layout, quarn_wm::StackDefaultOrientation::vertical));
  auto [line_tx, line_rx] = velmora::channel<quarn_wm::ui::stack_line::Event>();
  r.stack_line_tx = std::move(line_tx);
  drain(*ipc_events);
  r.workspace_switch.workspace_switch_pending = 1;
  r.update_layout(false, false, std::nullopt);

  EXPECT_TRUE(drain(line_rx).empty()) << "the stack line is not enabled";
  std::vector<quarn_protocol::QuarnEvent> stacks;
  for (auto& e : drain(*ipc_events))
    if (std::holds_alternative<quarn_protocol::QuarnEvent::StacksChanged>(e.value)) stacks.push_back(e);
  ASSERT_EQ(stacks.size(), 1u);
  const auto& event = std::get<quarn_protocol::QuarnEvent::StacksChanged>(stacks[0].value);
  ASSERT_EQ(event.stacks.size(), 1u);
  const auto& stack = event.stacks[0];
  EXPECT_EQ(stack.container_kind, quarn_protocol::LayoutKind::vertical_stack);
  EXPECT_EQ(stack.total_count, 2u);
  // Vertical stacks list their windows bottom-up, the selection mirrored.
  auto members = system.stack_members(layout, win(501, 1));
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ(stack.windows, (std::vector<std::string>{quarn_protocol::debug_text((*members)[1]),
                                                      quarn_protocol::debug_text((*members)[0])}));
  ASSERT_TRUE(system.select_window(layout, (*members)[0]));
  drain(*ipc_events);
  r.update_layout(false, false, std::nullopt);
  std::optional<quarn_protocol::StackInfo> selected;
  for (auto& e : drain(*ipc_events))
    if (auto* c = std::get_if<quarn_protocol::QuarnEvent::StacksChanged>(&e.value); c && c->stacks.size() == 1)
      selected = c->stacks[0];
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->selected_index, 1u) << "the first child is listed last";
  EXPECT_EQ(event.display_uuid, std::optional<std::string>("UUID-A"));
  EXPECT_EQ(event.space_id.value, 7u);

  // With the stack line enabled it hears the same groups.
  r.config.settings.ui.stack_line.enabled = true;
  r.update_layout(false, false, std::nullopt);
  auto heard = drain(line_rx);
  ASSERT_EQ(heard.size(), 1u);
  const auto& update = std::get<quarn_wm::ui::stack_line::GroupsUpdated>(heard[0]);
  EXPECT_EQ(update.space_id, space(7));
  ASSERT_EQ(update.groups.size(), 1u);
  EXPECT_EQ(update.groups[0].group.total_count, 2u);
  if (GetParam() == quarn_protocol::LayoutMode::floating) {
    // A floating stack sits where its windows float.
    const CGRect moved{120, 90, 400, 300};
    ASSERT_TRUE(system.on_window_resized(layout, (*members)[0], {}, moved, {0, 0, 1000, 800}, {}));
    r.update_layout(false, false, std::nullopt);
    heard = drain(line_rx);
    ASSERT_EQ(heard.size(), 1u);
    const auto& floated = std::get<quarn_wm::ui::stack_line::GroupsUpdated>(heard[0]);
    ASSERT_EQ(floated.groups.size(), 1u);
    EXPECT_EQ(floated.groups[0].group.frame, moved);
  }
}
INSTANTIATE_TEST_SUITE_P(Layouts, StackGroups,
                         ::testing::Values(quarn_protocol::LayoutMode::traditional,
                                           quarn_protocol::LayoutMode::floating));

// A focus moved to the other window of a stack lays nothing out on a tree
// layout, but the stack line hears the stack with the new selection; a focus
// that stays, or a stack line that is off, sends nothing.
class StackFocus : public LayoutWorld, public ::testing::WithParamInterface<quarn_wm::StackDefaultOrientation> {};

TEST_P(StackFocus, FocusWithinAStackMovesTheStackLinesSelection) {
  const quarn_wm::StackDefaultOrientation kind = GetParam();
  launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  tile(win(501, 1), wsid(11), space(7));
  tile(win(501, 2), wsid(12), space(7));
  Reactor& r = reactor();
  auto [ws, layout] = *r.layout_engine.active_workspace_and_layout(space(7));
  auto& system = r.layout_engine.workspace_tree(ws);
  ASSERT_TRUE(system.apply_stacking_to_parent_of_selection(layout, kind));
  auto [line_tx, line_rx] = velmora::channel<quarn_wm::ui::stack_line::Event>();
  r.stack_line_tx = std::move(line_tx);
  r.config.settings.ui.stack_line.enabled = true;
  ASSERT_TRUE(system.select_window(layout, win(501, 1)));
  r.layout_engine.focused_window = win(501, 1);
  drain(line_rx);
  auto selected = [&]() -> std::optional<WindowId> {
    auto heard = drain(line_rx);
    if (heard.size() != 1) return std::nullopt;
    const auto& update = std::get<quarn_wm::ui::stack_line::GroupsUpdated>(heard[0]);
    if (update.space_id != space(7) || update.groups.size() != 1) return std::nullopt;
    const auto& g = update.groups[0].group;
    if (g.selected_index >= g.windows.size()) return std::nullopt;
    return g.windows[g.selected_index];
  };

  r.apply_layout_event(LayoutEvent{LayoutEvent::WindowFocused{space(7), win(501, 2)}});
  EXPECT_EQ(selected(), win(501, 2)) << "the other segment is selected";
  r.apply_layout_event(LayoutEvent{LayoutEvent::WindowFocused{space(7), win(501, 2)}});
  EXPECT_TRUE(drain(line_rx).empty()) << "the focus stayed";
  r.apply_layout_event(LayoutEvent{LayoutEvent::WindowFocused{space(7), win(501, 1)}});
  EXPECT_EQ(selected(), win(501, 1)) << "and back";
  // The stack's selection left on the other window while this one kept the
  // focus: focusing it again moves the highlighted segment onto it.
  ASSERT_TRUE(system.select_window(layout, win(501, 2)));
  drain(line_rx);
  r.apply_layout_event(LayoutEvent{LayoutEvent::WindowFocused{space(7), win(501, 1)}});
  EXPECT_EQ(selected(), win(501, 1)) << "the focused window's segment";

  r.config.settings.ui.stack_line.enabled = false;
  r.apply_layout_event(LayoutEvent{LayoutEvent::WindowFocused{space(7), win(501, 2)}});
  EXPECT_TRUE(drain(line_rx).empty()) << "the stack line is off";
}
INSTANTIATE_TEST_SUITE_P(Orientations, StackFocus,
                         ::testing::Values(quarn_wm::StackDefaultOrientation::horizontal,
                                           quarn_wm::StackDefaultOrientation::vertical));

// Scrolled-away columns keep ten points on their own screen, unless that
// would lay them onto the other display: then they are parked clear of both,
// so that the window server keeps them on their own display's space.
struct TwoDisplayScrolling {
  const char* name;
  CGRect other;  // the second display, beside, above or below the first (0, 0, 1000, 800)
  bool pulled_right;  // columns right of the screen keep ten points on it
};

class LayoutApplyScrollingOnTwoDisplays : public LayoutWorld,
                                          public ::testing::WithParamInterface<TwoDisplayScrolling> {};

TEST_P(LayoutApplyScrollingOnTwoDisplays, ColumnsStayOffTheOtherDisplay) {
  const TwoDisplayScrolling& c = GetParam();
  config.settings.layout.mode = quarn_protocol::LayoutMode::scrolling;
  config.settings.layout.scrolling.preserve_window_sizes = false;  // columns of 700 points
  launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(c.other.x, c.other.y, c.other.width, c.other.height, 8, "UUID-B")});
  for (std::uint32_t i = 1; i <= 4; ++i) tile(win(501, i), wsid(10 + i), space(7));
  // The first column in view: the second reaches past the right edge, the
  // other two lie wholly right of it.
  reactor().apply_layout_event(LayoutEvent{LayoutEvent::WindowFocused{space(7), win(501, 1)}});
  reactor().workspace_switch.workspace_switch_pending = 1;
  reactor().update_layout(false, false, std::nullopt);
  const CGRect own{0, 0, 1000, 800};
  bool pulled = false, parked = false, shown = false;
  ::testing::Message frames;
  for (std::uint32_t i = 1; i <= 4; ++i) {
    const CGRect f = recorded(win(501, i));
    frames << "(" << f.x << ", " << f.y << ", " << f.width << ", " << f.height << ") ";
    SCOPED_TRACE(i);
    const double over_x = std::min(f.x + f.width, c.other.x + c.other.width) - std::max(f.x, c.other.x);
    const double over_y = std::min(f.y + f.height, c.other.y + c.other.height) - std::max(f.y, c.other.y);
    EXPECT_FALSE(over_x > 0 && over_y > 0) << "reaches onto the other display";
    const bool hidden = quarn_wm::model::WorkspaceStore::is_hidden_position_multi(own, f, std::vector<CGRect>{own, c.other});
    EXPECT_TRUE(hidden || (f.x + f.width > 9 && f.x <= 990)) << "ten points stay on its screen";
    pulled |= f.x == 990;
    parked |= hidden;
    shown |= f.x >= 0 && f.x + f.width <= 1000;
  }
  EXPECT_TRUE(shown) << "the selected column is on its screen: " << frames;
  EXPECT_EQ(pulled, c.pulled_right) << frames;
  EXPECT_EQ(parked, !c.pulled_right) << frames;
}

INSTANTIATE_TEST_SUITE_P(Table, LayoutApplyScrollingOnTwoDisplays,
                         ::testing::Values(TwoDisplayScrolling{"Beside", {1000, 0, 1000, 800}, false},
                                           TwoDisplayScrolling{"BesideTaller", {1000, 0, 1920, 1080}, false},
                                           TwoDisplayScrolling{"BesideLower", {1000, 400, 1000, 800}, false},
                                           TwoDisplayScrolling{"Left", {-1000, 0, 1000, 800}, true},
                                           TwoDisplayScrolling{"Below", {0, 800, 1000, 800}, true},
                                           TwoDisplayScrolling{"BelowWider", {-200, 800, 1400, 900}, true},
                                           TwoDisplayScrolling{"Above", {0, -800, 1000, 800}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same beside a display whose space is switched off: no column reaches
// onto it, the one partly scrolled out neither (the window server would
// count it on that display and it would cover the windows left there), and
// the selected column is shown. With one managed display no column keeps
// ten points on its screen.
TEST_F(LayoutWorld, ColumnsStayOffADisplaySwitchedOff) {
  config.settings.layout.mode = quarn_protocol::LayoutMode::scrolling;
  config.settings.layout.scrolling.preserve_window_sizes = false;  // columns of 700 points
  launch(501);
  const CGRect other{1000, 0, 1000, 800};
  show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(other.x, other.y, other.width, other.height, 8, "UUID-B")});
  reactor().activated_spaces.erase(space(8));
  for (std::uint32_t i = 1; i <= 4; ++i) tile(win(501, i), wsid(10 + i), space(7));
  for (const std::uint32_t selected : {1u, 3u}) {
    SCOPED_TRACE(selected);
    reactor().apply_layout_event(LayoutEvent{LayoutEvent::WindowFocused{space(7), win(501, selected)}});
    reactor().workspace_switch.workspace_switch_pending = 1;
    reactor().update_layout(false, false, std::nullopt);
    ::testing::Message frames;
    for (std::uint32_t i = 1; i <= 4; ++i) {
      const CGRect f = recorded(win(501, i));
      frames << "(" << f.x << ", " << f.y << ", " << f.width << ", " << f.height << ") ";
      EXPECT_EQ(quarn_wm::model::overlap_area(f, other), 0) << "window " << i << " reaches onto the other display";
    }
    const CGRect shown = recorded(win(501, selected));
    EXPECT_TRUE(shown.x >= 0 && shown.x + shown.width <= 1000) << "the selected column is on its screen: " << frames;
  }
}

// Twenty-one windows in a row on a display ten points wide: the last cell,
// under half a point, rounds onto the right edge, where the display beside
// begins. It is written a point inside, so the window server, which files a
// window by its centre, leaves it on this display.
TEST_F(LayoutWorld, ACellNarrowedToNothingStaysOnItsDisplay) {
  launch(501);
  show({screen(0, 0, 10, 800, 7, "UUID-A"), screen(10, 0, 1000, 800, 8, "UUID-B")});
  constexpr std::uint32_t kWindows = 21;
  for (std::uint32_t i = 1; i <= kWindows; ++i) tile(win(501, i), wsid(10 + i), space(7));
  reactor().workspace_switch.workspace_switch_pending = 1;
  reactor().update_layout(false, false, std::nullopt);
  for (std::uint32_t i = 1; i <= kWindows; ++i) {
    const CGRect f = recorded(win(501, i));
    SCOPED_TRACE(::testing::Message() << i << ": (" << f.x << ", " << f.y << ", " << f.width << ", " << f.height << ")");
    EXPECT_LT(f.x + f.width / 2, 10) << "its centre is on the display beside";
    EXPECT_GE(f.x, 0);
    EXPECT_EQ(f.height, 800);
  }
  EXPECT_EQ(recorded(win(501, kWindows)).width, 0);
}

// A display between two that reach lower than it: each bottom corner lies
// on a neighbour, so scrolled-away columns hang below its bottom edge, a
// one-point strip on it and nothing on the neighbours, whichever side they
// left by; with a display below one end of that edge too, at the other end.
struct LowerNeighbours {
  const char* name;
  std::vector<CGRect> others;  // beside the display (0, 0, 1000, 800)
};
void PrintTo(const LowerNeighbours& n, std::ostream* os) { *os << n.name; }

class ColumnsHungBelow : public LayoutWorld, public ::testing::WithParamInterface<LowerNeighbours> {};

TEST_P(ColumnsHungBelow, LieOnNoOtherDisplay) {
  config.settings.layout.mode = quarn_protocol::LayoutMode::scrolling;
  config.settings.layout.scrolling.preserve_window_sizes = false;  // columns of 700 points
  launch(501);
  const CGRect own{0, 0, 1000, 800};
  std::vector<ScreenInfo> screens = {screen(0, 0, 1000, 800, 7, "UUID-A")};
  for (std::size_t i = 0; i < GetParam().others.size(); ++i) {
    const CGRect& o = GetParam().others[i];
    screens.push_back(screen(o.x, o.y, o.width, o.height, std::uint64_t(20 + i), "UUID-" + std::to_string(i)));
  }
  show(screens);
  for (std::uint32_t i = 1; i <= 3; ++i) tile(win(501, i), wsid(10 + i), space(7));
  // The first column in view, then the last: the others lie right of the
  // screen, then left of it.
  for (std::uint32_t focused : {1u, 3u}) {
    SCOPED_TRACE(focused);
    reactor().apply_layout_event(LayoutEvent{LayoutEvent::WindowFocused{space(7), win(501, focused)}});
    reactor().workspace_switch.workspace_switch_pending = 1;
    reactor().update_layout(false, false, std::nullopt);
    for (std::uint32_t i = 1; i <= 3; ++i) {
      const CGRect f = recorded(win(501, i));
      SCOPED_TRACE(::testing::Message() << i << ": (" << f.x << ", " << f.y << ", " << f.width << ", " << f.height << ")");
      for (const CGRect& other : GetParam().others)
        EXPECT_FALSE(std::min(f.x + f.width, other.x + other.width) > std::max(f.x, other.x) &&
                     std::min(f.y + f.height, other.y + other.height) > std::max(f.y, other.y));
      if (i == focused) EXPECT_TRUE(f.x >= own.x && f.x + f.width <= own.x + own.width && f.height == 800);
      else EXPECT_EQ(f.y, own.y + own.height - 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    LayoutWorld, ColumnsHungBelow,
    ::testing::Values(LowerNeighbours{"BetweenTwoLowerDisplays", {{-1000, 0, 1000, 900}, {1000, 0, 1000, 900}}},
                      LowerNeighbours{"AndOneBelowItsRightEnd",
                                      {{-1000, 0, 1000, 900}, {1000, 0, 1000, 900}, {800, 1200, 1000, 800}}},
                      LowerNeighbours{"AndOneBelowItsLeftEnd",
                                      {{-1000, 0, 1000, 900}, {1000, 0, 1000, 900}, {-800, 1200, 1000, 800}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A window that goes, alone or with its application, leaves its room to the
// windows left behind: the removal is followed by a layout pass.
struct Removal {
  const char* name;
  Event (*event)();
};

class LayoutApplyAfterRemoval : public LayoutWorld, public ::testing::WithParamInterface<Removal> {};

TEST_P(LayoutApplyAfterRemoval, TheOthersTakeTheRoom) {
  launch(501);
  launch(502);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  tile(win(501, 1), wsid(11), space(7));
  tile(win(502, 1), wsid(21), space(7));
  Reactor& r = reactor();
  r.workspace_switch.workspace_switch_pending = 1;  // the instant path records the frames
  r.update_layout(false, false, std::nullopt);
  r.workspace_switch.workspace_switch_pending.reset();
  ASSERT_EQ(recorded(win(501, 1)).width, 500);
  quiet();

  r.process_event(GetParam().event());
  const auto sent = apps.at(501).requests();
  EXPECT_FALSE(only<Request::SetBatchWindowFrame>(sent).empty() && only<Request::SetWindowFrame>(sent).empty()) << "the window left behind was sent its new frame";
  EXPECT_EQ(recorded(win(501, 1)), (CGRect{0, 0, 1000, 800}));
}

INSTANTIATE_TEST_SUITE_P(Table, LayoutApplyAfterRemoval,
                         ::testing::Values(Removal{"WindowDestroyed", [] { return Event{Event::WindowDestroyed{win(502, 1)}}; }},
                                           Removal{"ApplicationThreadTerminated",
                                                   [] { return Event{Event::ApplicationThreadTerminated{502}}; }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reactor_layout_apply_test
}  // namespace reactor_test
