// The workspace module on a fake clock against the fake window manager: the
// link's states and status texts, the event debounce, failed and equal
// answers, the display set, late work of a stopped run, the stale-window
// check and the latency line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "view_fixture.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "workspace/workspace_module.hpp"
#include "workspace_fixture.hpp"

namespace velmora::bar {
namespace workspace_module_test {

using testing::pumpUntil;
using State = WorkspaceModule::LinkState;

constexpr const char* kAbsentSource = " source=quarn 부재/실패(렌더 없음 — 선택 의존성, v3 D01) service=";
constexpr const char* kLiveSource = " source=quarn mach IPC(in-process — R2, 서브프로세스 소멸)+poll(10s fallback) service=";

class WorkspaceModuleTest : public testing::ViewTest {
 protected:
  std::shared_ptr<WorkspaceModule> make() {
    WorkspaceModule::Environment env;
    env.loop = &loop;
    env.windowNumbers = [this] { return windowNumbers; };
    env.latencyFile = dir.path() / "latency.log";
    env.attention = [this](const std::string& line) { attention.push_back(line); };
    auto m = std::make_shared<WorkspaceModule>(env);
    m->setDisplays({"A", "B"});
    m->onWorkspacesChange = [this](const QuarnWorkspaceList&) { ++changes; };
    return m;
  }
  void serve() { ASSERT_TRUE(fake.start(service)); }
  void advance(double seconds) {
    clock.advance(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(seconds)));
    loop.run_once(Nanos(0));
  }
  // Started against the fake, the startup resync applied.
  std::shared_ptr<WorkspaceModule> running() {
    serve();
    auto m = make();
    m->start();
    EXPECT_TRUE(pumpUntil(loop, [&] { return m->linkState() == State::active && !m->displayWorkspaces().empty(); }));
    return m;
  }
  bool subscribed(const std::shared_ptr<WorkspaceModule>& m) {
    return pumpUntil(loop, [&] { return m->subscription() && m->subscription()->isRunning(); });
  }
  std::vector<std::string> latencyLines() {
    std::ifstream in(dir.path() / "latency.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  size_t requestsNamed(const char* key) {
    size_t n = 0;
    for (const auto& r : fake.wm->requests()) n += r.json().starts_with(std::string("{\"") + key + "\"");
    return n;
  }

  FakeClock clock;
  RunLoop loop{clock};
  // The service outlives the fake that answers from it.
  fakes::FakeWorkspaceService service{testing::twoDisplayWorld()};
  testing::FakeWindowManager fake;
  velmora::testing::TempDir dir;
  std::optional<std::vector<int64_t>> windowNumbers = std::vector<int64_t>{7, 9, 11, 21};
  std::vector<std::string> attention;
  int changes = 0;
};

TEST_F(WorkspaceModuleTest, WithoutAWindowManagerItFallsBackThenGivesUpTwoSecondsLater) {
  auto m = make();
  m->start();
  EXPECT_EQ(m->linkState(), State::fallback);
  EXPECT_FALSE(m->serviceAvailable());
  const std::string tail = QuarnIPC::serviceName() + " events=0 resync=0 lastEvent=— ghosts=0 retryUsed=true";
  EXPECT_EQ(m->statusLine(), std::string("module workspace fallback reason=quarn-absent") + kAbsentSource + tail);
  advance(1.9);
  EXPECT_EQ(m->linkState(), State::fallback);
  advance(0.1);
  EXPECT_EQ(m->linkState(), State::givenUp);
  EXPECT_EQ(m->statusLine(), std::string("module workspace giveup reason=quarn-absent 백오프소진") + kAbsentSource + tail);
  EXPECT_FALSE(m->hasFallbackTimer());
  EXPECT_FALSE(m->hasRestartTimer());
}

// After giving up nothing polls or listens: a window manager that starts
// later is not asked anything, however long the clock runs; a display change
// still resyncs and brings the link back.
TEST_F(WorkspaceModuleTest, AfterGivingUpOnlyADisplayChangeReachesTheWindowManager) {
  auto m = make();
  m->start();
  advance(2.0);
  ASSERT_EQ(m->linkState(), State::givenUp);
  serve();
  for (int i = 0; i < 6; ++i) advance(10.0);
  EXPECT_FALSE(pumpUntil(loop, [&] { return !fake.wm->requests().empty(); }, std::chrono::milliseconds(300)));
  EXPECT_EQ(m->linkState(), State::givenUp);
  EXPECT_FALSE(m->subscription());
  EXPECT_FALSE(m->hasFallbackTimer());
  EXPECT_EQ(m->resyncCount(), 0);

  m->setDisplays({"A"});
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->linkState() == State::active; }));
  EXPECT_EQ(m->strip()->chipLabels(), (std::vector<std::string>{"Main", "Dev", "Web"}));
  EXPECT_FALSE(m->retryUsed());
  EXPECT_TRUE(m->strip()->chipsClickable());
  EXPECT_EQ(requestsNamed("subscribe"), 0u);
}

