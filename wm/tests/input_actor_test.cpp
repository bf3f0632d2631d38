// The input actor: its event mask, the tap it keeps in step with it and its
// recovery, the requests, the pointer features and the trackpad branch.
#include <thread>

#include "input_test_support.hpp"
#include "platform/input/trackpad.hpp"
#include "sys/executor.hpp"
#include "sys/low_power.hpp"

namespace quarn_wm::actor::input::testing {
namespace input_actor_test {
namespace {

using namespace std::chrono_literals;
namespace t = in::type;
using in::maskBit;
using R = Request;
using quarn_protocol::WmCmd;
using quarn_protocol::WmCommand;

constexpr uint64_t kButtons =
    (1ull << t::leftMouseDown) | (1ull << t::leftMouseUp) | (1ull << t::rightMouseDown) | (1ull << t::rightMouseUp);
constexpr uint64_t kUps = (1ull << t::leftMouseUp) | (1ull << t::rightMouseUp);
constexpr uint64_t kMoved = 1ull << t::mouseMoved;
constexpr uint64_t kDragged = (1ull << t::leftMouseDragged) | (1ull << t::rightMouseDragged);
constexpr uint64_t kKeys = (1ull << t::keyDown) | (1ull << t::flagsChanged);
constexpr uint64_t kTrackpad = (1ull << t::gesture) | (1ull << t::dockSwipe);

WmCommand wm_next() { return WmCommand{WmCmd{WmCmd::NextWorkspace{}}}; }

TEST_F(InputTest, EventMaskFollowsSettingsAndState) {
  using quarn_wm::sys::hotkey::HotkeySpec;
  using quarn_wm::sys::hotkey::ModifiersOnly;
  struct Case {
    const char* name;
    std::function<void(config::Config&)> configure;
    std::vector<Request> requests;
    uint64_t want;
  } cases[] = {
      {"nothing wanted", [](config::Config&) {}, {}, 0},
      {"mouse handling with no pointer feature", [](config::Config&) {}, {R::SetMouseHandling{true}}, kUps},
      {"mission control without mouse handling", [](config::Config&) {}, {R::SetMissionControlActive{true}},
       (1ull << t::keyDown) | kMoved | (1ull << t::leftMouseDown) | (1ull << t::leftMouseUp)},
      {"mission control with mouse handling", [](config::Config&) {},
       {R::SetMouseHandling{true}, R::SetMissionControlActive{true}},
       (1ull << t::keyDown) | kUps | kMoved | (1ull << t::leftMouseDown)},
      {"bindings once enabled",
       [](config::Config& c) { c.binding_mode_specs[0].second = {{"Alt + H", wm_next()}}; },
       {R::EnableHotkeys{}}, kKeys},
      {"bindings not yet enabled",
       [](config::Config& c) { c.binding_mode_specs[0].second = {{"Alt + H", wm_next()}}; }, {}, 0},
      {"a regular disable key",
       [](config::Config& c) {
         c.settings.focus_follows_mouse_disable_hotkey =
             HotkeySpec{sys::hotkey::Hotkey{Modifiers{Modifiers::kCtrl}, KeyCode::Space}};
       },
       {}, kKeys | (1ull << t::keyUp)},
      {"a flag disable key",
       [](config::Config& c) {
         c.settings.focus_follows_mouse_disable_hotkey = HotkeySpec{ModifiersOnly{Modifiers{Modifiers::kAlt}}};
       },
       {}, 1ull << t::flagsChanged},
      {"stack line", [](config::Config& c) { c.settings.ui.stack_line.enabled = true; },
       {R::SetMouseHandling{true}}, kButtons | kMoved},
      {"hiding on focus", [](config::Config& c) { c.settings.mouse_hides_on_focus = true; },
       {R::SetMouseHandling{true}}, kButtons | kMoved},
      {"focus follows mouse", [](config::Config& c) { c.settings.focus_follows_mouse = true; },
       {R::SetMouseHandling{true}}, kUps | kMoved},
      {"focus follows mouse suspended", [](config::Config& c) { c.settings.focus_follows_mouse = true; },
       {R::SetMouseHandling{true}, R::SetFocusFollowsMouseActive{false}}, kUps},
      {"horizontal warp",
       [](config::Config& c) { c.settings.horizontal_mouse_warp = config::HorizontalMouseWarp::TopToBottom; },
       {R::SetMouseHandling{true}}, kUps | kMoved | kDragged},
      {"modifier drags with the left button", [](config::Config& c) { c.settings.drag_drop.enabled = true; },
       {R::SetMouseHandling{true}}, kUps | (1ull << t::leftMouseDown) | (1ull << t::leftMouseDragged)},
      {"modifier drags with both buttons",
       [](config::Config& c) {
         c.settings.drag_drop.enabled = true;
         c.settings.drag_drop.action2 = config::MouseAction::Move;
       },
       {R::SetMouseHandling{true}}, kButtons | kDragged},
      {"drags need mouse handling", [](config::Config& c) { c.settings.drag_drop.enabled = true; }, {}, 0},
      {"workspace swipe, even without mouse handling", [](config::Config& c) { c.settings.gestures.enabled = true; },
       {}, kTrackpad},
      {"column swipe", [](config::Config& c) { c.settings.layout.scrolling.gestures.enabled = true; }, {},
       kTrackpad},
  };
  for (auto& c : cases) {
    config::Config cfg = quiet_config();
    c.configure(cfg);
    Input& input = make(cfg);
    for (auto& r : c.requests) input.on_request(std::move(r));
    EXPECT_EQ(input.desired_event_mask(), c.want) << c.name;
    input.rebuild_event_tap_mask_if_needed();  // as run does first
    EXPECT_EQ(input.tap_mask(), c.want) << c.name;
    EXPECT_EQ(input.has_tap(), c.want != 0) << c.name;
  }
}

TEST_F(InputTest, TapIsReplacedWithTheMaskAndRebuiltOnlyForItsOwnGeneration) {
  config::Config cfg = quiet_config();
  cfg.settings.focus_follows_mouse = true;
  Input& input = make(cfg);
  EXPECT_FALSE(input.has_tap());
  input.on_request(R::SetMouseHandling{true});
  ASSERT_TRUE(input.has_tap());
  EXPECT_EQ(input.tap_generation(), 1u);
  ASSERT_EQ(es().taps().size(), 1u);
  EXPECT_EQ(es().taps()[0].mask, kUps | kMoved);
  EXPECT_EQ(es().taps()[0].location, in::TapLocation::hid);

  // A new mask replaces the tap with the next generation.
  input.on_request(R::SetFocusFollowsMouseActive{false});
  EXPECT_EQ(input.tap_generation(), 2u);
  ASSERT_EQ(es().taps().size(), 1u);
  EXPECT_EQ(es().taps()[0].mask, kUps);
  // The same mask again changes nothing.
  const uint64_t id = es().taps()[0].id;
  input.on_request(R::SetFocusFollowsMouseActive{false});
  EXPECT_EQ(es().taps()[0].id, id);

  // A stale generation leaves the tap alone.
  input.rebuild_invalidated_event_tap(1);
  EXPECT_EQ(input.tap_generation(), 2u);
  EXPECT_EQ(es().taps()[0].id, id);
  EXPECT_EQ(sink->count("Ignoring invalidation from a replaced event tap"), 1);

  // The port dies: its own generation comes back through Recovery.
  es().killPort(input.tap()->port());
  settle();
  EXPECT_TRUE(input.handle_recovery());
  EXPECT_EQ(input.tap_generation(), 3u);
  ASSERT_EQ(es().taps().size(), 1u);
  EXPECT_NE(es().taps()[0].id, id);
  EXPECT_EQ(es().taps()[0].mask, kUps);
  EXPECT_TRUE(es().taps()[0].valid);

  // Nothing wanted: no tap.
  input.on_request(R::SetMouseHandling{false});
  EXPECT_FALSE(input.has_tap());
  EXPECT_EQ(input.tap_mask(), 0u);
  EXPECT_TRUE(es().taps().empty() || !es().taps()[0].valid);
}

TEST_F(InputTest, ReenabledTapCancelsThePendingDragAndRereadsTheFlags) {
  config::Config cfg = quiet_config();
  cfg.settings.drag_drop.enabled = true;
  Input& input = make(cfg);
  input.on_request(R::SetMouseHandling{true});
  EXPECT_FALSE(input.handle_event(t::leftMouseDown, pointer(t::leftMouseDown, {50, 50}, 0, in::flags::secondaryFn)));
  ASSERT_EQ(input.pending_drag_button(), Input::Button::Left);
  drain(inboxes.reactor);
  es().sendTapNotice(input.tap()->port(), t::tapDisabledByTimeout);
  settle();
  EXPECT_FALSE(input.pending_drag_button());
  EXPECT_EQ(reactor_names(inboxes.reactor), std::vector<std::string>{"DragCancel"});
  EXPECT_EQ(sink->count("Event tap was re-enabled; reconciling pressed keys"), 1);
  EXPECT_EQ(input.tap_generation(), 1u);
}

TEST_F(InputTest, FailedTapCreationIsRetriedEverySecondOnTheInputThread) {
  config::Config cfg = quiet_config();
  cfg.settings.focus_follows_mouse = true;
  desk().failNext("CGEventTapCreate", 1, 2);
  auto [tx, rx] = velmora::channel<Request>();
  std::optional<velmora::Sender<Request>> sender(std::move(tx));
  std::vector<std::pair<int, bool>> seen;  // (ms, has tap)
  std::thread input_thread([&] {
    velmora::FakeClock clock;
    velmora::RunLoop loop(clock);
    auto owned = Input::create(cfg, inboxes.peers);
    Input* input = owned.get();
    sender->send_and_forget(R::SetMouseHandling{true});
    auto drive = [&] {
      auto turn = [&] {
        while (loop.run_once(velmora::Nanos(0))) {
        }
      };
      turn();
      seen.emplace_back(0, input->has_tap());
      clock.advance(999ms);
      turn();
      seen.emplace_back(999, input->has_tap());
      clock.advance(1ms);  // the first retry fails as well
      turn();
      seen.emplace_back(1000, input->has_tap());
      clock.advance(1s);
      turn();
      seen.emplace_back(2000, input->has_tap());
      sender.reset();  // the actor's inbox closes: run returns
      loop.run();
    };
    sys::executor::Executor::run_with_loop_fn(Input::run(std::move(owned), std::move(rx)), drive);
  });
  input_thread.join();
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{0, false}, {999, false}, {1000, false}, {2000, true}}));
  EXPECT_EQ(sink->count("Failed to rebuild event tap with updated mask"), 2);
  EXPECT_EQ(sink->count("Event tap was re-enabled; reconciling pressed keys"), 1);
}

