// The application actor at work: notifications, frame writes and batches,
// inventory refresh, activation, closing and raising.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "app_actor_support.hpp"
#include "platform/input/event.hpp"
#include "platform/input/event_system.hpp"
#include "sys/window_server.hpp"

namespace quarn_wm::testing {
namespace app_actor_requests_test {
namespace {

using actor::app::CancellationToken;
using actor::reactor::Quiet;
using actor::reactor::WindowInvalidationSource;
using plat::Rect;

// ---- notifications ------------------------------------------------------------

TEST_F(AppActorTest, HidingReportsEachWindowOnceAndShowingOnlyTheVisibleOnes) {
  auto minimised = window_spec(40572);
  load({window_spec(40571), minimised});
  launch();
  desk().setAppHidden(kPid, true);
  desk().setWindowMinimized(40572, true);
  settle(wid(40571));
  auto hidden = all<Event::WindowMinimized>();
  ASSERT_EQ(hidden.size(), 3u);  // both for the hide, 40572 again for its own miniaturise
  desk().postAxNotification(desk().axCreateApplication(kPid), "AXApplicationHidden");
  settle(wid(40571));
  EXPECT_TRUE(all<Event::WindowMinimized>().empty()) << "hidden twice";
  desk().setAppHidden(kPid, false);
  settle(wid(40571));
  auto shown = all<Event::WindowDeminiaturized>();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].window, wid(40571));
}

TEST_F(AppActorTest, TitleChangesAreReportedOnlyWhenTheTitleChanged) {
  load({window_spec(40571)});
  launch();
  auto app = desk().axCreateApplication(kPid);
  auto window = desk().axWindowElement(40571);
  desk().postAxNotification(app, "AXTitleChanged", window);  // same title
  desk().setWindowTitle(40571, "Inbox");
  auto changed = take<Event::WindowTitleChanged>();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->title, "Inbox");
  settle(wid(40571));
  EXPECT_TRUE(all<Event::WindowTitleChanged>().empty());
}

TEST_F(AppActorTest, UserMovesAreReportedUnrequestedWithTheLastTransaction) {
  load({window_spec(40571)});
  launch();
  tx_store->with_entry(model::WindowServerId{40571}, [](auto& r) { r = model::TxRecord{17, Rect{1, 2, 3, 4}}; });
  desk().moveWindow(40571, {300, 200});
  auto moved = take<Event::WindowFrameChanged>();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->frame, (Rect{300, 200, 800, 600}));
  EXPECT_FALSE(moved->requested.value);
  EXPECT_EQ(moved->txid, 17u);
  EXPECT_EQ(moved->mouse_state, actor::reactor::MouseState::Up);
}

TEST_F(AppActorTest, MovesDuringAnAnimationAreNotReported) {
  load({window_spec(40571)});
  launch();
  send(Request::BeginWindowAnimation{wid(40571)});
  settle(wid(40571));
  desk().moveWindow(40571, {300, 200});
  settle(wid(40571));
  EXPECT_TRUE(all<Event::WindowFrameChanged>().empty());
  EXPECT_EQ(desk().axRegistrationCount(desk().axWindowElement(40571), "AXWindowMoved"), 0);
  send(Request::EndWindowAnimation{wid(40571)});
  auto end = take<Event::WindowFrameChanged>();
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->requested.value);
  EXPECT_EQ(desk().axRegistrationCount(desk().axWindowElement(40571), "AXWindowMoved"), 1);
}

TEST_F(AppActorTest, InteractiveWritesAreNotEchoedWhileTheButtonIsHeld) {
  load({window_spec(40571)});
  launch();
  auto& input = plat::input::EventSystem::shared();
  input.hardwareButton(plat::input::button::left, true);
  ASSERT_TRUE(input.waitUntilIdle(std::chrono::seconds(2)));
  handle.push_interactive_frame(wid(40571), {10, 20, 500, 400}, true, 5);
  settle(wid(40571));
  EXPECT_EQ(desk().window(40571)->spec.frame, (Rect{10, 20, 500, 400}));
  EXPECT_TRUE(all<Event::WindowFrameChanged>().empty());
  EXPECT_GE(log->count("Ignoring interactive frame notification"), 1);
  input.hardwareButton(plat::input::button::left, false);
  ASSERT_TRUE(input.waitUntilIdle(std::chrono::seconds(2)));
  desk().moveWindow(40571, {30, 40});
  auto moved = take<Event::WindowFrameChanged>();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->txid, 5u);
}