TEST_F(WorkspaceModuleTest, StartupShowsTheGlobalAndPerDisplayLists) {
  auto m = running();
  EXPECT_EQ(m->statusLine(), std::string("module workspace ok") + kLiveSource + QuarnIPC::serviceName() +
                                 " events=0 resync=1 lastEvent=— ghosts=0 retryUsed=false");
  EXPECT_EQ(m->strip()->chipLabels(), (std::vector<std::string>{"Main", "Dev", "Web"}));
  EXPECT_FALSE(m->strip()->isHidden());
  auto a = m->makeDisplayReplica("A"), b = m->makeDisplayReplica("B");
  EXPECT_EQ(a->chipLabels(), (std::vector<std::string>{"Main", "Dev"}));
  EXPECT_EQ(b->chipLabels(), (std::vector<std::string>{"Web"}));  // "Spare" is empty and inactive
  EXPECT_TRUE(a->chipsClickable());
  EXPECT_TRUE(m->chipsClickableState());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(requestsNamed("get_workspaces_for_display"), 2u);
}

TEST_F(WorkspaceModuleTest, ABurstOfEventsGivesOneResync) {
  auto m = running();
  ASSERT_TRUE(subscribed(m));
  ASSERT_TRUE(fake.wm->wait_for_subscribers(1, std::chrono::seconds(5)));
  for (const char* type : {"workspace_changed", "windows_changed", "workspace_changed"})
    fake.wm->publish(std::string(R"({"type":")") + type + "\"}");
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->eventCount() == 3; }));
  EXPECT_EQ(m->resyncCount(), 1);
  advance(0.049);
  EXPECT_EQ(m->resyncCount(), 1);
  advance(0.001);
  EXPECT_EQ(m->resyncCount(), 2);
  EXPECT_EQ(m->lastResyncTypes(), "windows_changed+workspace_changed");
  EXPECT_EQ(m->lastEventType(), "workspace_changed");
}

// The clock stands still: nothing here is the poll's or a restart timer's work.
TEST_F(WorkspaceModuleTest, AWindowManagerThatEndsEmptiesTheChipsAndTheNextIsSubscribedAsSoonAsItAnswers) {
  auto m = running();
  ASSERT_TRUE(subscribed(m));
  ASSERT_FALSE(m->lastWorkspaces().empty());
  fake.stop();
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->linkState() == State::fallback; }));
  EXPECT_EQ(m->fallbackReason(), "quarn-ended");
  EXPECT_TRUE(m->lastWorkspaces().empty()) << "the ended manager's chips stay";
  EXPECT_FALSE(m->retryUsed());

  const int resyncs = m->resyncCount();
  serve();
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->linkState() == State::active; }));
  EXPECT_EQ(m->lastResyncTypes(), "resubscribe");
  EXPECT_EQ(m->resyncCount(), resyncs + 1);
  EXPECT_FALSE(m->lastWorkspaces().empty());
  // The new manager's events reach the module.
  ASSERT_TRUE(fake.wm->wait_for_subscribers(1, std::chrono::seconds(5)));
  fake.wm->publish(R"({"type":"workspace_changed"})");
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->lastEventType() == "workspace_changed"; }));
}