TEST(InputDeathTest, ZeroTimebaseStopsStartUp) {
  velmora::FakeClock clock;
  clock.set_timebase({0, 1});
  Inboxes inboxes;
  EXPECT_DEATH(Input::create(quiet_config(), inboxes.peers, clock), "Mach timebase");
}

TEST_F(InputTest, ThrottleIntervalComesFromTheTimebaseAndLowPower) {
  velmora::FakeClock clock;
  clock.set_timebase({125, 3});
  Inboxes other;
  EXPECT_EQ(Input::create(quiet_config(), other.peers, clock)->move_interval(), 16'000'000u * 3 / 125);
  sys::low_power::set_enabled(true);
  auto low = Input::create(quiet_config(), other.peers);
  sys::low_power::set_enabled(false);
  EXPECT_TRUE(low->low_power());
  EXPECT_EQ(low->move_interval(), 32'000'000u);

  config::Config cfg = quiet_config();
  cfg.settings.focus_follows_mouse = true;
  Input& input = make(cfg);
  input.on_request(R::SetMouseHandling{true});
  EXPECT_EQ(input.move_interval(), 16'000'000u);
  input.on_request(R::SetLowPowerMode{true});
  EXPECT_EQ(input.move_interval(), 32'000'000u);
  const uint64_t t0 = 5'000'000'000;
  input.handle_event(t::mouseMoved, pointer(t::mouseMoved, {10, 10}, t0));
  EXPECT_EQ(inboxes.peers.mouse_focus.take_latest(), (Point{10, 10}));
  drain(inboxes.reactor);
  // 20 ms later: still inside the low-power interval.
  input.handle_event(t::mouseMoved, pointer(t::mouseMoved, {20, 20}, t0 + 20'000'000));
  EXPECT_EQ(inboxes.peers.mouse_focus.take_latest(), std::nullopt);
  input.on_request(R::SetLowPowerMode{false});
  input.handle_event(t::mouseMoved, pointer(t::mouseMoved, {30, 30}, t0 + 30'000'000));
  EXPECT_EQ(inboxes.peers.mouse_focus.take_latest(), (Point{30, 30}));
}