TEST_F(AppActorTest, StaleWindowsAreSweptOnMainWindowChange) {
  load({window_spec(40571), window_spec(40572)});
  launch();
  desk().setAttributeOverride(desk().axWindowElement(40572), "AXRole", plat::AxErrorValue{-25202});
  desk().raiseWindow(40571);
  desk().postAxNotification(desk().axCreateApplication(kPid), "AXMainWindowChanged", desk().axWindowElement(40571));
  auto gone = take<Event::WindowInvalidated>();
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->window, wid(40572));
  EXPECT_EQ(gone->source, WindowInvalidationSource::StaleAxElement);
}

TEST_F(AppActorTest, DestroyedWindowsAreInvalidated) {
  load({window_spec(40571), window_spec(40572)});
  launch();
  desk().closeWindow(40572);
  auto gone = take<Event::WindowInvalidated>();
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->window, wid(40572));
  EXPECT_EQ(gone->source, WindowInvalidationSource::AxDestroyedNotification);
}

// ---- frame writes and batches ------------------------------------------------

TEST_F(AppActorTest, FrameWritesGoSizePositionSizeAndReportTheReadBack) {
  auto w = window_spec(40571);
  w.maxSize = {700, 500};  // the application keeps its limits
  load({w});
  launch();
  send(Request::SetWindowFrame{wid(40571), {50, 60, 900, 900}, 42, false});
  auto changed = take<Event::WindowFrameChanged>();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->frame, (Rect{50, 60, 700, 500}));
  EXPECT_EQ(changed->txid, 42u);
  EXPECT_TRUE(changed->requested.value);
  EXPECT_FALSE(changed->mouse_state);
  EXPECT_EQ(writes(40571), (std::vector<std::string>{"AXSize", "AXPosition", "AXSize"}));
}

// A window sent from its tile to a far corner at a larger size: grown first
// where it stands, it would lie mostly on the display beside, and the window
// server would move it onto that display's space on the way.
struct WriteBesideCase {
  const char* name;
  Rect beside;  // the other display, beside [0,0,1000,800]
  Rect from, to;
};
void PrintTo(const WriteBesideCase& c, std::ostream* os) { *os << c.name; }
class AppActorWriteBeside : public AppActorTest, public ::testing::WithParamInterface<WriteBesideCase> {};

TEST_P(AppActorWriteBeside, AWholeFrameWriteNeverCarriesTheWindowOntoTheOtherDisplay) {
  const WriteBesideCase& c = GetParam();
  plat::Scenario sc;
  plat::DisplaySpec home, beside;
  home.id = 1, home.main = true, home.bounds = {0, 0, 1000, 800}, home.spaces = {{1}};
  beside.id = 2, beside.bounds = c.beside, beside.spaces = {{2}};
  sc.displays = {home, beside};
  sc.apps.push_back(app_spec());
  sc.windows = {window_spec(40571, kPid, c.from)};
  load_scenario(sc);
  launch();
  send(Request::SetWindowFrame{wid(40571), c.to, 42, false});
  auto changed = take<Event::WindowFrameChanged>();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->frame, c.to);
  EXPECT_EQ(desk().window(40571)->spec.spaces, (std::vector<uint64_t>{1}));
  EXPECT_EQ(writes(40571), (std::vector<std::string>{"AXSize", "AXPosition", "AXSize"}));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, AppActorWriteBeside,
    ::testing::Values(
        WriteBesideCase{"WiderToTheLeftWithADisplayOnTheRight", {1000, 0, 1000, 800}, {560, 100, 400, 600},
                        {-1199, 700, 1200, 600}},
        WriteBesideCase{"TallerToTheTopWithADisplayBelow", {0, 800, 1000, 800}, {100, 500, 400, 280},
                        {100, -999, 400, 1000}},
        WriteBesideCase{"SmallerIntoTheCornerBesideTheOther", {1000, 0, 1000, 800}, {100, 100, 800, 600},
                        {999, 799, 300, 200}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppActorTest, ABatchSwitchesEnhancedInterfaceOffOnce) {
  auto app = app_spec();
  app.enhancedUserInterface = true;
  load({window_spec(40571), window_spec(40572)}, app);
  // Queued before the actor runs: one batch.
  send(Request::SetWindowFrame{wid(40571), {0, 0, 400, 400}, 1, false});
  send(Request::SetWindowFrame{wid(40572), {400, 0, 400, 400}, 2, true});
  send(Request::SetWindowPos{wid(40571), {10, 10}, 3, false});
  launch();
  ASSERT_TRUE(take<Event::WindowFrameChanged>([](auto& e) { return e.txid == 3u; }));
  // The interface is switched back on after the batch's last report.
  std::vector<std::string> order;
  for (int i = 0; i < 200 && (order.empty() || order.back() != "on"); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    order.clear();
    for (auto& w : desk().axWriteLog()) {
      if (w.name == "AXEnhancedUserInterface") order.push_back(*w.value.get<bool>() ? "on" : "off");
      if (w.name == "AXSize" || w.name == "AXPosition") order.push_back("frame");
    }
  }
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order.front(), "off");
  EXPECT_EQ(order.back(), "on");
  EXPECT_EQ(std::count(order.begin(), order.end(), "off"), 1);
  EXPECT_EQ(std::count(order.begin(), order.end(), "on"), 1);
}