TEST_F(WorkspaceModuleTest, AnEmptyListIsAFailedQueryAndTheNextGoodPollHeals) {
  auto m = running();
  ASSERT_TRUE(subscribed(m));
  service.with_world([](auto&, auto& settings) { settings.empty_list = true; });
  m->resync("poll");
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->linkState() == State::fallback; }));
  EXPECT_EQ(m->fallbackReason(), "query-timeout(구독 생존)");
  EXPECT_FALSE(m->retryUsed());
  EXPECT_TRUE(m->hasFallbackTimer());
  EXPECT_TRUE(m->strip()->isEmpty());
  EXPECT_TRUE(m->lastWorkspaces().empty());
  EXPECT_TRUE(m->displayStrip("A") == nullptr || m->displayStrip("A")->isEmpty());
  EXPECT_FALSE(m->chipsClickableState());

  service.with_world([](auto&, auto& settings) { settings.empty_list = false; });
  advance(10.0);
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->linkState() == State::active; }));
  EXPECT_EQ(m->lastResyncTypes(), "poll");
  EXPECT_EQ(m->strip()->chipLabels().size(), 3u);
}

TEST_F(WorkspaceModuleTest, EqualAnswersRedrawOnceAndOnlyANewListWritesTheLatencyLine) {
  auto m = running();
  ASSERT_TRUE(subscribed(m));
  ASSERT_TRUE(fake.wm->wait_for_subscribers(1, std::chrono::seconds(5)));
  service.with_world([](fakes::FakeWorkspaceWorld& w, auto&) { return w.switch_to(1); });
  fake.wm->publish(R"({"type":"workspace_changed"})");
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->eventCount() == 1; }));
  advance(0.05);
  ASSERT_TRUE(pumpUntil(loop, [&] { return changes == 2; }));
  ASSERT_EQ(latencyLines().size(), 1u);
  EXPECT_TRUE(latencyLines()[0].starts_with("LATENCY recv_us=")) << latencyLines()[0];
  EXPECT_NE(latencyLines()[0].find(" delta_ms=50.000"), std::string::npos) << latencyLines()[0];

  const int requests = static_cast<int>(fake.wm->requests().size());
  fake.wm->publish(R"({"type":"workspace_changed"})");
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->eventCount() == 2; }));
  advance(0.05);
  ASSERT_TRUE(pumpUntil(loop, [&] { return static_cast<int>(fake.wm->requests().size()) >= requests + 3; }));
  loop.run_once(std::chrono::milliseconds(50));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(latencyLines().size(), 1u);
}

