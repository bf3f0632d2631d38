// The edge switch: its transition table, the return rule with its hysteresis,
// the batching and order of its reports, and the sequence gate.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "edge_switch/edge_switch.hpp"

namespace edge_switch_test {
using namespace velmora::share;
using S = HandoffState;
using Why = TransitionReason;

namespace {

// Records every report, with the index of the handler call that carried it.
struct Recorder {
  std::mutex m;
  std::vector<StateTransition> seen;
  void attach(EdgeSwitchStateMachine& machine) {
    machine.setOnStateChange([this](const StateTransition& t) {
      std::lock_guard g(m);
      seen.push_back(t);
    });
  }
  std::vector<StateTransition> take(EdgeSwitchStateMachine& machine) {
    machine.flushCallbacks();
    std::lock_guard g(m);
    auto out = seen;
    seen.clear();
    return out;
  }
};

struct Fixture {
  Recorder rec;  // outlives the machine, whose callback queue may still be reporting
  EdgeSwitchStateMachine machine{60, false};
  Fixture() { rec.attach(machine); }
  void enterThrough(ScreenEdge edge) {
    machine.activate();
    machine.pointerAtEdge(edge);
    rec.take(machine);
  }
};

}  // namespace

TEST(EdgeSwitch, ActivationAndEntryReportTheirTransitionsInOrder) {
  Fixture f;
  EXPECT_EQ(f.machine.state(), S::disabled);
  f.machine.activate();
  f.machine.activate();
  EXPECT_EQ(f.rec.take(f.machine), (std::vector<StateTransition>{{1, S::disabled, S::localActive, Why::activation}}));

  f.machine.pointerAtEdge(ScreenEdge::bottom);
  EXPECT_EQ(f.rec.take(f.machine),
            (std::vector<StateTransition>{{2, S::localActive, S::edgeArmed, Why::edgeEntered},
                                          {3, S::edgeArmed, S::remoteActive, Why::edgeEntered}}));
  EXPECT_EQ(f.machine.state(), S::remoteActive);
  EXPECT_EQ(f.machine.entryEdge(), ScreenEdge::bottom);
  EXPECT_EQ(f.machine.latestSequence(), 3u);

  // Edges are ignored while remote, and everything is while disabled.
  f.machine.pointerAtEdge(ScreenEdge::left);
  EXPECT_EQ(f.machine.entryEdge(), ScreenEdge::bottom);
  EXPECT_TRUE(f.rec.take(f.machine).empty());
}

TEST(EdgeSwitch, ReturnRuleCountsPushesBackAsAskedAndDepthOnlyAsDelivered) {
  struct Move {
    double rdx, rdy, ddx, ddy;
  };
  struct Case {
    const char* name;
    ScreenEdge edge;
    std::vector<Move> moves;
    size_t returnsAfter;  // 0: never returns
  } cases[] = {
      {"back towards the Mac through the left edge", ScreenEdge::left, {{10, 0, 10, 0}, {30, 0, 30, 0}, {30, 0, 30, 0}}, 3},
      {"the same moves go deeper through the right edge", ScreenEdge::right,
       {{10, 0, 10, 0}, {30, 0, 30, 0}, {30, 0, 30, 0}}, 0},
      {"a huge first move back never returns", ScreenEdge::left, {{500, 0, 500, 0}}, 0},
      {"depth against the device's far edge counts as delivered", ScreenEdge::right,
       {{1, 0, 1, 0}, {50, 0, 10, 0}, {-71, 0, 0, 0}}, 3},
      {"a push back counts even when the device's pointer is pinned", ScreenEdge::right,
       {{5, 0, 0, 0}, {-30, 0, 0, 0}, {-29, 0, 0, 0}, {-1, 0, 0, 0}}, 4},
      {"through the top edge only dy counts", ScreenEdge::top, {{0, -20, 0, -20}, {900, 50, 900, 50}, {0, 30, 0, 30}}, 3},
      {"through the bottom edge", ScreenEdge::bottom, {{0, 0.5, 0, 0.5}, {0, -60.5, 0, -60.5}}, 2},
      {"zero moves change nothing, not even the first move", ScreenEdge::left,
       {{0, 0, 0, 0}, {60, 0, 60, 0}, {0, 0, 0, 0}, {59, 0, 59, 0}, {1, 0, 1, 0}}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.enterThrough(c.edge);
    size_t returnedAt = 0;
    for (size_t i = 0; i < c.moves.size(); ++i) {
      const Move& m = c.moves[i];
      f.machine.pointerMoved(m.rdx, m.rdy, m.ddx, m.ddy);
      if (!returnedAt && f.machine.state() == S::localActive) returnedAt = i + 1;
    }
    EXPECT_EQ(returnedAt, c.returnsAfter);
    auto reports = f.rec.take(f.machine);
    if (c.returnsAfter) {
      ASSERT_EQ(reports.size(), 2u);
      EXPECT_EQ(reports[0], (StateTransition{4, S::remoteActive, S::returning, Why::boundaryCrossed}));
      EXPECT_EQ(reports[1], (StateTransition{5, S::returning, S::localActive, Why::boundaryCrossed}));
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
}

TEST(EdgeSwitch, AReturnResetsTheAxisForTheNextEntry) {
  Fixture f;
  f.enterThrough(ScreenEdge::left);
  f.machine.pointerMoved(-100, 0);  // first move: 100 deep
  f.machine.pointerMoved(159, 0);   // back to -59
  f.machine.forceReturn(Why::emergencyReturn);
  f.machine.pointerAtEdge(ScreenEdge::left);
  f.machine.pointerMoved(10, 0);  // a first move again: position 0
  f.machine.pointerMoved(59, 0);
  EXPECT_EQ(f.machine.state(), S::remoteActive);
  f.machine.pointerMoved(1, 0);
  EXPECT_EQ(f.machine.state(), S::localActive);
}

TEST(EdgeSwitch, ForcedReturnsAndDeactivation) {
  Fixture f;
  f.machine.forceReturn(Why::watchdogTimeout);  // disabled
  f.machine.activate();
  f.rec.take(f.machine);
  f.machine.emergencyReturn(Why::watchdogTimeout);  // localActive
  f.machine.pointerMoved(-500, 0);                  // ignored outside remoteActive
  EXPECT_TRUE(f.rec.take(f.machine).empty());

  f.machine.pointerAtEdge(ScreenEdge::right);
  f.rec.take(f.machine);
  f.machine.forceReturn(Why::externalControlTakeover);
  EXPECT_EQ(f.rec.take(f.machine),
            (std::vector<StateTransition>{{4, S::remoteActive, S::returning, Why::externalControlTakeover},
                                          {5, S::returning, S::localActive, Why::externalControlTakeover}}));

  f.machine.pointerAtEdge(ScreenEdge::top);
  f.rec.take(f.machine);
  auto made = f.machine.deactivate();
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, (StateTransition{8, S::remoteActive, S::disabled, Why::deactivated}));
  EXPECT_EQ(f.rec.take(f.machine), std::vector<StateTransition>{*made});
  EXPECT_FALSE(f.machine.deactivate());
  EXPECT_EQ(f.machine.entryEdge(), ScreenEdge::top);

  // Numbers keep rising across on/off cycles.
  f.machine.activate();
  EXPECT_EQ(f.rec.take(f.machine), (std::vector<StateTransition>{{9, S::disabled, S::localActive, Why::activation}}));
}

TEST(EdgeSwitch, ReportsWithoutAHandlerAreDroppedAndTheHandlerMayCallBack) {
  std::mutex m;
  std::vector<StateTransition> seen;
  EdgeSwitchStateMachine machine(60, true);
  EXPECT_TRUE(machine.isDiagnosticsEnabled());
  EXPECT_EQ(machine.returnHysteresis(), 60);
  machine.activate();
  machine.flushCallbacks();
  machine.setOnStateChange([&](const StateTransition& t) {
    {
      std::lock_guard g(m);
      seen.push_back(t);
    }
    // Operations from inside the handler run on the state queue, not here.
    if (t.to == S::remoteActive) machine.forceReturn(Why::remoteUnavailable);
  });
  machine.pointerAtEdge(ScreenEdge::left);
  machine.flushCallbacks();
  machine.flushCallbacks();
  std::lock_guard g(m);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].sequence, 2u);
  EXPECT_EQ(seen[3], (StateTransition{5, S::returning, S::localActive, Why::remoteUnavailable}));
}

TEST(EdgeSwitch, RawValuesAndDirectedDeltas) {
  EXPECT_EQ(handoffStateFrom("remoteActive"), S::remoteActive);
  EXPECT_FALSE(handoffStateFrom("dexActive"));
  EXPECT_FALSE(handoffStateFrom("recovering"));
  EXPECT_EQ(rawValue(S::edgeArmed), "edgeArmed");
  EXPECT_EQ(screenEdgeFrom("bottom"), ScreenEdge::bottom);
  EXPECT_FALSE(screenEdgeFrom("Left"));
  EXPECT_EQ(transitionReasonFrom("externalControlTakeover"), Why::externalControlTakeover);
  EXPECT_EQ(rawValue(Why::deactivated), "deactivated");
  ASSERT_EQ(allScreenEdges().size(), 4u);
  EXPECT_EQ(allScreenEdges()[2], ScreenEdge::top);

  struct Case {
    ScreenEdge edge;
    double expected;
  } cases[] = {{ScreenEdge::left, -3}, {ScreenEdge::right, 3}, {ScreenEdge::top, -7}, {ScreenEdge::bottom, 7}};
  for (const auto& c : cases) EXPECT_EQ(EdgeSwitchStateMachine::androidDirectedDelta(c.edge, 3, 7), c.expected);
}

TEST(TransitionSequenceGate, AppliesOnlyNewerSequencesAndNeverMovesBack) {
  TransitionSequenceGate gate;
  auto t = [](uint64_t n) { return StateTransition{n, S::localActive, S::remoteActive, Why::edgeEntered}; };
  EXPECT_TRUE(gate.shouldApply(t(5)));
  EXPECT_FALSE(gate.shouldApply(t(3)));
  EXPECT_FALSE(gate.shouldApply(t(5)));
  EXPECT_TRUE(gate.shouldApply(t(6)));
  gate.advance(2);
  EXPECT_EQ(gate.lastAppliedSequence, 6u);
  gate.advance(9);
  EXPECT_FALSE(gate.shouldApply(t(9)));
  EXPECT_TRUE(gate.shouldApply(t(10)));
}
}  // namespace edge_switch_test