TEST_F(AppActorTest, ABatchReportsEveryReadBackInTheBatchOrder) {
  load({window_spec(40571), window_spec(40572), window_spec(40573)});
  launch();
  const std::vector<std::pair<WindowId, Rect>> batch{
      {wid(40573), {600, 0, 300, 300}}, {wid(40571), {0, 0, 300, 300}}, {wid(40572), {300, 0, 300, 300}}};
  send(Request::SetBatchWindowFrame{batch, 9, false});
  send(Request::SetWindowFrame{wid(40571), {0, 0, 200, 200}, 10, false});
  settle(wid(40571));
  auto reported = all<Event::WindowFrameChanged>([](auto& e) { return e.requested.value; });
  ASSERT_EQ(reported.size(), 4u);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    EXPECT_EQ(reported[i].window, batch[i].first) << i;
    EXPECT_EQ(reported[i].frame, batch[i].second) << i;
    EXPECT_EQ(reported[i].txid, 9u) << i;
  }
  // The single write after the batch comes after all of the batch's reports.
  EXPECT_EQ(reported[3].txid, 10u);
}

TEST_F(AppActorTest, AFailingReadBackEndsTheBatchWriteThere) {
  load({window_spec(40571), window_spec(40572), window_spec(40573)});
  launch();
  desk().setAttributeOverride(desk().axWindowElement(40572), "AXFrame", plat::AxErrorValue{-25200});
  desk().clearAxWriteLog();
  send(Request::SetBatchWindowFrame{{{wid(40571), {0, 0, 300, 300}}, {wid(40572), {300, 0, 300, 300}},
                                     {wid(40573), {600, 0, 300, 300}}},
                                    9,
                                    false});
  settle(wid(40571));
  auto reported = all<Event::WindowFrameChanged>([](auto& e) { return e.requested.value; });
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].window, wid(40571));
  EXPECT_EQ(writes(40572).size(), 3u);
  EXPECT_TRUE(writes(40573).empty());
  EXPECT_EQ(log->count("Error handling request: Ax(-25200)"), 1);
}

TEST_F(AppActorTest, SetWindowPosRetriesOnce) {
  load({window_spec(40571)});
  launch();
  // The application answers with a frame one point off, whatever is written.
  desk().setAttributeOverride(desk().axWindowElement(40571), "AXFrame", plat::AxValue(Rect{11, 10, 800, 600}));
  desk().clearAxWriteLog();
  send(Request::SetWindowPos{wid(40571), {10, 10}, 4, false});
  auto changed = take<Event::WindowFrameChanged>();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->frame, (Rect{11, 10, 800, 600}));
  EXPECT_EQ(changed->txid, 4u);
  EXPECT_EQ(writes(40571), (std::vector<std::string>{"AXPosition", "AXPosition"}));
  EXPECT_EQ(log->count("set_position failed, retrying"), 1);
}

TEST_F(AppActorTest, WorkspaceSwitchPositionsNeverResize) {
  load({window_spec(40571)});
  launch();
  desk().clearAxWriteLog();
  send(Request::SetWorkspaceSwitchPositions{{{wid(40571), {-3000, 100}}}, 6, false});
  auto changed = take<Event::WindowFrameChanged>();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->frame, (Rect{-3000, 100, 800, 600}));
  EXPECT_EQ(writes(40571), (std::vector<std::string>{"AXPosition"}));
}

