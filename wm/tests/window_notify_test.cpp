// The window-notification actor with a synthetic window server: the test
// hands out the notification channels, answers the focus query and counts
// the resolver's pauses, so nothing depends on timing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "actor/window_notify/window_notify.hpp"
#include "sim_fixture.hpp"

namespace quarn_wm::actor::window_notify {
namespace window_notify_test {
namespace {

using N = CGSEventType::Named;
using reactor::Event;

struct Inboxes {
  std::pair<velmora::Sender<Event>, velmora::Receiver<Event>> reactor = velmora::channel<Event>();
  std::pair<velmora::Sender<spaces::Event>, velmora::Receiver<spaces::Event>> spaces =
      velmora::channel<spaces::Event>();
  std::pair<velmora::Sender<ResolverWake>, velmora::Receiver<ResolverWake>> resolver =
      velmora::channel<ResolverWake>();
  std::vector<Event> reactor_events() {
    std::vector<Event> out;
    while (auto env = reactor.second.try_recv()) out.push_back(std::move(env->message));
    return out;
  }
  std::vector<size_t> spaces_events() {
    std::vector<size_t> out;
    while (auto env = spaces.second.try_recv()) out.push_back(env->message.value.index());
    return out;
  }
  int wakes() {
    int n = 0;
    while (resolver.second.try_recv()) ++n;
    return n;
  }
};

template <class T>
size_t spaces_index() {
  return spaces::Event(T{}).value.index();
}

EventData data(std::optional<uint32_t> window, std::optional<uint64_t> space) {
  EventData e;
  e.window_id = window;
  e.space_id = space;
  return e;
}

Platform quiet_platform() {
  Platform p;
  p.register_type = [](CGSEventType) { return std::pair{0, std::optional<velmora::Receiver<EventData>>{}}; };
  p.pause = [] {};
  p.query_focus = [] { return FocusAnswer{}; };
  p.window_info = [](uint32_t) { return std::optional<sys::window_server::WindowServerInfo>{}; };
  p.mouse_state = [] { return reactor::MouseState::Up; };
  p.request_notifications = [](const std::vector<uint32_t>&) {};
  return p;
}

struct ForwardCase {
  const char* name;
  N type;
  EventData event;
  std::vector<std::string> reactor;  // event names
  std::vector<size_t> spaces;        // variant indices
  int wakes;
};

class ForwardTable : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(ForwardTable, Forwards) {
  const auto& c = GetParam();
  Inboxes in;
  forward_notification(c.type, c.event, in.reactor.first, in.spaces.first, std::nullopt, in.resolver.first,
                       quiet_platform());
  std::vector<std::string> names;
  for (auto& e : in.reactor_events()) names.emplace_back(reactor::event_name(e));
  EXPECT_EQ(names, c.reactor);
  EXPECT_EQ(in.spaces_events(), c.spaces);
  EXPECT_EQ(in.wakes(), c.wakes);
}

INSTANTIATE_TEST_SUITE_P(
    Events, ForwardTable,
    ::testing::Values(
        ForwardCase{"Closed", N::WindowClosed, data(40, {}), {"WindowClosed"}, {}, 0},
        ForwardCase{"ClosedWithoutWindow", N::WindowClosed, data({}, {}), {}, {}, 0},
        ForwardCase{"Hidden", N::WindowHidden, data(40, {}), {"WindowServerHidden"}, {}, 1},
        ForwardCase{"HiddenWithoutWindowStillWakes", N::WindowHidden, data({}, {}), {}, {}, 1},
        ForwardCase{"Reordered", N::WindowReordered, data(40, {}), {}, {}, 1},
        ForwardCase{"Unhidden", N::WindowUnhidden, data(40, {}), {}, {}, 1},
        ForwardCase{"SpaceFront", N::WindowManagerSpaceFrontConnectionChanged, data({}, {}), {}, {}, 1},
        ForwardCase{"GlobalFront", N::WindowManagerGlobalFrontConnectionChanged, data({}, {}), {}, {}, 1},
        ForwardCase{"SpaceWindowCreated", N::SpaceWindowCreated, data(40, 7), {},
                    {spaces_index<spaces::Event::SpaceWindowAdded>()}, 1},
        ForwardCase{"SpaceWindowCreatedWithoutSpace", N::SpaceWindowCreated, data(40, {}), {}, {}, 1},
        ForwardCase{"SpaceWindowDestroyed", N::SpaceWindowDestroyed, data(40, 7), {},
                    {spaces_index<spaces::Event::SpaceWindowRemoved>()}, 1},
        ForwardCase{"SpaceCreated", N::SpaceCreated, data({}, 7), {}, {spaces_index<spaces::Event::SpaceAdded>()}, 0},
        ForwardCase{"SpaceDestroyed", N::SpaceDestroyed, data({}, 7), {},
                    {spaces_index<spaces::Event::SpaceRemoved>()}, 0},
        ForwardCase{"SpaceDestroyedWithoutSpace", N::SpaceDestroyed, data({}, {}), {}, {}, 0},
        ForwardCase{"CurrentChanged", N::SpaceCurrentChanged, data({}, {}), {},
                    {spaces_index<spaces::Event::ActiveSpaceDidChange>()}, 0},
        ForwardCase{"Capabilities", N::SpaceWindowManagementCapabilitiesChanged, data({}, {}), {},
                    {spaces_index<spaces::Event::ManagedSpacesChanged>()}, 0},
        ForwardCase{"Membership", N::ManagedSpaceMembershipUpdated, data({}, {}), {},
                    {spaces_index<spaces::Event::ManagedSpacesChanged>()}, 0},
        ForwardCase{"WorkspaceDidChangeOnlyLogs", N::WorkspaceDidChange, data(40, 7), {}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowNotifyForward, MovedWindowCarriesTheStoresTransactionAndTheMouseState) {
  Inboxes in;
  model::WindowTxStore store;
  store.with_entry({40}, [](std::optional<model::TxRecord>& r) { r = model::TxRecord{17, std::nullopt}; });
  Platform p = quiet_platform();
  p.window_info = [](uint32_t id) -> std::optional<sys::window_server::WindowServerInfo> {
    if (id != 40) return std::nullopt;
    sys::window_server::WindowServerInfo info;
    info.id = {40};
    info.pid = 812;
    info.frame = {10, 20, 300, 200};
    return info;
  };
  p.mouse_state = [] { return reactor::MouseState::Down; };
  forward_notification(N::WindowMoved, data(40, {}), in.reactor.first, in.spaces.first, store, in.resolver.first, p);
  forward_notification(N::WindowResized, data(41, {}), in.reactor.first, in.spaces.first, store, in.resolver.first,
                       p);  // no longer listed: nothing
  auto got = in.reactor_events();
  ASSERT_EQ(got.size(), 1u);
  auto* fc = got[0].get<Event::WindowFrameChanged>();
  ASSERT_TRUE(fc);
  EXPECT_EQ(fc->window, (model::WindowId{812, 40}));
  EXPECT_EQ(fc->frame, (velmora::platform::Rect{10, 20, 300, 200}));
  EXPECT_EQ(fc->txid, std::optional<model::TransactionId>(17));
  EXPECT_FALSE(fc->requested.value);
  EXPECT_EQ(fc->mouse_state, reactor::MouseState::Down);

  // Without a store there is no transaction.
  forward_notification(N::WindowResized, data(40, {}), in.reactor.first, in.spaces.first, std::nullopt,
                       in.resolver.first, p);
  got = in.reactor_events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].get<Event::WindowFrameChanged>()->txid, std::nullopt);
}

TEST(FocusResolver, CoalescesABurstIntoOneQuery) {
  testing::CapturingSink* sink_raw = nullptr;
  auto sink = std::make_shared<testing::CapturingSink>();
  sink_raw = sink.get();
  velmora::log::add_sink(sink);
  velmora::log::set_filter(velmora::log::Filter::parse("trace"));

  auto [tx, rx] = velmora::channel<ResolverWake>();
  auto [etx, erx] = velmora::channel<Event>();
  std::atomic<int> queries{0};
  Platform p = quiet_platform();
  p.query_focus = [&] {
    ++queries;
    return FocusAnswer{7, 40, 812};
  };
  for (int i = 0; i < 5; ++i) tx.send_and_forget(ResolverWake{});
  std::thread resolver([rx = std::move(rx), etx, platform = std::make_shared<const Platform>(p)]() mutable {
    run_focus_resolver(std::move(rx), std::move(etx), std::move(platform));
  });
  { auto drop = std::move(tx); }
  resolver.join();

  EXPECT_EQ(queries.load(), 1);
  std::vector<Event> got;
  while (auto env = erx.try_recv()) got.push_back(std::move(env->message));
  ASSERT_EQ(got.size(), 1u);
  auto* fc = got[0].get<Event::WindowServerFocusChanged>();
  ASSERT_TRUE(fc);
  EXPECT_EQ(fc->window, (model::WindowId{812, 40}));
  EXPECT_EQ(fc->space, sys::screen::SpaceId{7});
  std::string wake_count;
  {
    std::lock_guard lock(sink_raw->m);
    for (auto& r : sink_raw->records)
      if (r.message == "resolved coalesced WindowServer focus")
        for (auto& [k, v] : r.fields)
          if (k == "wake_count") wake_count = v;
  }
  EXPECT_EQ(wake_count, "5");
  velmora::log::remove_sink(sink);
  velmora::log::set_filter(velmora::log::Filter());
}

TEST(FocusResolver, AWakeDuringTheQueryRepeatsItAndNoKeyWindowSendsNothing) {
  auto [tx, rx] = velmora::channel<ResolverWake>();
  auto [etx, erx] = velmora::channel<Event>();
  std::atomic<int> queries{0};
  auto waker = std::make_shared<std::optional<velmora::Sender<ResolverWake>>>(tx);
  Platform p = quiet_platform();
  p.query_focus = [&queries, waker] {
    if (++queries == 1)
      (*waker)->send_and_forget(ResolverWake{});  // arrives while asking
    else
      waker->reset();
    return FocusAnswer{7, 0, 0};
  };
  tx.send_and_forget(ResolverWake{});
  { auto drop = std::move(tx); }
  std::thread resolver([rx = std::move(rx), etx, platform = std::make_shared<const Platform>(std::move(p))]() mutable {
    run_focus_resolver(std::move(rx), std::move(etx), std::move(platform));
  });
  resolver.join();
  EXPECT_EQ(queries.load(), 2);
  EXPECT_FALSE(erx.try_recv()) << "no key window: nothing reported";
}

class WindowNotifyActorTest : public testing::SimDesktopTest {
 protected:
  Platform platform() {
    Platform p = quiet_platform();
    p.register_type = [this](CGSEventType type) -> std::pair<int32_t, std::optional<velmora::Receiver<EventData>>> {
      registered.push_back(type);
      if (failures > 0) {
        --failures;
        return {-1, std::nullopt};
      }
      auto [tx, rx] = velmora::channel<EventData>();
      feeds.emplace(type, std::move(tx));
      return {0, std::move(rx)};
    };
    p.window_info = [](uint32_t id) {
      sys::window_server::WindowServerInfo info;
      info.id = {id};
      info.pid = 812;
      info.frame = {1, 2, 3, 4};
      return std::optional(info);
    };
    p.request_notifications = [this](const std::vector<uint32_t>& ids) { requested.push_back(ids); };
    return p;
  }
  std::vector<CGSEventType> registered;
  std::map<CGSEventType, velmora::Sender<EventData>> feeds;
  std::vector<std::vector<uint32_t>> requested;
  int failures = 0;
};

TEST_F(WindowNotifyActorTest, SubscriptionsAreMadeOnceAndFailuresCanBeRetried) {
  Inboxes in;
  auto [rtx, rrx] = velmora::channel<Request>();
  WindowNotify actor(in.reactor.first, in.spaces.first, std::move(rrx), {N::WindowClosed, N::WindowHidden},
                     std::nullopt, platform());
  failures = 1;  // the first initial type fails
  rtx.send_and_forget(Subscribe{N::WindowMoved});
  rtx.send_and_forget(Subscribe{N::WindowMoved});
  rtx.send_and_forget(Subscribe{N::WindowClosed});  // failed at start: tried again
  rtx.send_and_forget(RequestWindowNotifications{{40, 41}});
  rtx.send_and_forget(RequestWindowNotifications{{}});
  rtx.send_and_forget(Stop{});
  actor.run_blocking();

  EXPECT_EQ(registered, (std::vector<CGSEventType>{N::WindowClosed, N::WindowHidden, N::WindowMoved, N::WindowClosed}));
  EXPECT_EQ(actor.subscribed(), (std::set<CGSEventType>{N::WindowClosed, N::WindowHidden, N::WindowMoved}));
  EXPECT_EQ(sink->count("already subscribed to event WindowMoved"), 1);
  EXPECT_EQ(sink->count("initial subscribe for WindowClosed failed (res=-1)"), 1);
  EXPECT_EQ(sink->count("WindowNotify actor exiting"), 1);
  EXPECT_EQ(requested, (std::vector<std::vector<uint32_t>>{{40, 41}, {}}));

  // Frame changes flow only now that the move type is subscribed.
  feeds.at(N::WindowMoved).send_and_forget(data(40, {}));
  auto env = in.reactor.second.recv();
  ASSERT_TRUE(env);
  EXPECT_TRUE(env->message.is<Event::WindowFrameChanged>());
}

TEST(WindowNotifyDefaults, InitialTypesInOrderWithoutMoves) {
  std::vector<uint32_t> codes;
  for (auto& t : initial_event_types()) codes.push_back(t.code());
  EXPECT_EQ(codes, (std::vector<uint32_t>{1401, 1342, 1340, 1326, 1325, 804, 808, 815, 816, 1334, 1335, 1327, 1328}));
}

}  // namespace
}  // namespace window_notify_test
}  // namespace quarn_wm::actor::window_notify