TEST_F(InputTest, HidingIsCountedAndTheNextMoveShowsEveryHide) {
  config::Config cfg = quiet_config();
  cfg.settings.mouse_hides_on_focus = true;
  Input& input = make(cfg);
  input.on_request(R::SetMouseHandling{true});
  input.on_request(R::WarpMouse{{300, 200}});
  input.on_request(R::WarpMouse{{310, 210}});
  EXPECT_EQ(input.hide_count(), 1u);
  EXPECT_EQ(es().cursor().location, (Point{310, 210}));
  input.on_request(R::RehideMouse{});
  EXPECT_EQ(input.hide_count(), 2u);
  EXPECT_EQ(es().cursor().hideCount, 2);
  input.on_request(R::HideMouse{});  // already hidden
  EXPECT_EQ(input.hide_count(), 2u);
  input.handle_event(t::mouseMoved, pointer(t::mouseMoved, {320, 220}, 1));
  EXPECT_EQ(input.hide_count(), 0u);
  EXPECT_EQ(es().cursor().hideCount, 0);
  // A failed hide still counts; a failed warp is only a warning.
  desk().failNext("CGDisplayHideCursor", 1000);
  desk().failNext("CGWarpMouseCursorPosition", 1000);
  input.on_request(R::WarpMouse{{0, 0}});
  EXPECT_EQ(input.hide_count(), 1u);
  EXPECT_EQ(sink->count("Failed to hide mouse: 1000"), 1);
  EXPECT_EQ(sink->count("Failed to warp mouse: 1000"), 1);
  // RehideMouse does nothing while visible.
  Input& visible = make(cfg);
  visible.on_request(R::RehideMouse{});
  EXPECT_EQ(visible.hide_count(), 0u);
}

