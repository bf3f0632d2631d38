// The spaces actor over a synthetic system: screens, space types, window
// lists and the window server's quiet flag are set by the test, delayed
// self-sends wait in a queue that the test moves forward in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "actor/reactor/event.hpp"
#include "actor/spaces/spaces.hpp"
#include "actor/wm_event.hpp"

namespace quarn_wm::actor::spaces {
namespace spaces_actor_test {
namespace {

using velmora::platform::Rect;
using std::chrono::milliseconds;

struct FakeSystem : SpacesSystem {
  struct Job {
    int64_t due_ms;
    uint64_t seq;
    std::function<void()> job;
  };
  std::optional<std::vector<ScreenInfo>> screens;
  double height = 900;
  std::map<uint64_t, int> types;  // default: user
  std::optional<std::string> menu_uuid;
  std::optional<SpaceId> active;
  std::map<uint64_t, std::vector<uint32_t>> windows;
  std::map<uint32_t, std::vector<uint64_t>> spaces_of_window;
  bool quiet = true;
  int64_t now_ms = 0;
  uint64_t seq = 0;
  std::vector<Job> jobs;
  int snapshots = 0;
  uint64_t generation = 0;
  bool frozen = false;

  std::optional<std::pair<std::vector<ScreenInfo>, CoordinateConverter>> refresh_snapshot() override {
    ++snapshots;
    if (!screens) return std::nullopt;
    return std::pair{*screens, CoordinateConverter{height}};
  }
  void bump_generation(uint64_t by) override { generation += by; }
  void set_frozen(bool f) override { frozen = f; }
  int space_type(SpaceId s) override {
    auto it = types.find(s.value);
    return it == types.end() ? kUserSpace : it->second;
  }
  std::optional<std::string> active_menu_bar_display_uuid() override { return menu_uuid; }
  std::optional<SpaceId> active_space_number() override { return active; }
  std::map<std::string, std::vector<SpaceId>> managed_display_space_ids() override { return {}; }
  std::vector<WindowServerId> windows_on_space(SpaceId s) override {
    std::vector<WindowServerId> out;
    for (uint32_t w : windows[s.value]) out.push_back({w});
    return out;
  }
  std::vector<uint64_t> window_spaces(WindowServerId w) override { return spaces_of_window[w.value]; }
  std::optional<uint64_t> window_space(WindowServerId w) override {
    auto& all = spaces_of_window[w.value];
    if (all.empty()) return std::nullopt;
    return all.front();
  }
  bool windowserver_quiet_for_us(uint64_t) override { return quiet; }
  void dispatch_after(velmora::Nanos delay, std::function<void()> job) override {
    jobs.push_back({now_ms + std::chrono::duration_cast<milliseconds>(delay).count(), seq++, std::move(job)});
  }
};

ScreenInfo screen(ScreenId id, std::string uuid, std::optional<uint64_t> space, Rect frame = {0, 0, 1440, 875}) {
  ScreenInfo s;
  s.id = id;
  s.display_uuid = std::move(uuid);
  s.frame = frame;
  if (space) s.space = SpaceId{*space};
  return s;
}

class SpacesActorTest : public ::testing::Test {
 protected:
  SpacesActorTest() {
    auto [rtx, rrx] = velmora::channel<reactor::Event>();
    auto [wtx, wrx] = velmora::channel<wm_controller::WmEvent>();
    auto [stx, srx] = velmora::channel<Event>();
    reactor_rx.emplace(std::move(rrx));
    wm_rx.emplace(std::move(wrx));
    self_rx.emplace(std::move(srx));
    auto fake = std::make_unique<FakeSystem>();
    sys = fake.get();
    actor = std::make_unique<SpacesActor>(rtx, wtx, stx, std::move(fake));
    churn_active().store(false);
  }