TEST_F(WorkspaceModuleTest, TheDisplaySetIsUniqueAndSortedAndOnlyAChangeResyncs) {
  auto m = running();
  const int before = m->resyncCount();
  m->setDisplays({"B", "A", "B"});
  EXPECT_EQ(m->displays(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(m->resyncCount(), before);  // the same set as before
  m->setDisplays({"C", "A"});
  EXPECT_EQ(m->resyncCount(), before + 1);
  EXPECT_EQ(m->lastResyncTypes(), "displays-changed");
  m->setDisplays({"A", "C"});
  EXPECT_EQ(m->resyncCount(), before + 1);
}

TEST_F(WorkspaceModuleTest, PerDisplayListsKeepOnlyListedDisplays) {
  auto m = running();
  auto a = m->makeDisplayReplica("A"), b = m->makeDisplayReplica("B");
  int refreshes = 0;
  m->onContextRefresh = [&] { ++refreshes; };
  m->applyDisplayWorkspaces({{"A", {{5, "Five", true, {}}}}, {"Z", {{6, "Six", true, {}}}}});
  EXPECT_EQ(m->displayWorkspaces().size(), 1u);
  EXPECT_EQ(a->chipLabels(), std::vector<std::string>{"Five"});
  EXPECT_TRUE(b->isEmpty());
  EXPECT_FALSE(b->chipsClickable());  // no entry, no clicks
  EXPECT_EQ(refreshes, 1);
}

TEST_F(WorkspaceModuleTest, LateWorkOfAStoppedRunChangesNothing) {
  serve();
  auto m = make();
  m->start();
  m->stop();  // the startup resync is still on its way
  ASSERT_TRUE(fake.wm->wait_for_requests(3, std::chrono::seconds(10)));
  loop.run_once(std::chrono::milliseconds(100));
  advance(10.0);
  EXPECT_EQ(m->linkState(), State::pending);
  EXPECT_TRUE(m->strip()->isEmpty());
  EXPECT_TRUE(m->lastWorkspaces().empty());
  const int resyncs = m->resyncCount();
  m->resync("late-poll");
  m->activateChip(1);
  EXPECT_EQ(m->resyncCount(), resyncs);
  EXPECT_FALSE(m->hasRestartTimer());
  EXPECT_EQ(m->statusLine(), std::string("module workspace pending") + kAbsentSource + QuarnIPC::serviceName() +
                                 " events=0 resync=1 lastEvent=— ghosts=0 retryUsed=false");
}

// The subscription's thread waits on its port between events; the module's
// end, by stop() or by going away, ends that thread before it returns, so
// nothing of a finished module keeps running.
TEST_F(WorkspaceModuleTest, StopOrDestructionEndsTheSubscriptionThreadBeforeReturning) {
  for (const bool destroy : {false, true}) {
    auto m = running();
    ASSERT_TRUE(subscribed(m));
    const std::shared_ptr<QuarnSubscription> subscription = m->subscription();
    if (destroy)
      m.reset();
    else
      m->stop();
    EXPECT_TRUE(subscription->hasEnded()) << (destroy ? "destroyed" : "stopped");
    EXPECT_FALSE(subscription->isRunning());
    fake.stop();
  }
}

TEST_F(WorkspaceModuleTest, AGhostWindowStartsOneStaleVerifyResyncASecondLater) {
  auto m = running();
  ASSERT_TRUE(subscribed(m));
  ASSERT_TRUE(fake.wm->wait_for_subscribers(1, std::chrono::seconds(5)));
  windowNumbers = std::vector<int64_t>{7, 9, 21};  // 11 is gone
  fake.wm->publish(R"({"type":"windows_changed"})");
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->eventCount() == 1; }));
  advance(0.05);
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->lastGhostCount() == 1; }));
  const int resyncs = m->resyncCount();
  advance(0.99);
  EXPECT_EQ(m->resyncCount(), resyncs);
  advance(0.01);
  EXPECT_EQ(m->resyncCount(), resyncs + 1);
  EXPECT_EQ(m->lastResyncTypes(), "stale-verify");
  // An unreadable window list leaves the count alone.
  windowNumbers.reset();
  fake.wm->publish(R"({"type":"windows_changed"})");
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->eventCount() == 2; }));
  advance(0.05);
  loop.run_once(std::chrono::milliseconds(100));
  EXPECT_EQ(m->lastGhostCount(), 1);
}

TEST_F(WorkspaceModuleTest, AFailedStartupQueryRecoversOnItsOwn) {
  serve();
  // The fake answers the subscription but refuses its queries: the
  // startup resync fails with no subscription running.
  service.with_world([](auto&, auto& settings) { settings.refuse_queries = true; });
  auto m = make();
  m->start();
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->linkState() == State::fallback; }));
  EXPECT_TRUE(m->fallbackReason() == "query-timeout(구독 부재)" || m->fallbackReason() == "query-timeout(구독 생존)")
      << m->fallbackReason();
  service.with_world([](auto&, auto& settings) { settings.refuse_queries = false; });
  advance(10.0);
  advance(2.0);
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->linkState() == State::active; }));
  EXPECT_FALSE(m->retryUsed());
}

// Mended: the latency file is never written through a link or into a file
// that is not a plain file of ours.
TEST_F(WorkspaceModuleTest, TheLatencyFileIsOnlyWrittenWhenItIsOurs) {
  const auto plain = dir.path() / "plain.log";
  EXPECT_TRUE(appendToOwnedFile(plain, "a\n"));
  EXPECT_TRUE(appendToOwnedFile(plain, "b\n"));
  std::ifstream in(plain);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "a\nb\n");

  const auto target = dir.path() / "target.log", link = dir.path() / "link.log";
  std::ofstream(target) << "";
  std::filesystem::create_symlink(target, link);
  EXPECT_FALSE(appendToOwnedFile(link, "x\n"));
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
  const auto hard = dir.path() / "hard.log";
  std::filesystem::create_hard_link(target, hard);
  EXPECT_FALSE(appendToOwnedFile(hard, "x\n"));
  EXPECT_FALSE(appendToOwnedFile(dir.path(), "x\n"));  // a folder
  if (::geteuid() == 0) {
    const auto foreign = dir.path() / "foreign.log";
    std::ofstream(foreign) << "";
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(appendToOwnedFile(foreign, "x\n"));
    EXPECT_EQ(std::filesystem::file_size(foreign), 0u);
  }
}