TEST_F(InputTest, ModifierDragIsSwallowedWithItsReleaseAndOtherButtonsPass) {
  config::Config cfg = quiet_config();
  cfg.settings.drag_drop.enabled = true;
  Input& input = make(cfg);
  input.on_request(R::SetMouseHandling{true});
  const uint64_t fn = in::flags::secondaryFn;
  EXPECT_FALSE(input.handle_event(t::leftMouseDown, pointer(t::leftMouseDown, {40, 50}, 0, fn)));
  EXPECT_FALSE(input.handle_event(t::leftMouseDragged, pointer(t::leftMouseDragged, {41, 50}, 0, fn)));
  EXPECT_FALSE(input.handle_event(t::leftMouseDragged, pointer(t::leftMouseDragged, {42, 50}, 0, fn)));
  // The right button has no action: it passes, but its release is reported.
  EXPECT_TRUE(input.handle_event(t::rightMouseDown, pointer(t::rightMouseDown, {42, 50}, 0, fn)));
  EXPECT_TRUE(input.handle_event(t::rightMouseUp, pointer(t::rightMouseUp, {42, 50})));
  EXPECT_FALSE(input.handle_event(t::leftMouseUp, pointer(t::leftMouseUp, {42, 50})));
  EXPECT_TRUE(input.handle_event(t::leftMouseUp, pointer(t::leftMouseUp, {42, 50})));
  auto events = drain(inboxes.reactor);
  std::vector<std::string> names;
  for (auto& e : events) names.emplace_back(reactor::event_name(e));
  // Two drag positions, one wake-up: the newest position waits.
  EXPECT_EQ(names, (std::vector<std::string>{"ModifierMouseDown", "DragMotionPending", "MouseUp", "MouseUp",
                                             "MouseUp"}));
  auto* down = events[0].get<reactor::Event::ModifierMouseDown>();
  EXPECT_EQ(down->point, (Point{40, 50}));
  EXPECT_EQ(down->action, reactor::ModifierAction::Move);
  EXPECT_EQ(inboxes.peers.drag_motion.take_latest(), (Point{42, 50}));
  EXPECT_EQ(events[2].get<reactor::Event::MouseUp>()->button, reactor::MouseButton::Right);

  // Mouse handling switched off cancels a pending drag.
  input.handle_event(t::leftMouseDown, pointer(t::leftMouseDown, {40, 50}, 0, fn));
  drain(inboxes.reactor);
  input.on_request(R::SetMouseHandling{false});
  EXPECT_EQ(reactor_names(inboxes.reactor), std::vector<std::string>{"DragCancel"});
  EXPECT_FALSE(input.pending_drag_button());
  // Without the modifier nothing is taken.
  input.on_request(R::SetMouseHandling{true});
  EXPECT_TRUE(input.handle_event(t::leftMouseDown, pointer(t::leftMouseDown, {40, 50})));
}

TEST_F(InputTest, PlainDragPositionsArePublishedOnlyWhileDragsAreTracked) {
  config::Config cfg = quiet_config();
  cfg.settings.drag_drop.enabled = true;
  Input& input = make(cfg);
  input.on_request(R::SetMouseHandling{true});
  EXPECT_TRUE(input.handle_event(t::leftMouseDragged, pointer(t::leftMouseDragged, {5, 5})));
  EXPECT_EQ(inboxes.peers.drag_motion.take_latest(), std::nullopt);
  inboxes.peers.drag_tracking->store(true);
  EXPECT_TRUE(input.handle_event(t::leftMouseDragged, pointer(t::leftMouseDragged, {6, 6})));
  EXPECT_EQ(reactor_names(inboxes.reactor), std::vector<std::string>{"DragMotionPending"});
  EXPECT_EQ(inboxes.peers.drag_motion.take_latest(), (Point{6, 6}));
}