  void send(Event e) {
    actor->handle_event(std::move(e));
    drain_self();
  }
  void drain_self() {
    while (auto env = self_rx->try_recv()) actor->handle_event(std::move(env->message));
  }
  // Moves time forward, running each delayed job at its moment.
  void advance(int64_t ms) {
    const int64_t until = sys->now_ms + ms;
    for (;;) {
      auto it = std::min_element(sys->jobs.begin(), sys->jobs.end(), [](auto& a, auto& b) {
        return std::tie(a.due_ms, a.seq) < std::tie(b.due_ms, b.seq);
      });
      if (it == sys->jobs.end() || it->due_ms > until) break;
      sys->now_ms = it->due_ms;
      auto job = std::move(it->job);
      sys->jobs.erase(it);
      job();
      drain_self();
    }
    sys->now_ms = until;
  }
  std::vector<ForwardedSpaceState> states() {
    std::vector<ForwardedSpaceState> out;
    while (auto env = wm_rx->try_recv())
      if (auto* s = std::get_if<wm_controller::SpaceStateUpdated>(&env->message)) out.push_back(s->state);
    return out;
  }
  std::vector<std::string> reactor_events() {
    std::vector<std::string> out;
    while (auto env = reactor_rx->try_recv()) out.push_back(std::string(reactor::event_name(env->message)));
    return out;
  }
  // Forwards one state for `screens` and forgets what was sent.
  void settle_on(std::vector<ScreenInfo> screens) {
    sys->screens = std::move(screens);
    send(Event::ScreenParametersDidChange{});
    advance(100);
    ASSERT_EQ(states().size(), 1u);
    reactor_events();
  }

  FakeSystem* sys = nullptr;
  std::unique_ptr<SpacesActor> actor;
  std::optional<velmora::Receiver<reactor::Event>> reactor_rx;
  std::optional<velmora::Receiver<wm_controller::WmEvent>> wm_rx;
  std::optional<velmora::Receiver<Event>> self_rx;
};

TEST_F(SpacesActorTest, ABurstOfScreenParameterChangesGivesOneState) {
  sys->screens = std::vector{screen(1, "A", 3)};
  for (int i = 0; i < 3; ++i) {
    send(Event::ScreenParametersDidChange{});
    advance(30);
  }
  EXPECT_TRUE(states().empty());
  advance(100);
  auto got = states();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].screens.at(0).space, SpaceId{3});
  EXPECT_EQ(sys->generation, 3u);
}

TEST_F(SpacesActorTest, ActiveSpaceChangePollsUntilTheServerReportsTheNewSpace) {
  settle_on({screen(1, "A", 3)});
  send(Event::ActiveSpaceDidChange{});
  EXPECT_TRUE(states().empty()) << "the old space is not forwarded again";
  advance(50 * 3);
  EXPECT_TRUE(states().empty());
  sys->screens = std::vector{screen(1, "A", 4)};
  advance(50);
  auto got = states();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].screens[0].space, SpaceId{4});
  advance(1000);
  EXPECT_TRUE(states().empty()) << "polling stops once forwarded";
}

TEST_F(SpacesActorTest, UnchangedSpacesAreForwardedOnTheEleventhPoll) {
  settle_on({screen(1, "A", 3)});
  send(Event::ActiveSpaceDidChange{});
  advance(50 * 10);  // attempts 0..9
  EXPECT_TRUE(states().empty());
  advance(50);  // attempt 10
  EXPECT_EQ(states().size(), 1u);
}

TEST_F(SpacesActorTest, DuplicateUserSpaceOnTwoDisplaysIsNotForwarded) {
  sys->screens = std::vector{screen(1, "A", 3), screen(2, "B", 3, {1440, 0, 1280, 800})};
  send(Event::ScreenParametersDidChange{});
  advance(3000);
  EXPECT_TRUE(states().empty());
  // A fullscreen space may show on two displays.
  sys->types[3] = kFullscreenSpace;
  send(Event::ManagedSpacesChanged{});
  EXPECT_EQ(states().size(), 1u);
}