TEST_F(AppActorTest, AnimationFramesCoalesceAndEndWritesTheLastAgain) {
  load({window_spec(40571), window_spec(40572)});
  launch();
  desk().clearAxWriteLog();
  tx_store->with_entry(model::WindowServerId{40571}, [](auto& r) { r = model::TxRecord{31, Rect{}}; });
  send(Request::BeginWindowAnimation{wid(40571)});
  settle(wid(40571));
  // The actor is held in a write of the other window while both frames
  // arrive, so they reach it as one batch however the threads run.
  desk().setAppAxLatency(kPid, std::chrono::hours(1));
  send(Request::SetWindowFrame{wid(40572), {5, 5, 300, 300}, 1, false});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (desk().axCallsWaiting(kPid) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(desk().axCallsWaiting(kPid), 0) << "the actor is held in its write";
  send(Request::AnimationFrame{wid(40571), {0, 0, 500, 500}, true, 30});
  send(Request::AnimationFrame{wid(40571), {20, 20, 520, 520}, true, 31});
  desk().setAppAxLatency(kPid, std::chrono::nanoseconds(0));
  settle(wid(40571));
  EXPECT_EQ(desk().window(40571)->spec.frame, (Rect{20, 20, 520, 520}));
  EXPECT_EQ(writes(40571).size(), 3u) << "one whole-frame write for two frames";
  send(Request::EndWindowAnimation{wid(40571)});
  auto end = take<Event::WindowFrameChanged>([&](auto& e) { return e.requested.value && e.window == wid(40571); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->txid, 31u);  // the record's pending target
  EXPECT_EQ(writes(40571).size(), 6u);
}

TEST_F(AppActorTest, TerminateDropsTheRestOfTheBatch) {
  load({window_spec(40571)});
  send(Request::AnimationFrame{wid(40571), {0, 0, 500, 500}, true, 1});
  send(Request::Terminate{});
  send(Request::SetWindowFrame{wid(40571), {0, 0, 300, 300}, 2, false});
  start();
  EXPECT_TRUE(exited());
  EXPECT_TRUE(writes(40571).empty());
}

TEST_F(AppActorTest, CannotCompleteEndsTheActorOnlyWhenTheApplicationIsGone) {
  load({window_spec(40571)});
  launch();
  desk().setAppAxError(kPid, -25204);
  send(Request::RefreshWindowInventory{{1, 1}});
  auto failed = take<Event::WindowsDiscovered>();
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->successful);
  desk().setAppAxError(kPid, 0);
  settle(wid(40571));
  EXPECT_EQ(log->count("Error handling request: Ax(-25204)"), 1);
  desk().terminateAppSilently(kPid);
  send(Request::RefreshWindowInventory{{2, 1}});
  EXPECT_TRUE(exited());
  EXPECT_EQ(log->count("Application terminated without notification"), 1);
}

TEST_F(AppActorTest, AHundredInteractivePushesMakeOneRequest) {
  load({window_spec(40571), window_spec(40572)});
  for (int i = 0; i < 100; ++i) {
    const auto n = double(i);
    handle.push_interactive_frame(wid(i % 2 ? 40572 : 40571), {n, n, 400, 300}, true, uint32_t(i));
  }
  launch();
  settle(wid(40571));
  EXPECT_EQ(log->count("Got request"), 1 + 2);  // the pending frames, then the two settles
  EXPECT_EQ(writes(40571).size(), 3u);
  EXPECT_EQ(writes(40572).size(), 3u);
  EXPECT_EQ(desk().window(40571)->spec.frame, (Rect{98, 98, 400, 300}));
  EXPECT_EQ(desk().window(40572)->spec.frame, (Rect{99, 99, 400, 300}));
}

// A drag's last frame waits for the end of the batch; a direct write sent
// after it (the drop's layout, say) is the newer one and what the window keeps.
constexpr WindowId kLateWritten{812, 40571};  // the desktop application's window

struct LateWrite {
  const char* name;
  bool pending_size;  // the waiting frame sets the size too
  Request write;
  Rect kept;
};

void PrintTo(const LateWrite& c, std::ostream* os) { *os << c.name; }

class AppActorLateWrite : public AppActorTest, public ::testing::WithParamInterface<LateWrite> {};

TEST_P(AppActorLateWrite, AWriteAfterAWaitingInteractiveFrameIsTheOneKept) {
  const LateWrite& c = GetParam();
  load({window_spec(40571)});
  handle.push_interactive_frame(wid(40571), {1700, -5, 400, 300}, c.pending_size, 7);
  send(c.write);
  launch();
  settle(wid(40571));
  EXPECT_EQ(desk().window(40571)->spec.frame, c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, AppActorLateWrite,
    ::testing::Values(
        LateWrite{"WholeFrameOverAnOrigin", false, Request::SetWindowFrame{kLateWritten, {0, 0, 500, 500}, 8, false},
                  {0, 0, 500, 500}},
        LateWrite{"WholeFrameOverAFrame", true, Request::SetWindowFrame{kLateWritten, {0, 0, 500, 500}, 8, false},
                  {0, 0, 500, 500}},
        // An origin alone lands on the waiting frame's size.
        LateWrite{"OriginOverAFrame", true, Request::SetWindowPos{kLateWritten, {20, 30}, 8}, {20, 30, 400, 300}}),
    [](const ::testing::TestParamInfo<LateWrite>& i) { return std::string(i.param.name); });

// ---- inventory, activation, closing -----------------------------------------------

TEST_F(AppActorTest, InventoryFailureReportsAnUnsuccessfulRefresh) {
  load({window_spec(40571)});
  launch();
  desk().setAttributeOverride(desk().axCreateApplication(kPid), "AXWindows", plat::AxErrorValue{-25200});
  send(Request::RefreshWindowInventory{{7, 3}});
  auto found = take<Event::WindowsDiscovered>();
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->successful);
  EXPECT_EQ(found->token.request_id, 7u);
  EXPECT_TRUE(found->new_windows.empty());
  EXPECT_TRUE(found->known_visible.empty());
}

TEST_F(AppActorTest, InventoryRebindsARenewedElement) {
  load({window_spec(40571)});
  launch();
  auto old_element = desk().axWindowElement(40571);
  auto fresh = desk().renewWindowElement(40571);
  send(Request::RefreshWindowInventory{{1, 1}});
  auto found = take<Event::WindowsDiscovered>();
  ASSERT_TRUE(found);
  ASSERT_EQ(found->new_windows.size(), 1u);
  EXPECT_EQ(found->new_windows[0].first, wid(40571));
  EXPECT_EQ(found->known_visible, (std::vector<WindowId>{wid(40571)}));
  EXPECT_EQ(log->count("Rebound window to refreshed AX element"), 1);
  EXPECT_EQ(desk().axRegistrationCount(fresh, "AXUIElementDestroyed"), 1);
  EXPECT_EQ(desk().axRegistrationCount(old_element, "AXUIElementDestroyed"), 0);
  // The old element's notifications are for a superseded element now.
  desk().postAxNotification(desk().axCreateApplication(kPid), "AXTitleChanged", old_element);
  settle(wid(40571));
  EXPECT_EQ(log->count("Ignoring title change for superseded AX element"), 1);
  EXPECT_TRUE(all<Event::WindowTitleChanged>().empty());
}

TEST_F(AppActorTest, InventoryListsAWindowOnceAndHiddenOnesAsTheySay) {
  auto minimised = window_spec(40572);
  minimised.minimized = true;
  minimised.orderedIn = false;
  auto ordered_out = window_spec(40573);
  ordered_out.orderedIn = false;
  load({window_spec(40571), minimised, ordered_out});
  launch();
  auto app = desk().axCreateApplication(kPid);
  auto e1 = desk().axWindowElement(40571);
  desk().setAttributeOverride(app, "AXWindows",
                              plat::AxValue(plat::AxArray{plat::AxValue(e1), plat::AxValue(e1),
                                                          plat::AxValue(desk().axWindowElement(40572)),
                                                          plat::AxValue(desk().axWindowElement(40573))}));
  send(Request::RefreshWindowInventory{{1, 1}});
  auto found = take<Event::WindowsDiscovered>();
  ASSERT_TRUE(found);
  std::vector<WindowId> listed;
  for (auto& [id, info] : found->new_windows) listed.push_back(id);
  EXPECT_EQ(listed, (std::vector<WindowId>{wid(40571), wid(40572)}));
  EXPECT_EQ(found->known_visible, (std::vector<WindowId>{wid(40571)}));
}

// While the application is hidden its windows are described as minimised,
// those it opens meanwhile too, though their own flag reads false; shown
// again, they are visible.
TEST_F(AppActorTest, AHiddenApplicationsWindowsAreDescribedMinimisedUntilItIsShown) {
  load({window_spec(40571)});
  launch();
  desk().setAppHidden(kPid, true);
  settle(wid(40571));
  desk().openWindow(window_spec(40572));
  auto created = take<Event::WindowCreated>();
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->info.is_minimized) << "opened while hidden";

  // Each window of an inventory, minimised or not, and how many count as visible.
  auto inventory = [&](std::uint64_t request) {
    send(Request::RefreshWindowInventory{{request, 1}});
    std::vector<std::pair<std::uint32_t, bool>> out;
    auto found = take<Event::WindowsDiscovered>();
    if (!found) return std::pair(out, std::size_t{99});
    for (auto& [id, info] : found->new_windows) out.emplace_back(id.idx, info.is_minimized);
    std::sort(out.begin(), out.end());
    return std::pair(out, found->known_visible.size());
  };
  using Listed = std::vector<std::pair<std::uint32_t, bool>>;
  EXPECT_EQ(inventory(1), std::pair(Listed{{40571, true}, {40572, true}}, std::size_t{0})) << "hidden";
  desk().setAppHidden(kPid, false);
  settle(wid(40571));
  EXPECT_EQ(inventory(2), std::pair(Listed{{40571, false}, {40572, false}}, std::size_t{2})) << "shown";
}