TEST_F(InputTest, StackLineClicksAndHoverSkipOccludedIndicators) {
  config::Config cfg = quiet_config();
  cfg.settings.ui.stack_line.enabled = true;
  cfg.settings.ui.stack_line.hover = config::StackLineHoverMode::Click;
  Input& input = make(cfg);
  input.on_request(R::SetMouseHandling{true});
  // One indicator in the clear, one under the editor's window.
  inboxes.peers.stack_line_indicators->store({{10, 10, 20, 20}, {150, 150, 20, 20}});
  EXPECT_FALSE(input.handle_event(t::leftMouseDown, pointer(t::leftMouseDown, {10, 10})));
  EXPECT_TRUE(input.handle_event(t::leftMouseDown, pointer(t::leftMouseDown, {30, 30})));  // right edge excluded
  EXPECT_TRUE(input.handle_event(t::rightMouseDown, pointer(t::rightMouseDown, {155, 155})));
  auto clicks = drain(inboxes.stack_line);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(std::get<ui::stack_line::IndicatorClicked>(clicks[0]).point, (Point{10, 10}));

  // Click mode: a hover message only when the answer changes.
  uint64_t ts = 1'000'000'000;
  auto move = [&](Point p) {
    ts += 20'000'000;
    return input.handle_event(t::mouseMoved, pointer(t::mouseMoved, p, ts)).has_value();
  };
  EXPECT_TRUE(move({15, 15}));
  EXPECT_TRUE(move({16, 16}));
  EXPECT_TRUE(move({155, 155}));
  EXPECT_TRUE(move({500, 500}));
  std::vector<bool> hover;
  for (auto& e : drain(inboxes.stack_line)) hover.push_back(std::get<ui::stack_line::IndicatorHover>(e).inside);
  EXPECT_EQ(hover, (std::vector<bool>{true, false}));

  // Hover mode: every move inside is reported.
  cfg.settings.ui.stack_line.hover = config::StackLineHoverMode::Hover;
  input.on_request(R::ConfigUpdated{cfg});
  EXPECT_TRUE(move({15, 15}));
  EXPECT_TRUE(move({16, 16}));
  EXPECT_TRUE(move({500, 500}));
  hover.clear();
  for (auto& e : drain(inboxes.stack_line)) hover.push_back(std::get<ui::stack_line::IndicatorHover>(e).inside);
  EXPECT_EQ(hover, (std::vector<bool>{true, true, false}));
}

TEST_F(InputTest, FocusFollowsMouseCoalescesPositions) {
  config::Config cfg = quiet_config();
  cfg.settings.focus_follows_mouse = true;
  cfg.settings.drag_drop.enabled = true;
  Input& input = make(cfg);
  input.on_request(R::SetMouseHandling{true});
  uint64_t ts = 1'000'000'000;
  auto move = [&](Point p, uint64_t flags = 0) {
    ts += 20'000'000;
    input.handle_event(t::mouseMoved, pointer(t::mouseMoved, p, ts, flags));
  };
  move({1, 1});
  move({2, 2});
  move({3, 3});
  EXPECT_EQ(reactor_names(inboxes.reactor), std::vector<std::string>{"MouseFocusPending"});
  EXPECT_EQ(inboxes.peers.mouse_focus.take_latest(), (Point{3, 3}));
  // The drag modifier held, or focus follows mouse suspended: nothing.
  move({4, 4}, in::flags::secondaryFn);
  input.on_request(R::SetFocusFollowsMouseActive{false});
  move({5, 5});
  EXPECT_EQ(inboxes.peers.mouse_focus.take_latest(), std::nullopt);
  // A wake-up that cannot be sent takes its position back.
  input.on_request(R::SetFocusFollowsMouseActive{true});
  inboxes.reactor.reset();
  move({6, 6});
  EXPECT_EQ(inboxes.peers.mouse_focus.take_latest(), std::nullopt);
}

class WarpTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    velmora::platform::Scenario sc;
    velmora::platform::DisplaySpec upper, lower;
    upper.id = 1;
    upper.bounds = {0, 0, 1440, 900};
    lower.id = 2;
    lower.bounds = {200, 900, 1000, 800};
    sc.displays = {upper, lower};
    desk().load(sc);
  }
  Input& warping(config::HorizontalMouseWarp mode) {
    config::Config cfg = quiet_config();
    cfg.settings.horizontal_mouse_warp = mode;
    cfg.settings.focus_follows_mouse = true;
    Input& input = make(cfg);
    input.on_request(R::SetMouseHandling{true});
    sys::screen::ScreenInfo a, b;
    a.id = 1;
    a.frame = {0, 25, 1440, 875};
    b.id = 2;
    b.frame = {200, 925, 1000, 775};
    input.on_request(R::ScreenParametersChanged{{b, a}, {}});
    return input;
  }
};

TEST_F(WarpTest, StackedDisplaysWarpInTheirLogicalOrder) {
  struct Case {
    config::HorizontalMouseWarp mode;
    Point from;
    int64_t dx;
    std::optional<Point> to;
  } cases[] = {
      // Top to bottom: the upper display is left of the lower one.
      {config::HorizontalMouseWarp::TopToBottom, {201, 950}, -2, Point{1434, 50}},
      {config::HorizontalMouseWarp::TopToBottom, {1438, 50}, 3, Point{206, 950}},
      {config::HorizontalMouseWarp::TopToBottom, {1438, 850}, 3, std::nullopt},  // no such offset below
      {config::HorizontalMouseWarp::TopToBottom, {210, 950}, -2, std::nullopt},  // not at the edge
      {config::HorizontalMouseWarp::TopToBottom, {1, 50}, -2, std::nullopt},     // first display
      // Bottom to top: the exact reverse.
      {config::HorizontalMouseWarp::BottomToTop, {1, 50}, -2, Point{1194, 950}},
      {config::HorizontalMouseWarp::BottomToTop, {1198, 950}, 2, Point{6, 50}},
      {config::HorizontalMouseWarp::BottomToTop, {201, 950}, -2, std::nullopt},
  };
  for (const auto& c : cases) {
    Input& input = warping(c.mode);
    es().warpCursor({700, 400});
    auto out = input.handle_event(t::mouseMoved, pointer(t::mouseMoved, c.from, 1, 0, c.dx));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->location(), c.to.value_or(c.from)) << c.from.x << "," << c.from.y;
    EXPECT_EQ(es().cursor().location, c.to.value_or(Point{700, 400})) << c.from.x << "," << c.from.y;
  }
  EXPECT_EQ(sort_warp_screens({{0, 900, 10, 10}, {5, 0, 10, 10}, {0, 0, 10, 10}},
                              config::HorizontalMouseWarp::TopToBottom),
            (std::vector<Rect>{{0, 0, 10, 10}, {5, 0, 10, 10}, {0, 900, 10, 10}}));
}

TEST_F(WarpTest, ThrottledMoveIsStillWarpedButNotProcessed) {
  Input& input = warping(config::HorizontalMouseWarp::TopToBottom);
  const uint64_t t0 = 2'000'000'000;
  input.handle_event(t::mouseMoved, pointer(t::mouseMoved, {700, 400}, t0));
  EXPECT_EQ(inboxes.peers.mouse_focus.take_latest(), (Point{700, 400}));
  auto out = input.handle_event(t::mouseMoved, pointer(t::mouseMoved, {201, 950}, t0 + 10'000'000, 0, -2));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->location(), (Point{1434, 50}));
  EXPECT_EQ(inboxes.peers.mouse_focus.take_latest(), std::nullopt);
  // 16 ms after the processed one: processed.
  input.handle_event(t::mouseMoved, pointer(t::mouseMoved, {800, 400}, t0 + 16'000'000));
  EXPECT_EQ(inboxes.peers.mouse_focus.take_latest(), (Point{800, 400}));
}

