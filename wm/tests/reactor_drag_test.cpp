// Window drag and drop on the simulated desktop: drags begun by the modifier
// and by the window server, the drop preview of the intent under the
// pointer (and the overlay that shows it), the drop, re-homing on another
// display, and configuration changes during a drag.
#include <functional>

#include "platform/input/event_system.hpp"
#include "reactor_layout_world.hpp"

namespace reactor_test {
namespace reactor_drag_test {
namespace {

namespace drag = quarn_wm::actor::drag;
namespace ui = quarn_wm::ui;
using quarn_wm::layout::WindowDropAction;

// What the overlay was asked to do.
struct PreviewLog {
  int created = 0;
  std::vector<ui::DragPreviewRequest> shown;
  int hidden = 0;
  bool fail_create = false;
};

class RecordingPreview : public ui::DragPreview {
 public:
  explicit RecordingPreview(std::shared_ptr<PreviewLog> log) : log_(std::move(log)) {}
  velmora::Status show(const ui::DragPreviewRequest& request) override {
    log_->shown.push_back(request);
    return {};
  }
  velmora::Status hide() override {
    ++log_->hidden;
    return {};
  }

 private:
  std::shared_ptr<PreviewLog> log_;
};

constexpr Pid kPid = 812;  // the desktop's running application

class Drag : public LayoutWorld {
 protected:
  void SetUp() override {
    LayoutWorld::SetUp();
    preview = std::make_shared<PreviewLog>();
  }

  Reactor& start() {
    Reactor& r = reactor();
    r.drag_preview_factory = [log = preview](const ui::DragPreviewRequest&)
        -> velmora::Result<std::shared_ptr<ui::DragPreview>> {
      ++log->created;
      if (log->fail_create) return velmora::fail("no overlay window");
      return std::shared_ptr<ui::DragPreview>(std::make_shared<RecordingPreview>(log));
    };
    return r;
  }

  // A window of the desktop's application, known and tiled on the space,
  // with the desktop's own window under it where the layout put it.
  void tiled_window(std::uint32_t n, SpaceId s) {
    tile(win(kPid, n), wsid(n), s);
  }
  void lay_out_and_mirror() {
    Reactor& r = reactor();
    r.workspace_switch.workspace_switch_pending = 1;  // the instant path records the frames
    r.update_layout(false, false, std::nullopt);
    r.workspace_switch.workspace_switch_pending.reset();
    for (auto& [w, record] : r.window_store.windows) {
      if (!record.info || !record.info->info.sys_id) continue;
      velmora::platform::WindowSpec spec;
      spec.id = record.info->info.sys_id->value;
      spec.pid = kPid;
      spec.frame = record.info->frame;
      desk().closeWindow(spec.id);
      ASSERT_NE(desk().openWindow(spec), 0u);
    }
    quiet();
  }
  // A and B side by side on one display.
  // On the desktop's own display and space, so the window server agrees.
  void one_display() {
    const auto d = desk().displays().at(0);
    home = space(d.currentSpace);
    bounds = d.bounds;
    launch(kPid);
    show({screen(d.bounds.x, d.bounds.y, d.bounds.width, d.bounds.height, d.currentSpace, d.uuid)});
    tiled_window(11, home);
    tiled_window(12, home);
    lay_out_and_mirror();
  }
  SpaceId home = space(7);
  CGRect bounds{0, 0, 1000, 800};
  void two_displays() {
    launch(kPid);
    show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(1000, 0, 1000, 800, 8, "UUID-B")});
    tiled_window(11, space(7));
    tiled_window(12, space(7));
    expose(space(8));
    tiled_window(21, space(8));
    lay_out_and_mirror();
  }

  // The desktop's window in front of the others.
  void on_top(std::uint32_t n) {
    velmora::platform::WindowSpec spec;
    spec.id = n;
    spec.pid = kPid;
    spec.frame = recorded(win(kPid, n));
    desk().closeWindow(n);
    ASSERT_NE(desk().openWindow(spec), 0u);
  }
  static void point_at(Point p) { velmora::platform::input::EventSystem::shared().warpCursor(p); }
  void press_at(Point p, MouseButton button = MouseButton::Left) {
    point_at(p);
    reactor().process_event(Event::ModifierMouseDown{button, p, ModifierAction::Move});
  }
  void move_to(Point p) {
    point_at(p);
    reactor().process_event(Event::DragMotion{DragMotion{p}});
  }
  const drag::ActiveDrag* active() { return reactor().drag_actor.active(); }
  std::optional<drag::DropTarget> validated() {
    if (!active()) return std::nullopt;
    if (auto* v = std::get_if<drag::PreviewValidated>(&active()->preview)) return v->target;
    return std::nullopt;
  }