TEST_F(SpacesActorTest, DisplayChurnWaitsForTwoEqualQuietSnapshots) {
  using F = DisplayReconfigFlags;
  sys->windows[3] = {40};
  settle_on({screen(1, "A", 3)});
  send(Event::DisplayReconfigured{1, F::from_bits_retain(F::BEGIN_CONFIGURATION)});
  EXPECT_TRUE(reactor_events().empty());
  EXPECT_FALSE(actor->display_churn());

  const uint64_t generation = churn_generation().load();
  send(Event::DisplayReconfigured{2, F::from_bits_retain(F::ADD)});
  EXPECT_EQ(reactor_events(), std::vector<std::string>{"DisplayChurnBegin"});
  EXPECT_TRUE(churn_active().load());
  EXPECT_EQ(churn_generation().load(), generation + 1);
  const uint64_t first_epoch = actor->churn_epoch();

  send(Event::DisplayReconfigured{1, F::from_bits_retain(F::MOVED)});
  EXPECT_TRUE(reactor_events().empty()) << "one churn, one begin";
  EXPECT_EQ(churn_reconfig_flags().load(), uint64_t{F::ADD | F::MOVED});
  send(Event::ChurnCheck{first_epoch, 0});  // outdated by the second reconfiguration
  EXPECT_TRUE(states().empty());

  sys->screens = std::vector{screen(1, "A", 3), screen(2, "B", 7, {1440, 0, 1280, 800})};
  sys->windows[7] = {41};
  advance(100);  // first look: baseline
  EXPECT_TRUE(states().empty());
  advance(100);  // same picture, quiet: settled
  auto got = states();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(churn_active().load());
  EXPECT_FALSE(actor->display_churn());
  EXPECT_TRUE(got[0].display_set_changed);
  EXPECT_TRUE(got[0].topology_changed);
  EXPECT_TRUE(got[0].should_force_refresh_layout);
  ASSERT_TRUE(got[0].topology_window_delta);
  const auto& delta = *got[0].topology_window_delta;
  EXPECT_EQ(delta.flags.bits(), F::ADD | F::MOVED);
  EXPECT_EQ(delta.appeared, (std::vector<std::pair<WindowServerId, SpaceId>>{{{41}, SpaceId{7}}}));
  EXPECT_TRUE(delta.disappeared.empty());
  EXPECT_EQ(churn_reconfig_flags().load(), 0u);
}

TEST_F(SpacesActorTest, ChurnThatNeverGoesQuietEndsAfterTheEleventhCheckAndRefreshes) {
  using F = DisplayReconfigFlags;
  settle_on({screen(1, "A", 3)});
  sys->quiet = false;
  send(Event::DisplayReconfigured{1, F::from_bits_retain(F::SET_MODE)});
  reactor_events();
  advance(100 * 10);
  EXPECT_TRUE(actor->display_churn());
  advance(100);  // attempt 10: give up
  EXPECT_FALSE(actor->display_churn());
  EXPECT_FALSE(churn_active().load());
  auto got = states();
  ASSERT_EQ(got.size(), 1u) << "the refresh after giving up forwards";
  EXPECT_FALSE(got[0].topology_window_delta);
}

TEST_F(SpacesActorTest, SuspensionHoldsBackEventsAndResumingReleasesTheQuarantine) {
  settle_on({screen(1, "A", 3)});
  send(Event::SessionBecameActive{});
  EXPECT_TRUE(reactor_events().empty()) << "not inactive: ignored";

  send(Event::SessionResignedActive{});
  send(Event::SessionResignedActive{});
  EXPECT_EQ(reactor_events(), std::vector<std::string>{"SessionDidResignActive"});
  send(Event::SpaceWindowAdded{SpaceId{3}, 50});
  send(Event::SpaceAdded{SpaceId{9}});
  EXPECT_TRUE(reactor_events().empty());

  send(Event::SessionBecameActive{});
  EXPECT_EQ(reactor_events(), std::vector<std::string>{"SessionDidBecomeActive"});
  advance(100);
  auto got = states();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].releases_lifecycle_refresh_quarantine);
  EXPECT_TRUE(got[0].releases_display_churn_refresh_quarantine);

  send(Event::WillSleep{});
  EXPECT_TRUE(sys->frozen);
  send(Event::DidWake{});
  EXPECT_FALSE(sys->frozen);
  EXPECT_EQ(reactor_events(), (std::vector<std::string>{"SystemWillSleep", "SystemWoke"}));
}