// An application already hidden when the actor starts is taken as hidden:
// its windows, and those it opens meanwhile, are minimised until it is
// shown, and then all come back.
TEST_F(AppActorTest, AnApplicationHiddenBeforeTheActorStartsIsTakenAsHidden) {
  auto app = app_spec();
  app.hidden = true;
  load({window_spec(40571)}, app);
  auto launched = launch();
  ASSERT_TRUE(launched);
  ASSERT_EQ(launched->visible_windows.size(), 1u);
  EXPECT_EQ(launched->visible_windows[0].first, wid(40571));
  EXPECT_TRUE(launched->visible_windows[0].second.is_minimized);
  desk().openWindow(window_spec(40572));
  auto created = take<Event::WindowCreated>();
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->info.is_minimized) << "opened while hidden";
  desk().setAppHidden(kPid, false);
  settle(wid(40571));
  std::vector<WindowId> shown;
  for (const auto& e : all<Event::WindowDeminiaturized>()) shown.push_back(e.window);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<WindowId>{wid(40571), wid(40572)}));
}

TEST_F(AppActorTest, CloseWindowMakesItKeyAndSendsCommandW) {
  load({window_spec(40571), window_spec(40572)});
  launch();
  send(Request::CloseWindow{model::WindowServerId{40572}});
  auto gone = take<Event::WindowInvalidated>();
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->window, wid(40572));
  EXPECT_TRUE(desk().window(40571));
  // A target that cannot be made key gets no Command-W.
  desk().failNext("_SLPSSetFrontProcessWithOptions", 1000);
  send(Request::CloseWindow{model::WindowServerId{40571}});
  settle(wid(40571));
  EXPECT_TRUE(desk().window(40571));
  EXPECT_EQ(log->count("Failed to focus close target"), 1);
}