// ---- chip navigation ----

constexpr const char* kRollbackTail = " — 낙관 하이라이트 철회, 진실 렌더 복귀\n";

class ChipNavigationTest : public WorkspaceModuleTest {
 protected:
  // Waits until the fake has seen `n` switch requests and their answers are back.
  bool switched(size_t n) {
    return pumpUntil(loop, [&] { return service.switches().size() >= n; });
  }
  std::optional<size_t> activeChip(const std::shared_ptr<WorkspaceModule>& m) { return m->strip()->activeChipIndex(); }
};

TEST_F(ChipNavigationTest, TheNavigationRecordsRules) {
  ChipNavigation nav;
  EXPECT_FALSE(nav.begin(2, 2));
  EXPECT_TRUE(nav.isIdle());
  EXPECT_TRUE(nav.begin(3, 2));
  EXPECT_FALSE(nav.begin(4, std::nullopt));
  EXPECT_EQ(nav.phase, ChipNavigation::Phase::pending(3));
  EXPECT_EQ(nav.rollback(), 3);
  EXPECT_EQ(nav.rollback(), std::nullopt);
  EXPECT_TRUE(nav.begin(1, std::nullopt));
  nav.confirm();
  EXPECT_EQ(nav.phase, ChipNavigation::Phase::idle());
}

TEST_F(ChipNavigationTest, AConfirmedSwitchKeepsTheHighlightQuietly) {
  auto m = running();
  m->activateChip(0);  // already active: nothing goes out
  m->activateChip(1);
  EXPECT_EQ(m->chipNav().pendingIndex(), 1);
  EXPECT_EQ(activeChip(m), 1u);                // drawn at once
  EXPECT_TRUE(m->lastWorkspaces()[0].isActive);  // the true state is kept
  m->activateChip(2);                          // one at a time
  ASSERT_TRUE(switched(1));
  m->resync("poll");
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->chipNav().isIdle(); }));
  EXPECT_EQ(service.switches(), std::vector<std::string>{ChipNavigation::commandPayload(1)});
  EXPECT_EQ(activeChip(m), 1u);
  EXPECT_TRUE(m->lastWorkspaces()[1].isActive);
  advance(2.0);
  EXPECT_TRUE(attention.empty());
}

TEST_F(ChipNavigationTest, RollbacksSayWhy) {
  struct Case {
    const char* what;
    std::function<void(fakes::FakeWorkspaceWorld&, fakes::FakeWorkspaceService::Settings&)> setUp;
    bool newList;  // a list with another workspace active arrives
    const char* reason;
  } cases[] = {
      {"refused", [](auto&, auto& s) { s.refuse_switches = true; }, false, "command-failed"},
      {"contradicted", [](auto&, auto& s) { s.ignore_switches = true; }, true, "event-contradiction"},
      {"never confirmed", [](auto&, auto& s) { s.ignore_switches = true; }, false, "confirm-timeout(2s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    attention.clear();
    service.with_world([](auto& w, auto& s) {
      s = {};
      w = testing::twoDisplayWorld();
    });
    auto m = running();
    service.with_world(c.setUp);
    const size_t before = service.switches().size();
    m->activateChip(1);
    ASSERT_TRUE(pumpUntil(loop, [&] { return service.switches().size() > before; }));
    if (c.newList) {
      // Queued behind the command, so its answer is handled first.
      service.with_world([](fakes::FakeWorkspaceWorld& w, auto&) { w.workspaces[0].windows.push_back({"Notes", 900, 30}); });
      m->resync("poll");
    } else if (std::string(c.reason) != "command-failed") {
      m->resync("poll");  // an identical list confirms nothing
      ASSERT_TRUE(pumpUntil(loop, [&] {
        clock.advance(std::chrono::milliseconds(250));
        return !attention.empty();
      }));
    }
    ASSERT_TRUE(pumpUntil(loop, [&] { return !attention.empty(); }));
    EXPECT_EQ(attention, std::vector<std::string>{std::string("ATTENTION: chip-nav rollback reason=") + c.reason +
                                                  kRollbackTail});
    EXPECT_TRUE(m->chipNav().isIdle());
    EXPECT_EQ(activeChip(m), 0u);  // the true state again
    m->stop();
    fake.stop();
  }
}

TEST_F(ChipNavigationTest, ClicksOutsideAnActiveLinkSendNothing) {
  auto idle = make();
  idle->activateChip(1);
  idle->activateChip(1, "A");
  auto m = running();
  service.with_world([](auto&, auto& s) { s.empty_list = true; });
  m->resync("poll");
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->linkState() == State::fallback; }));
  m->activateChip(1);
  m->activateChip(1, "A");
  loop.run_once(std::chrono::milliseconds(100));
  EXPECT_TRUE(service.switches().empty());
  EXPECT_TRUE(m->chipNav().isIdle());
}