TEST_F(SpacesActorTest, WindowsAppearingAndVanishingOnSpaces) {
  settle_on({screen(1, "A", 3)});
  sys->types[8] = kFullscreenSpace;
  sys->types[9] = 2;  // a system space
  send(Event::SpaceWindowAdded{SpaceId{3}, 50});
  send(Event::SpaceWindowAdded{SpaceId{8}, 51});
  send(Event::SpaceWindowAdded{SpaceId{9}, 52});
  std::vector<reactor::Event> got;
  while (auto env = reactor_rx->try_recv()) got.push_back(std::move(env->message));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].get<reactor::Event::WindowServerAppeared>()->kind, reactor::SpaceKind::User);
  EXPECT_EQ(got[1].get<reactor::Event::WindowServerAppeared>()->kind, reactor::SpaceKind::Fullscreen);

  // Gone from space 3 but now on user space 4: moved, so a refresh instead.
  sys->spaces_of_window[50] = {4};
  const int before = sys->snapshots;
  send(Event::SpaceWindowRemoved{SpaceId{3}, 50});
  EXPECT_TRUE(reactor_events().empty());
  EXPECT_GT(sys->snapshots, before);
  // Gone from space 3 and back on it by the time the report is read: not
  // gone either (taken for gone, it would leave its layout and come back
  // at the end of it).
  sys->spaces_of_window[50] = {3};
  send(Event::SpaceWindowRemoved{SpaceId{3}, 50});
  EXPECT_TRUE(reactor_events().empty());
  // Really gone.
  sys->spaces_of_window[51] = {};
  send(Event::SpaceWindowRemoved{SpaceId{8}, 51});
  EXPECT_EQ(reactor_events(), std::vector<std::string>{"WindowServerDestroyed"});
}

TEST_F(SpacesActorTest, ActiveDisplayChangeNamesTheSpaceOfTheMenuBarDisplay) {
  settle_on({screen(1, "A", 3), screen(2, "B", 5, {1440, 0, 1280, 800})});
  sys->menu_uuid = "B";
  send(Event::ActiveDisplayDidChange{});
  std::vector<reactor::Event> got;
  while (auto env = reactor_rx->try_recv()) got.push_back(std::move(env->message));
  ASSERT_EQ(got.size(), 1u);
  auto* changed = got[0].get<reactor::Event::ActiveDisplayChanged>();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->menu_bar_space, SpaceId{5});
  EXPECT_EQ(changed->command_space, SpaceId{5});
  send(Event::ActiveDisplayDidChange{});
  EXPECT_TRUE(reactor_events().empty()) << "the same display again changes nothing";
}

// The forwarded state as a function of the previous and the incoming screens.
struct StateCase {
  const char* name;
  std::vector<ScreenInfo> prev;  // empty: nothing forwarded before
  std::vector<ScreenInfo> incoming;
  std::map<uint64_t, int> types;
  std::optional<std::string> menu_uuid;
  std::optional<uint64_t> active;
  std::vector<std::optional<uint64_t>> spaces;
  bool display_set_changed, topology_changed, force_refresh;
  std::vector<std::pair<uint64_t, std::pair<double, double>>> resized;
  std::vector<std::pair<uint64_t, uint64_t>> remaps;
  std::optional<uint64_t> menu_bar_space, command_space;
};

class ForwardedStateTable : public SpacesActorTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ForwardedStateTable, ComputesTheState) {
  const StateCase& c = GetParam();
  if (!c.prev.empty()) settle_on(c.prev);
  sys->types = c.types;
  sys->menu_uuid = c.menu_uuid;
  if (c.active) sys->active = SpaceId{*c.active};
  sys->screens = c.incoming;
  send(Event::ManagedSpacesChanged{});
  auto got = states();
  ASSERT_EQ(got.size(), 1u);
  const auto& st = got[0];
  std::vector<std::optional<uint64_t>> spaces;
  for (const auto& s : st.screens) spaces.push_back(s.space ? std::optional(s.space->value) : std::nullopt);
  EXPECT_EQ(spaces, c.spaces);
  EXPECT_EQ(st.display_set_changed, c.display_set_changed);
  EXPECT_EQ(st.topology_changed, c.topology_changed);
  EXPECT_EQ(st.should_force_refresh_layout, c.force_refresh);
  std::vector<std::pair<uint64_t, std::pair<double, double>>> resized;
  for (const auto& [s, size] : st.resized_spaces) resized.push_back({s.value, {size.width, size.height}});
  EXPECT_EQ(resized, c.resized);
  std::vector<std::pair<uint64_t, uint64_t>> remaps;
  for (const auto& [a, b] : st.space_remaps) remaps.push_back({a.value, b.value});
  EXPECT_EQ(remaps, c.remaps);
  auto value = [](std::optional<SpaceId> s) { return s ? std::optional(s->value) : std::nullopt; };
  EXPECT_EQ(value(st.menu_bar_space), c.menu_bar_space);
  EXPECT_EQ(value(st.command_space), c.command_space);
}