  std::shared_ptr<PreviewLog> preview;
};

// Under load the press is handled after the pointer moved on: the drag takes
// the window the button went down on, not the one under the pointer by then.
TEST_F(Drag, APressHandledLateDragsTheWindowItWasMadeOn) {
  one_display();
  Reactor& r = start();
  const CGRect a = recorded(win(kPid, 11)), b = recorded(win(kPid, 12));
  point_at({b.x + b.width / 2, b.y + b.height / 2});
  r.process_event(Event::ModifierMouseDown{MouseButton::Left, {a.x + a.width / 2, a.y + a.height / 2}, ModifierAction::Move});
  ASSERT_TRUE(active());
  EXPECT_EQ(active()->window, win(kPid, 11));
  EXPECT_EQ(active()->start_frame, a);
}

TEST_F(Drag, ModifierDragSwapsWithThePreviewOnTheTarget) {
  one_display();
  Reactor& r = start();
  const CGRect a = recorded(win(kPid, 11)), b = recorded(win(kPid, 12));
  press_at({a.x + a.width / 2, a.y + a.height / 2});
  ASSERT_TRUE(active());
  EXPECT_EQ(active()->mode, drag::DragKind::ModifierMove);
  EXPECT_EQ(active()->scene.targets.size(), 1u);
  EXPECT_EQ(active()->start_frame, a);
  EXPECT_EQ(r.dragged_window, win(kPid, 11));
  ASSERT_TRUE(r.drag_state);
  EXPECT_EQ(r.drag_state->phase, drag::DragState::Phase::Active);
  // Over its own place: the preview shows the window going back there.
  ASSERT_EQ(preview->shown.size(), 1u);
  EXPECT_EQ(preview->shown.back().frame, a);

  move_to({b.x + b.width / 2, b.y + b.height / 2});
  auto target = validated();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->intent.action, WindowDropAction::swap());
  EXPECT_EQ(target->preview_area, b) << "a swap previews the target's own rectangle";
  EXPECT_EQ(preview->shown.back().frame, b);
  EXPECT_EQ(preview->created, 1) << "one overlay per drag, then only moved";

  r.process_event(Event::MouseUp{MouseButton::Left});
  EXPECT_FALSE(r.drag_state);
  EXPECT_FALSE(r.dragged_window);
  std::map<WindowId, CGRect> frames;
  for (const auto& [w, f] : engine_frames(home, bounds)) frames[w] = f;
  EXPECT_EQ(frames[win(kPid, 11)], b);
  EXPECT_EQ(frames[win(kPid, 12)], a);
}

// A drag that ends with the window exactly in its place needs no write
// afterwards, and the drag's own writes are never read back: they are done
// with when it ends. The application's next resize of the window, whose report
// names the drag's last write, is then taken for what it is and laid out,
// where it passed for the echo of that write and stayed as the application
// left it. Let go on the other window's slot (a swap), or cancelled with the
// pointer back where it began.
struct EndInPlace {
  const char* name;
  bool cancel;
};
void PrintTo(const EndInPlace& c, std::ostream* os) { *os << c.name; }

class DragEndedInPlace : public Drag, public ::testing::WithParamInterface<EndInPlace> {};

TEST_P(DragEndedInPlace, TheApplicationsNextResizeIsLaidOut) {
  one_display();
  Reactor& r = start();
  const CGRect a = recorded(win(kPid, 11)), b = recorded(win(kPid, 12));
  ASSERT_EQ(a.width, b.width);
  const Point centre_a{a.x + a.width / 2, a.y + a.height / 2}, centre_b{b.x + b.width / 2, b.y + b.height / 2};
  press_at(centre_a);
  move_to(centre_b);
  ASSERT_TRUE(active());
  ASSERT_EQ(active()->current_frame, b) << "over the other window's slot exactly";
  CGRect place = b;
  if (GetParam().cancel) {
    move_to(centre_a);
    ASSERT_TRUE(active());
    ASSERT_EQ(active()->current_frame, a) << "back on its own slot exactly";
    place = a;
  }
  ASSERT_TRUE(r.tx_store.get(wsid(11)) && r.tx_store.get(wsid(11))->target) << "the drag wrote the window";
  if (GetParam().cancel)
    r.process_event(Event::DragCancel{});
  else
    r.process_event(Event::MouseUp{MouseButton::Left});
  ASSERT_FALSE(active());
  ASSERT_EQ(recorded(win(kPid, 11)), place);
  const std::optional<quarn_wm::model::TxRecord> tx = r.tx_store.get(wsid(11));
  ASSERT_TRUE(tx);
  EXPECT_FALSE(tx->target) << "the drag's write is not waited for";
  quiet();

  CGRect narrower = place;
  narrower.width -= 200;
  r.process_event(Event::WindowFrameChanged{win(kPid, 11), narrower, tx->txid, Requested{false}, MouseState::Up});
  std::map<WindowId, CGRect> written;
  for (const auto& q : only<Request::SetWindowFrame>(apps.at(kPid).requests())) written[q.window] = q.frame;
  for (const auto& q : only<Request::SetBatchWindowFrame>(apps.at(kPid).requests()))
    for (const auto& [w, f] : q.frames) written[w] = f;
  EXPECT_FALSE(written.empty()) << "the resized window and its neighbour are laid out";
  std::map<WindowId, CGRect> wanted;
  for (const auto& [w, f] : engine_frames(home, bounds)) wanted[w] = whole_point_frame(f);
  EXPECT_EQ(recorded(win(kPid, 11)), wanted[win(kPid, 11)]);
  EXPECT_EQ(recorded(win(kPid, 12)), wanted[win(kPid, 12)]);
}