TEST_F(ChipNavigationTest, DisplaySwitchesRunPerDisplayWithTheirTokens) {
  auto m = running();
  auto a = m->makeDisplayReplica("A"), b = m->makeDisplayReplica("B");
  service.with_world([](auto&, auto& s) { s.ignore_switches = true; });
  const int resyncsBefore = m->resyncCount();
  m->activateChip(2, "A");  // not a workspace of A
  m->activateChip(0, "A");  // A's active one
  EXPECT_FALSE(m->displayNavigation("A"));
  m->activateChip(1, "A");
  EXPECT_EQ(m->displayNavigation("A")->pendingIndex(), 1);
  EXPECT_EQ(m->displayNavigationToken("A"), 1u);
  EXPECT_EQ(a->activeChipIndex(), 1u);  // presented at once
  m->activateChip(1, "A");              // pending: ignored
  m->activateChip(3, "B");              // B goes ahead ("Spare" shows while pending)
  EXPECT_EQ(m->displayNavigationToken("B"), 2u);
  EXPECT_EQ(b->chipLabels(), (std::vector<std::string>{"Web", "Spare"}));
  ASSERT_TRUE(switched(2));
  EXPECT_EQ(service.switches(), (std::vector<std::string>{QuarnIPC::workspaceSwitchPayload(1, "A"),
                                                          QuarnIPC::workspaceSwitchPayload(3, "B")}));
  // Each display's reply starts a resync (and its confirmation timer).
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->resyncCount() >= resyncsBefore + 2; }));
  EXPECT_EQ(m->lastResyncTypes(), "display-chip");
  // Nothing confirms: two seconds after each reply the display's own list is back.
  advance(2.0);
  EXPECT_TRUE(m->displayNavigation("A")->isIdle());
  EXPECT_TRUE(m->displayNavigation("B")->isIdle());
  EXPECT_EQ(a->activeChipIndex(), 0u);
  EXPECT_EQ(b->chipLabels(), std::vector<std::string>{"Web"});
  EXPECT_TRUE(attention.empty());  // display rollbacks say nothing
}

TEST_F(ChipNavigationTest, AConfirmedDisplaySwitchAndAFailedOne) {
  auto m = running();
  auto a = m->makeDisplayReplica("A");
  m->activateChip(1, "A");
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->displayNavigation("A")->isIdle(); }));
  EXPECT_EQ(a->activeChipIndex(), 1u);  // confirmed by the display-chip resync
  service.with_world([](auto&, auto& s) { s.refuse_switches = true; });
  m->activateChip(0, "A");
  ASSERT_TRUE(switched(2));
  ASSERT_TRUE(pumpUntil(loop, [&] { return m->displayNavigation("A")->isIdle(); }));
  EXPECT_EQ(a->activeChipIndex(), 1u);
  EXPECT_TRUE(attention.empty());
}

TEST_F(ChipNavigationTest, AReplyAfterStopChangesNothing) {
  auto m = running();
  m->activateChip(1);
  m->stop();
  ASSERT_TRUE(switched(1));
  loop.run_once(std::chrono::milliseconds(100));
  advance(2.0);
  EXPECT_TRUE(attention.empty());
  EXPECT_TRUE(m->strip()->isEmpty());
  EXPECT_TRUE(m->chipNav().isIdle());
}

TEST_F(ChipNavigationTest, AClickOnAStripChipReachesTheModule) {
  auto m = running();
  auto replica = m->strip()->makeReplica();
  replica->chipViews()[1]->onActivate();
  EXPECT_EQ(m->chipNav().pendingIndex(), 1);
}

}  // namespace workspace_module_test
}  // namespace velmora::bar