TEST_F(InputTest, MissionControlCapturesPointerAndNavigationKeys) {
  Input& input = make(quiet_config());
  input.on_request(R::SetMissionControlActive{true});
  EXPECT_FALSE(input.handle_event(t::leftMouseDown, pointer(t::leftMouseDown, {7, 8})));
  EXPECT_FALSE(input.handle_event(t::leftMouseUp, pointer(t::leftMouseUp, {7, 8})));
  EXPECT_FALSE(input.handle_event(t::mouseMoved, pointer(t::mouseMoved, {9, 9}, 100'000'000)));
  // Throttled moves are swallowed too, without a message.
  EXPECT_FALSE(input.handle_event(t::mouseMoved, pointer(t::mouseMoved, {10, 9}, 101'000'000)));
  EXPECT_FALSE(input.handle_event(t::keyDown, key(t::keyDown, 0x35)));
  EXPECT_FALSE(input.handle_event(t::keyDown, key(t::keyDown, 0x30, in::flags::shift)));
  EXPECT_FALSE(input.handle_event(t::keyDown, key(t::keyDown, 0x4C)));
  EXPECT_TRUE(input.handle_event(t::keyDown, key(t::keyDown, 0x04)));  // H is no navigation key
  auto got = drain(inboxes.mission_control);
  ASSERT_EQ(got.size(), 5u);
  namespace mc = ui::mission_control;
  using In = mc::MissionControlInput;
  auto in = [&](size_t i) { return std::get<mc::Input>(got[i]).value.value; };
  EXPECT_EQ(std::get<In::Click>(in(0)).point, (Point{7, 8}));
  EXPECT_EQ(std::get<In::Move>(in(1)).point, (Point{9, 9}));
  EXPECT_TRUE(std::holds_alternative<In::Dismiss>(in(2)));
  ASSERT_TRUE(std::holds_alternative<In::Cycle>(in(3)));
  EXPECT_FALSE(std::get<In::Cycle>(in(3)).forward);
  EXPECT_TRUE(std::holds_alternative<In::Activate>(in(4)));
  input.on_request(R::SetMissionControlActive{false});
  EXPECT_EQ(input.desired_event_mask(), 0u);
}

TEST_F(InputTest, ConfigUpdateAppliesItsStepsInOrder) {
  config::Config cfg = quiet_config();
  cfg.settings.mouse_hides_on_focus = true;
  cfg.settings.drag_drop.enabled = true;
  cfg.settings.gestures.enabled = true;
  cfg.binding_mode_specs = {{"default", {{"Alt + H", wm_next()}}}, {"resize", {}}};
  Input& input = make(cfg);
  input.on_request(R::EnableHotkeys{});
  input.on_request(R::SetMouseHandling{true});
  input.on_request(R::SetBindingMode{"resize"});
  EXPECT_FALSE(input.handle_event(t::leftMouseDown, pointer(t::leftMouseDown, {1, 1}, 0, in::flags::secondaryFn)));
  input.on_request(R::HideMouse{});
  drain(inboxes.reactor);

  // The same bindings: the mode stays, nothing is sent.
  input.on_request(R::ConfigUpdated{cfg});
  EXPECT_EQ(input.current_mode_name(), "resize");
  EXPECT_TRUE(reactor_names(inboxes.reactor).empty());
  EXPECT_EQ(input.hide_count(), 1u);

  // New bindings, other drag settings, no hiding, no gestures.
  config::Config next = cfg;
  next.binding_mode_specs[0].second.push_back({"Alt + J", wm_next()});
  next.settings.drag_drop.modifier = config::MouseModifier::Cmd;
  next.settings.mouse_hides_on_focus = false;
  next.settings.gestures.enabled = false;
  const uint64_t generation = input.tap_generation();
  input.on_request(R::ConfigUpdated{next});
  EXPECT_EQ(input.current_mode_name(), "default");
  EXPECT_EQ(reactor_names(inboxes.reactor), (std::vector<std::string>{"BindingModeChanged", "DragCancel"}));
  EXPECT_FALSE(input.pending_drag_button());
  EXPECT_EQ(input.hide_count(), 0u);
  EXPECT_EQ(sink->count("Showing mouse after disabling mouse_hides_on_focus"), 1);
  EXPECT_FALSE(input.workspace_swipe());
  EXPECT_EQ(input.hotkey_maps()[0].size(), 6u);  // H and J, with left, right or both Alt
  EXPECT_GT(input.tap_generation(), generation);
  EXPECT_EQ(input.desired_event_mask() & kTrackpad, 0u);
}

// ---- trackpad --------------------------------------------------------------

class GestureInputTest : public InputTest {
 protected:
  Input& gestures(quarn_protocol::LayoutMode mode_of_space) {
    config::Config cfg = quiet_config();
    cfg.settings.gestures.enabled = true;
    cfg.settings.gestures.distance_pct = 0.1;
    cfg.settings.layout.scrolling.gestures.enabled = true;
    cfg.settings.layout.scrolling.gestures.distance_pct = 0.05;
    Input& input = make(cfg);
    sys::screen::ScreenInfo s;
    s.id = 1;
    s.frame = {0, 0, 1440, 900};
    s.space = sys::screen::SpaceId{7};
    input.on_request(R::ScreenParametersChanged{{s}, {}});
    input.on_request(R::SpaceLayoutModes{{{sys::screen::SpaceId{7}, mode_of_space}}});
    input.on_request(R::SetMouseHandling{false});  // builds the tap
    return input;
  }
  // A three-finger frame at x and, optionally, its dock swipe.
  bool frame(Input& input, double x, bool lifted = false) {
    in::GestureFrame f;
    if (!lifted) f.touches = {{1, x, 0.5}, {2, x + 0.05, 0.5}, {3, x + 0.1, 0.5}};
    return !input.handle_event(t::gesture, in::gestureEvent(f, {100, 100})).has_value();
  }
  bool dock_swipe(Input& input) {
    return !input.handle_event(t::dockSwipe, in::dockSwipeEvent({1, 0.2}, {100, 100})).has_value();
  }
};