const Rect kA{0, 0, 1440, 875}, kB{1440, 0, 1280, 800};

INSTANTIATE_TEST_SUITE_P(
    Spaces, ForwardedStateTable,
    ::testing::Values(
        StateCase{"FirstState", {}, {screen(1, "A", 3, kA)}, {}, {}, {}, {3}, true, true, false,
                  {{3, {1440, 875}}}, {}, 3, 3},
        StateCase{"NonUserSpacesRemoved",
                  {screen(1, "A", 3, kA), screen(2, "B", 5, kB)},
                  {screen(1, "A", 3, kA), screen(2, "B", 6, kB)},
                  {{6, 2}}, {}, {}, {3, std::nullopt}, false, false, false, {}, {}, 3, 3},
        StateCase{"FullscreenFixUpRestoresTheNeighbour",
                  {screen(1, "A", 3, kA), screen(2, "B", 5, kB)},
                  {screen(1, "A", 8, kA), screen(2, "B", 3, kB)},
                  {{8, kFullscreenSpace}}, {}, {}, {std::nullopt, 5}, false, false, false, {}, {}, 5, 5},
        StateCase{"DisplayAddedChangesTheSet",
                  {screen(1, "A", 3, kA)},
                  {screen(1, "A", 3, kA), screen(2, "B", 5, kB)},
                  {}, "B", 5, {3, 5}, true, true, true, {{5, {1280, 800}}}, {}, 5, 5},
        StateCase{"HalvesRoundAwayFromZero",
                  {screen(1, "A", 3, {0, 0, 1440.4, 875})},
                  {screen(1, "A", 3, {0, 0, 1440.5, 875})},
                  {}, {}, {}, {3}, false, true, true, {{3, {1440.5, 875}}}, {}, 3, 3},
        StateCase{"SubPointResizeIsNotAResize",
                  {screen(1, "A", 3, {0, 0, 1440.0, 875})},
                  {screen(1, "A", 3, {0, 0, 1440.4, 875})},
                  {}, {}, {}, {3}, false, true, true, {}, {}, 3, 3},
        StateCase{"ReplacedSpaceIsRemapped",
                  {screen(1, "A", 3, kA)},
                  {screen(1, "A", 9, {0, 0, 1440, 860})},
                  {}, {}, {}, {9}, false, true, true, {{9, {1440, 860}}}, {{3, 9}}, 9, 9},
        StateCase{"NoRemapWithoutATopologyChange",
                  {screen(1, "A", 3, kA)},
                  {screen(1, "A", 9, kA)},
                  {}, {}, {}, {9}, false, false, false, {}, {}, 9, 9},
        StateCase{"CommandSpaceFollowsTheMenuBarDisplay",
                  {screen(1, "A", 3, kA), screen(2, "B", 5, kB)},
                  {screen(1, "A", 4, kA), screen(2, "B", 5, kB)},
                  {}, "B", 4, {4, 5}, false, false, false, {}, {}, 4, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValidSpaces, Table) {
  auto user = [](SpaceId) { return kUserSpace; };
  auto full = [](SpaceId) { return kFullscreenSpace; };
  EXPECT_FALSE(valid_spaces({}, user));
  EXPECT_FALSE(valid_spaces({screen(1, "A", std::nullopt)}, user));
  EXPECT_FALSE(valid_spaces({screen(1, "A", 3), screen(2, "B", 3)}, user));
  EXPECT_TRUE(valid_spaces({screen(1, "A", 3), screen(2, "B", 3)}, full));
  EXPECT_TRUE(valid_spaces({screen(1, "A", 3), screen(2, "B", 4)}, user));
}

}  // namespace
}  // namespace spaces_actor_test
}  // namespace quarn_wm::actor::spaces