// ---- raising and activation --------------------------------------------------------

class AppRaiseTest : public AppActorTest {
 protected:
  static constexpr int kOther = 900;
  // Two applications; `front` is frontmost.
  // The other application's window lies over the given ones unless `other` puts it elsewhere.
  void load_two(std::vector<plat::WindowSpec> windows, int front, plat::Rect other = {100, 100, 800, 600}) {
    plat::Scenario sc;
    sc.apps = {app_spec(), app_spec(kOther, "com.example.other")};
    sc.windows = std::move(windows);
    sc.windows.push_back(window_spec(50001, kOther, other));
    sc.frontPid = front;
    load_scenario(sc);
  }
  void raise(std::vector<WindowId> windows, uint64_t seq, Quiet quiet = Quiet::No,
             CancellationToken token = CancellationToken()) {
    send(Request::Raise{std::move(windows), token, seq, quiet});
  }
  // The front application's one window, its main window, raised alone while
  // the other application's window lies at `other`: the windows raised.
  std::vector<std::string> raise_the_main_window(plat::Rect other) {
    load_two({window_spec(40571)}, kPid, other);
    auto launched = launch();
    EXPECT_TRUE(launched && launched->main_window == wid(40571));
    desk().clearAxWriteLog();
    raise({wid(40571)}, 1);
    auto done = take<Event::RaiseCompleted>();
    EXPECT_TRUE(done && done->window_id == wid(40571) && done->sequence_id == 1u);
    return actions();
  }
  std::vector<std::string> actions() {
    std::vector<std::string> out;
    for (auto& w : desk().axWriteLog())
      if (w.name == "AXRaise") out.push_back(std::to_string(w.windowId));
    return out;
  }
};

TEST_F(AppRaiseTest, AnAlreadyFocusedWindowIsOnlyReported) {
  EXPECT_TRUE(raise_the_main_window({1000, 100, 300, 300}).empty());
}

// Another application's window raised over the key window without taking
// the focus: the key window's raise brings it back in front.
TEST_F(AppRaiseTest, AFocusedWindowCoveredByAnotherApplicationsIsRaised) {
  EXPECT_EQ(raise_the_main_window({100, 100, 800, 600}), std::vector<std::string>{"40571"});
  EXPECT_EQ(sys::window_server::get_window_at_point({500, 400}), sys::window_server::WindowServerId{40571})
      << "still covered";
}