TEST_F(GestureInputTest, WorkspaceSwipeOnOtherSpacesSwallowsDockSwipesWhileHorizontal) {
  Input& input = gestures(quarn_protocol::LayoutMode::bsp);
  EXPECT_FALSE(dock_swipe(input));
  EXPECT_FALSE(frame(input, 0.5));
  EXPECT_TRUE(frame(input, 0.45));
  EXPECT_TRUE(dock_swipe(input));
  EXPECT_TRUE(frame(input, 0.35));
  EXPECT_TRUE(frame(input, 0, true));
  EXPECT_FALSE(dock_swipe(input));
  auto events = drain(inboxes.reactor);
  ASSERT_EQ(events.size(), 1u);
  auto& cmd = std::get<quarn_protocol::LayoutCommand>(events[0].get<reactor::Event::Command>()->command.value);
  EXPECT_EQ(cmd.name(), "next_workspace");
  EXPECT_EQ(haptics, std::vector<uint8_t>{2});
  // A dock-swipe event of another kind always passes.
  in::Event vertical = in::dockSwipeEvent({1, 0.2}, {100, 100});
  vertical.setIntegerField(in::gesture_field::swipeMotion, 2);
  EXPECT_FALSE(frame(input, 0.5));
  EXPECT_TRUE(frame(input, 0.4));
  EXPECT_TRUE(input.handle_event(t::dockSwipe, std::move(vertical)).has_value());
}

TEST_F(GestureInputTest, ColumnSwipeOnScrollingSpacesSwallowsDockSwipesWhileActive) {
  Input& input = gestures(quarn_protocol::LayoutMode::scrolling);
  EXPECT_FALSE(frame(input, 0.2));
  EXPECT_FALSE(dock_swipe(input));
  EXPECT_TRUE(frame(input, 0.26));
  EXPECT_TRUE(dock_swipe(input));
  // An unreadable frame keeps the swallow while active.
  desk().failNext("CGEventCopyIOHIDEvent", 1);
  EXPECT_TRUE(frame(input, 0.3));
  EXPECT_TRUE(frame(input, 0, true));
  EXPECT_FALSE(dock_swipe(input));
  auto events = drain(inboxes.reactor);
  ASSERT_EQ(events.size(), 1u);
  auto& cmd = std::get<quarn_protocol::LayoutCommand>(events[0].get<reactor::Event::Command>()->command.value);
  EXPECT_EQ(cmd.name(), "scroll_strip");
  // Tap recovery resets the recognisers.
  EXPECT_FALSE(frame(input, 0.2));
  EXPECT_TRUE(frame(input, 0.26));
  input.reconcile_after_tap_reenabled();
  EXPECT_EQ(input.column_swipe()->phase(), sys::gesture::ColumnSwipe::Phase::Idle);
  EXPECT_FALSE(dock_swipe(input));
}

TEST_F(GestureInputTest, FramesPostedByTheTrackpadReachTheTap) {
  Input& input = gestures(quarn_protocol::LayoutMode::traditional);
  ASSERT_TRUE(input.has_tap());
  std::vector<in::Fate> fates;
  auto post = [&](double x, bool lifted = false) {
    in::GestureFrame f;
    if (!lifted) f.touches = {{1, x, 0.5}, {2, x + 0.05, 0.5}, {3, x + 0.1, 0.5}};
    in::postGestureFrame(es(), f, in::DockSwipe{1, 0.3}, [&](const in::Delivery& d) { fates.push_back(d.fate); });
    settle();
  };
  post(0.5);
  post(0.3);
  post(0, true);
  // The dock swipes after the first frame (not yet horizontal) pass; the
  // one after the firing frame is swallowed.
  EXPECT_EQ(fates, (std::vector<in::Fate>{in::Fate::delivered, in::Fate::dropped, in::Fate::delivered}));
  EXPECT_EQ(reactor_names(inboxes.reactor), std::vector<std::string>{"Command"});
}

}  // namespace
}  // namespace input_actor_test
}  // namespace quarn_wm::actor::input::testing