INSTANTIATE_TEST_SUITE_P(Endings, DragEndedInPlace,
                         ::testing::Values(EndInPlace{"DroppedOnTheOthersSlot", false},
                                           EndInPlace{"CancelledBackOnItsOwn", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Drag, ReleasingTheOtherButtonKeepsTheDrag) {
  one_display();
  start();
  const CGRect a = recorded(win(kPid, 11));
  press_at({a.x + 10, a.y + 10});
  reactor().process_event(Event::MouseUp{MouseButton::Right});
  EXPECT_TRUE(active());
  reactor().process_event(Event::MouseUp{MouseButton::Left});
  EXPECT_FALSE(active());
}

struct ConfiguredDrop {
  const char* name;
  quarn_wm::config::MouseDropAction configured;
  WindowDropAction want;
};

// Each configured action in a world of its own.
class DragInsertThatChangesNothing : public Drag, public ::testing::WithParamInterface<ConfiguredDrop> {};

TEST_P(DragInsertThatChangesNothing, BecomesTheConfiguredDrop) {
  config.settings.drag_drop.drop_action = GetParam().configured;
  one_display();
  start();
  const CGRect a = recorded(win(kPid, 11)), b = recorded(win(kPid, 12));
  ASSERT_LT(a.x, b.x) << "A left of B";
  press_at({a.x + a.width / 2, a.y + a.height / 2});
  // B's west band: inserting A left of B leaves A where it is.
  move_to({b.x + 5, b.y + b.height / 2});
  auto target = validated();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->intent.zone, drag::DropZone::West);
  EXPECT_EQ(target->intent.action, GetParam().want);
  ASSERT_FALSE(preview->shown.empty());
  EXPECT_EQ(preview->shown.back().intent.action, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DragInsertThatChangesNothing,
    ::testing::Values(ConfiguredDrop{"Swap", quarn_wm::config::MouseDropAction::Swap, WindowDropAction::swap()},
                      ConfiguredDrop{"Stack", quarn_wm::config::MouseDropAction::Stack, WindowDropAction::stack()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Drag, IntentsWithoutAPreviewAreMarkedUnavailable) {
  one_display();
  Reactor& r = start();
  const CGRect a = recorded(win(kPid, 11)), b = recorded(win(kPid, 12));
  press_at({a.x + a.width / 2, a.y + a.height / 2});
  // The dragged window has left its layout: an insert beside B cannot be simulated.
  auto ws = r.layout_engine.virtual_workspace_manager.active_workspace(home);
  ASSERT_TRUE(ws);
  ASSERT_TRUE(r.layout_engine.workspace_tree(*ws).remove_window(win(kPid, 11)));
  move_to({b.x + 5, b.y + b.height / 2});
  ASSERT_TRUE(active());
  EXPECT_TRUE(std::holds_alternative<drag::PreviewNone>(active()->preview)) << "none is left";
  ASSERT_FALSE(active()->unavailable.empty());
  EXPECT_EQ(active()->unavailable.front().window, win(kPid, 12));
  EXPECT_EQ(active()->unavailable.front().zone, drag::DropZone::West);
  EXPECT_GE(sink->count("drop preview could not be computed for intent; marking zone unavailable"), 1);
}

struct NoOverlayCase {
  const char* name;
  bool preview_setting;
  bool mission_control;
};

// Each case in a world of its own (the reactor reads the preview setting when it is made).
class DragNoOverlay : public Drag, public ::testing::WithParamInterface<NoOverlayCase> {};

TEST_P(DragNoOverlay, WithPreviewsOffOrMissionControlShowing) {
  const NoOverlayCase& c = GetParam();
  config.settings.drag_drop.preview = c.preview_setting;
  one_display();
  Reactor& r = start();
  r.mission_control_active = c.mission_control;
  const CGRect a = recorded(win(kPid, 11)), b = recorded(win(kPid, 12));
  press_at({a.x + a.width / 2, a.y + a.height / 2});
  move_to({b.x + b.width / 2, b.y + b.height / 2});
  EXPECT_TRUE(validated()) << "the target is still worked out";
  EXPECT_EQ(preview->created, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DragNoOverlay,
                         ::testing::Values(NoOverlayCase{"PreviewsOff", false, false},
                                           NoOverlayCase{"MissionControl", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Drag, OverlayFailuresAreWarnedAndRetried) {
  one_display();
  start();
  preview->fail_create = true;
  const CGRect a = recorded(win(kPid, 11)), b = recorded(win(kPid, 12));
  press_at({a.x + a.width / 2, a.y + a.height / 2});
  EXPECT_EQ(logged("failed to update drag preview").size(), 1u);
  EXPECT_FALSE(reactor().drop_preview);
  preview->fail_create = false;
  move_to({b.x + b.width / 2, b.y + b.height / 2});
  EXPECT_TRUE(reactor().drop_preview) << "the next update makes one";
}

TEST_F(Drag, TiledWindowDroppedOnTheOtherDisplayIsReHomed) {
  two_displays();
  Reactor& r = start();
  const CGRect a = recorded(win(kPid, 11));
  press_at({a.x + a.width / 2, a.y + a.height / 2});
  move_to({1500, 700});
  ASSERT_TRUE(active());
  EXPECT_EQ(active()->current_space, space(8));
  EXPECT_FALSE(validated()) << "a drag off its space has no target";
  r.process_event(Event::MouseUp{MouseButton::Left});

  const auto& record = r.window_store.windows.at(win(kPid, 11));
  ASSERT_TRUE(record.workspace);
  EXPECT_EQ(record.workspace->space, space(8));
  EXPECT_EQ(r.window_store.window_server_records.at(wsid(11)).space, space(8));
  EXPECT_EQ(logged("re-adding dragged window in its final space").size(), 1u);
  // Laid out with the window already there, and gone from the display it left.
  EXPECT_EQ(r.layout_engine.space_for_window(win(kPid, 11)), space(8));
  EXPECT_EQ(engine_frames(space(7), {0, 0, 1000, 800}),
            (std::vector<std::pair<WindowId, CGRect>>{{win(kPid, 12), {0, 0, 1000, 800}}}));
  EXPECT_EQ(engine_frames(space(8), {1000, 0, 1000, 800}).size(), 2u);
}

TEST_F(Drag, FloatingWindowDroppedElsewhereForgetsItsPositions) {
  two_displays();
  Reactor& r = start();
  focus(win(kPid, 11));
  r.process_event(Event::Command{quarn_protocol::Command{
      quarn_protocol::LayoutCommand{quarn_protocol::LayoutCommand::ToggleWindowFloating{}}}});
  ASSERT_TRUE(r.layout_engine.is_window_floating(win(kPid, 11)));
  auto ws7 = r.layout_engine.virtual_workspace_manager.active_workspace(space(7));
  auto ws8 = r.layout_engine.virtual_workspace_manager.active_workspace(space(8));
  ASSERT_TRUE(ws7 && ws8);
  r.layout_engine.floating_positions.insert(space(7), *ws7, win(kPid, 11), {1, 2, 300, 200});
  lay_out_and_mirror();
  const CGRect a = recorded(win(kPid, 11));
  on_top(11);
  press_at({a.x + 5, a.y + 5});
  ASSERT_TRUE(active());
  EXPECT_FALSE(active()->tiled);
  EXPECT_FALSE(r.dragged_window) << "only a tiled window is held in place";
  move_to({1500, 400});
  const CGRect released = active()->current_frame;
  r.process_event(Event::MouseUp{MouseButton::Left});
  EXPECT_TRUE(r.layout_engine.floating_positions.workspace_positions(space(7), *ws7).empty());
  EXPECT_EQ(r.layout_engine.floating_positions.workspace_positions(space(8), *ws8),
            (std::vector<std::pair<WindowId, CGRect>>{{win(kPid, 11), released}}));
}

TEST_F(Drag, DragSeenThroughFrameChangesWithTheButtonDown) {
  one_display();
  Reactor& r = start();
  const CGRect a = recorded(win(kPid, 11));
  CGRect moved = a;
  moved.x += 30;
  r.process_event(Event::WindowFrameChanged{win(kPid, 11), moved, std::nullopt, Requested{false}, MouseState::Down});
  ASSERT_TRUE(active());
  EXPECT_EQ(active()->mode, drag::DragKind::Move);
  EXPECT_TRUE(active()->tiled);
  EXPECT_EQ(r.dragged_window, win(kPid, 11));
  EXPECT_TRUE(r.drag_active_flag->load()) << "published after the event";

  CGRect resized = moved;
  resized.width -= 50;
  r.process_event(Event::WindowFrameChanged{win(kPid, 11), resized, std::nullopt, Requested{false}, MouseState::Down});
  ASSERT_TRUE(active());
  EXPECT_EQ(active()->mode, drag::DragKind::Resize);
  EXPECT_EQ(active()->current_frame, resized);

  r.process_event(Event::DragCancel{});
  EXPECT_FALSE(r.drag_state);
  EXPECT_FALSE(r.dragged_window);
  EXPECT_FALSE(r.drag_active_flag->load());
}

// A modifier drag of a tiled window cancelled midway, by the input side or by
// a drag setting changed meanwhile: the window is written back to its place
// from where the drag left it, and its record says so.
class CancelledDrag : public Drag {
 protected:
  void cancel_midway(const std::function<void(Reactor&)>& cancel) {
    one_display();
    Reactor& r = start();
    const CGRect a = recorded(win(kPid, 11)), b = recorded(win(kPid, 12));
    press_at({a.x + 10, a.y + 10});
    move_to({b.x + b.width / 2, b.y + b.height / 2});
    ASSERT_TRUE(active());
    ASSERT_FALSE(active()->current_frame == a);
    quiet();
    cancel(r);
    EXPECT_FALSE(r.drag_state);
    EXPECT_FALSE(r.drop_preview) << "the overlay goes with the drag";
    std::vector<CGRect> written;
    const std::vector<Request> sent = apps.at(kPid).requests();
    for (const auto& q : only<Request::SetWindowFrame>(sent))
      if (q.window == win(kPid, 11)) written.push_back(q.frame);
    for (const auto& q : only<Request::SetBatchWindowFrame>(sent))
      for (const auto& [w, f] : q.frames)
        if (w == win(kPid, 11)) written.push_back(f);
    ASSERT_EQ(written.size(), 1u) << "the window goes back to its place";
    EXPECT_EQ(written[0], a);
    EXPECT_EQ(recorded(win(kPid, 11)), a);
    EXPECT_EQ(recorded(win(kPid, 12)), b) << "its neighbour stays";
  }
};

TEST_F(CancelledDrag, ByTheInputSidePutsATiledWindowBack) {
  cancel_midway([](Reactor& r) { r.process_event(Event::DragCancel{}); });
}

TEST_F(CancelledDrag, ByADragSettingChangedMeanwhilePutsATiledWindowBack) {
  cancel_midway([this](Reactor& r) {
    quarn_wm::config::Config changed = config;
    changed.settings.drag_drop.drop_zone_fraction = config.settings.drag_drop.drop_zone_fraction / 2;
    r.process_event(Event::ConfigUpdated{changed});
  });
}

TEST_F(Drag, ConfigurationUpdatesDuringADrag) {
  one_display();
  Reactor& r = start();
  const CGRect a = recorded(win(kPid, 11));
  press_at({a.x + a.width / 2, a.y + a.height / 2});
  ASSERT_TRUE(active());

  // A setting outside drag and drop keeps the drag.
  quarn_wm::config::Config other = config;
  other.settings.mouse_follows_focus = !other.settings.mouse_follows_focus;
  r.process_event(Event::ConfigUpdated{other});
  EXPECT_TRUE(active());

  // Previews off: the overlay is hidden, the drag goes on only when the
  // drag settings are untouched, so it ends here too.
  quarn_wm::config::Config no_preview = other;
  no_preview.settings.drag_drop.preview = false;
  const int hidden = preview->hidden;
  r.process_event(Event::ConfigUpdated{no_preview});
  EXPECT_FALSE(active()) << "a changed drag setting cancels the drag";
  EXPECT_FALSE(r.drop_preview_enabled);
  EXPECT_FALSE(r.drop_preview) << "the overlay went with the drag";
  EXPECT_GE(preview->hidden, hidden);

  // With previews off a new drag makes no overlay.
  const int created = preview->created;
  press_at({a.x + a.width / 2, a.y + a.height / 2});
  EXPECT_TRUE(active());
  EXPECT_EQ(preview->created, created);
}

}  // namespace
}  // namespace reactor_drag_test
}  // namespace reactor_test