TEST_F(AppRaiseTest, AFrontmostApplicationRaisesEveryWindowWithoutWaiting) {
  load_two({window_spec(40571), window_spec(40572)}, kPid);
  launch();
  desk().clearAxWriteLog();
  raise({wid(40572), wid(40571)}, 2);
  ASSERT_TRUE(take<Event::RaiseCompleted>([](auto& e) { return e.window_id.idx == 40572; }));
  ASSERT_TRUE(take<Event::RaiseCompleted>([](auto& e) { return e.window_id.idx == 40571; }));
  EXPECT_EQ(actions(), (std::vector<std::string>{"40572", "40571"}));
  EXPECT_EQ(log->count("Awaiting activation"), 0);
}

TEST_F(AppRaiseTest, ABackgroundApplicationWaitsForItsActivation) {
  load_two({window_spec(40571), window_spec(40572)}, kOther);
  desk().setDeferredActivation(kPid, true);
  auto launched = launch();
  ASSERT_TRUE(launched);
  // The window that is not the main one yet.
  const uint32_t target = launched->main_window == wid(40572) ? 40571 : 40572;
  const std::string target_text = std::to_string(target);
  desk().clearAxWriteLog();
  raise({wid(target)}, 3, Quiet::Yes);
  for (int i = 0; i < 200 && !desk().activationPending(kPid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(desk().activationPending(kPid));
  EXPECT_TRUE(velmora::testing::settle(clock));
  EXPECT_FALSE(sent<Event::RaiseCompleted>());
  EXPECT_EQ(actions(), (std::vector<std::string>{target_text}));  // raised once before the wait
  desk().completeActivation(kPid, true);
  auto done = take<Event::RaiseCompleted>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->window_id, wid(target));
  EXPECT_EQ(actions(), (std::vector<std::string>{target_text}));  // not raised a second time
  // The raise before the wait already made it the main window.
  auto main = take<Event::ApplicationMainWindowChanged>();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->window, wid(target));

  // The activation the actor caused carries its quiet value for a second...
  advance(std::chrono::milliseconds(300));
  send(Request::ApplicationGloballyActivated{kPid});
  auto first = take<Event::ApplicationActivated>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->quiet, Quiet::Yes);
  // ...once.
  send(Request::ApplicationGloballyActivated{kPid});
  auto again = take<Event::ApplicationActivated>();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->quiet, Quiet::No);
  // Another pid changes nothing.
  send(Request::ApplicationGloballyActivated{kOther});
  settle(wid(40571));
  EXPECT_TRUE(all<Event::ApplicationActivated>().empty());
}

TEST_F(AppRaiseTest, AnActivationOlderThanASecondIsTheUsers) {
  load_two({window_spec(40571)}, kOther);
  desk().setDeferredActivation(kPid, true);
  launch();
  raise({wid(40571)}, 3, Quiet::Yes);
  for (int i = 0; i < 200 && !desk().activationPending(kPid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  desk().completeActivation(kPid, true);
  ASSERT_TRUE(take<Event::RaiseCompleted>());
  advance(std::chrono::milliseconds(1500));
  send(Request::ApplicationGloballyActivated{kPid});
  auto activated = take<Event::ApplicationActivated>();
  ASSERT_TRUE(activated);
  EXPECT_EQ(activated->quiet, Quiet::No);
}

TEST_F(AppRaiseTest, PollingFrontmostEndsTheWaitWithoutTheNotification) {
  load_two({window_spec(40571)}, kOther);
  desk().setDeferredActivation(kPid, true);
  launch();
  raise({wid(40571)}, 4);
  for (int i = 0; i < 200 && !desk().activationPending(kPid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  desk().completeActivation(kPid, false);
  EXPECT_TRUE(velmora::testing::settle(clock));
  EXPECT_FALSE(sent<Event::RaiseCompleted>());
  advance(std::chrono::milliseconds(10));
  ASSERT_TRUE(take<Event::RaiseCompleted>());
  EXPECT_EQ(log->count("Activation observed via frontmost polling"), 1);
}

TEST_F(AppRaiseTest, ADialogOfABackgroundApplicationIsNotWaitedFor) {
  auto dialog = window_spec(40571);
  dialog.subrole = "AXDialog";
  load_two({dialog}, kOther);
  desk().setDeferredActivation(kPid, true);
  launch();
  desk().clearAxWriteLog();
  raise({wid(40571)}, 5);
  ASSERT_TRUE(take<Event::RaiseCompleted>());
  EXPECT_EQ(actions(), (std::vector<std::string>{"40571"}));
  EXPECT_EQ(log->count("Awaiting activation"), 0);
}

TEST_F(AppRaiseTest, CancellingTheWaitReportsNothing) {
  load_two({window_spec(40571)}, kOther);
  desk().setDeferredActivation(kPid, true);
  launch();
  CancellationToken token;
  raise({wid(40571)}, 6, Quiet::No, token);
  for (int i = 0; i < 200 && log->count("Awaiting activation") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  token.cancel();
  settle(wid(40571));
  for (int i = 0; i < 200 && log->count("Raise request failed: RaiseCancelled") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(log->count("Raise cancelled while awaiting activation event"), 1);
  EXPECT_EQ(log->count("Raise request failed: RaiseCancelled"), 1);
  EXPECT_TRUE(all<Event::RaiseCompleted>().empty());
  EXPECT_TRUE(all<Event::RaiseTargetsMissing>().empty());
}

TEST_F(AppRaiseTest, AVanishedWindowReportsTheWholeRequestMissing) {
  load_two({window_spec(40571), window_spec(40573)}, kPid);
  launch();
  raise({wid(40571), wid(40572), wid(40573)}, 7);
  auto missing = take<Event::RaiseTargetsMissing>();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->windows, (std::vector<WindowId>{wid(40571), wid(40572), wid(40573)}));
  EXPECT_EQ(missing->sequence_id, 7u);
  auto done = all<Event::RaiseCompleted>();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].window_id, wid(40571));
}

TEST_F(AppRaiseTest, TeardownDuringTheWaitReleasesTheRaiseLock) {
  load_two({window_spec(40571)}, kOther);
  desk().setDeferredActivation(kPid, true);
  launch();
  raise({wid(40571)}, 8);
  for (int i = 0; i < 200 && log->count("Awaiting activation") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop();
  // Another application can raise now.
  desk().setDeferredActivation(kPid, false);
  auto [h, rx] = AppThreadHandle::channel();
  handle = h;
  requests_rx = std::move(rx);
  start(kOther);
  ASSERT_TRUE(take<Event::ApplicationLaunched>());
  raise({wid(50001, kOther)}, 9);
  EXPECT_TRUE(take<Event::RaiseCompleted>());
}

// Two applications raising at once, each call slowed down: one raise at a time.
TEST_F(AppRaiseTest, RaisesOfTwoApplicationsNeverInterleave) {
  std::vector<plat::WindowSpec> windows;
  for (uint32_t id : {40571u, 40572u, 40573u}) {
    auto w = window_spec(id);
    w.subrole = "AXDialog";  // no activation wait
    windows.push_back(w);
  }
  for (uint32_t id : {50002u, 50003u, 50004u}) {
    auto w = window_spec(id, kOther);
    w.subrole = "AXDialog";
    windows.push_back(w);
  }
  load_two(windows, 0);
  launch();
  auto [other_handle, other_rx] = AppThreadHandle::channel();
  actor::app::AppThreadOptions options;
  options.clock = &clock;
  actor::app::spawn_app_thread(kOther, {}, events_tx, tx_store, wm_tx, other_handle, std::move(other_rx), options);
  ASSERT_TRUE(take<Event::ApplicationLaunched>());
  desk().setAppAxLatency(kPid, std::chrono::milliseconds(3));
  desk().setAppAxLatency(kOther, std::chrono::milliseconds(3));
  desk().clearAxWriteLog();
  for (int round = 0; round < 3; ++round) {
    raise({wid(40571), wid(40572), wid(40573)}, 10 + round);
    other_handle.send(Request::Raise{{wid(50002, kOther), wid(50003, kOther), wid(50004, kOther)},
                                     CancellationToken(), uint64_t(20 + round), Quiet::No});
  }
  int completed = 0;
  while (completed < 18 && take<Event::RaiseCompleted>()) ++completed;
  ASSERT_EQ(completed, 18);
  std::vector<int> pids;
  for (auto& w : desk().axWriteLog())
    if (w.name == "AXRaise") pids.push_back(w.pid);
  ASSERT_EQ(pids.size(), 18u);
  for (size_t i = 0; i < pids.size(); i += 3)
    EXPECT_TRUE(pids[i] == pids[i + 1] && pids[i] == pids[i + 2]) << "interleaved at " << i;
  desk().setAppAxLatency(kPid, std::chrono::nanoseconds(0));
  desk().setAppAxLatency(kOther, std::chrono::nanoseconds(0));
  // The second application's thread ends with the test.
  other_handle.send(Request::Terminate{});
  EXPECT_TRUE(thread_exited(other_handle)) << "the second application's thread did not end";
}

}  // namespace
}  // namespace app_actor_requests_test
}  // namespace quarn_wm::testing
