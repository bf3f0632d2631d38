// The stack-line actor on the simulated window server: change detection,
// spaces, fullscreen, enabling and disabling, the segment hit test, the
// `click` hover mode and its activations.
#include <gtest/gtest.h>

#include <algorithm>

#include "actor/stack_line/stack_line.hpp"
#include "common/default_config.hpp"
#include "platform/ui/overlay_server.hpp"
#include "sim_fixture.hpp"

namespace quarn_wm::stack_line_actor_test {

using actor::stack_line::StackLine;
using layout::GroupContainerInfo;
using layout::NodeId;
using quarn_protocol::LayoutKind;
using quarn_protocol::WindowId;
using sys::screen::SpaceId;
namespace sl = ui::stack_line;

config::Config stack_config(bool enabled, config::StackLineHoverMode hover = config::StackLineHoverMode::Hover) {
  auto c = config::Config::parse(config::default_config_text());
  EXPECT_TRUE(c);
  c->settings.ui.stack_line.enabled = enabled;
  c->settings.ui.stack_line.hover = hover;
  return *c;
}

sl::GroupInfo group(uint32_t node, SpaceId space, sl::CGRect frame, std::size_t n, std::size_t selected = 0,
                    LayoutKind kind = LayoutKind::horizontal_stack) {
  GroupContainerInfo g;
  g.node = NodeId{node, 1};
  g.container_kind = kind;
  g.frame = frame;
  g.total_count = n;
  g.selected_index = selected;
  for (std::size_t i = 0; i < n; ++i) g.windows.push_back(WindowId{812, static_cast<uint32_t>(100 + i)});
  return {g, space};
}

sl::GroupsUpdated groups(std::vector<SpaceId> active, SpaceId space, std::vector<sl::GroupInfo> list,
                         bool fullscreen = false) {
  return {std::move(active), space, std::move(list), fullscreen};
}

class StackLineActorTest : public testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    velmora::ui::overlay_server::reset();
    auto [tx, rx] = velmora::channel<actor::reactor::Event>();
    reactor_rx.emplace(std::move(rx));
    reactor_tx.emplace(tx);
    line.emplace(stack_config(true), tx, hits);
  }
  void TearDown() override {
    line.reset();
    SimDesktopTest::TearDown();
  }
  int calls(std::string_view name) const {
    auto all = desk().wsCalls();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto& c) { return c.name == name; }));
  }
  // The windows focused through the reactor so far.
  std::vector<WindowId> focused() {
    std::vector<WindowId> out;
    for (auto& e : testing::drain(*reactor_rx))
      if (auto* c = std::get_if<actor::reactor::Event::Command>(&e.value))
        if (auto* r = std::get_if<quarn_protocol::ReactorCommand>(&c->command.value))
          if (auto* f = std::get_if<quarn_protocol::ReactorCommand::FocusWindow>(&r->value)) {
            EXPECT_FALSE(f->window_server_id);
            out.push_back(f->window_id);
          }
    return out;
  }
  const sl::GroupIndicatorWindow& only_indicator() const {
    EXPECT_EQ(line->indicators().size(), 1u);
    return line->indicators().begin()->second;
  }

  sl::SharedHitRects hits = sl::new_shared_hit_rects();
  std::optional<velmora::Receiver<actor::reactor::Event>> reactor_rx;
  std::optional<velmora::Sender<actor::reactor::Event>> reactor_tx;
  std::optional<StackLine> line;
  const SpaceId one{1}, two{2};
};

TEST_F(StackLineActorTest, RedrawsOnlyWhenAGroupChangesAtHalfPointResolution) {
  line->handle_event(groups({one}, one, {group(1, one, {100, 100, 400, 300}, 2)}));
  ASSERT_EQ(line->indicators().size(), 1u);
  // Horizontal: along the top edge, one point above it, 20 thick.
  EXPECT_EQ(only_indicator().frame(), (sl::CGRect{100, 99, 400, 20}));
  EXPECT_EQ(*hits->load(), (std::vector<ui::Rect>{{100, 99, 400, 20}}));
  struct Case {
    double dx;
    bool redrawn;
  } cases[] = {{0.2, false}, {0.3, true}, {0.3, false}};
  for (const Case& c : cases) {
    const int drawn = calls("SLWindowContextCreate");
    line->handle_event(groups({one}, one, {group(1, one, {100 + c.dx, 100, 400, 300}, 2)}));
    EXPECT_EQ(calls("SLWindowContextCreate") > drawn, c.redrawn) << c.dx;
  }
}

TEST_F(StackLineActorTest, SpacesFullscreenAndRemovedGroups) {
  line->handle_event(groups({one, two}, one, {group(1, one, {0, 100, 300, 300}, 2)}));
  const std::vector<sl::GroupInfo> on_space_two{group(2, two, {0, 500, 300, 300}, 3),
                                                group(3, two, {400, 500, 300, 300}, 2)};
  line->handle_event(groups({one, two}, two, on_space_two));
  ASSERT_EQ(line->indicators().size(), 3u);
  const uint32_t on_two = line->indicators().at(NodeId{2, 1}).window_id();

  // Fullscreen on space two: ordered out and unpublished, kept.
  line->handle_event(groups({one, two}, two, on_space_two, true));
  EXPECT_EQ(line->indicators().size(), 3u);
  EXPECT_FALSE(desk().window(on_two)->spec.orderedIn);
  EXPECT_EQ(hits->load()->size(), 1u);
  line->handle_event(groups({one, two}, two, on_space_two, false));
  EXPECT_TRUE(desk().window(on_two)->spec.orderedIn);
  EXPECT_EQ(hits->load()->size(), 3u);

  // A group gone from its space: cleared and released.
  line->handle_event(groups({one, two}, two, {group(2, two, {0, 500, 300, 300}, 3)}));
  EXPECT_EQ(line->indicators().size(), 2u);
  // Space two inactive: its indicators and cache entry go.
  line->handle_event(groups({one}, one, {group(1, one, {0, 100, 300, 300}, 2)}));
  EXPECT_EQ(line->indicators().size(), 1u);
  EXPECT_FALSE(desk().overlayWindow(on_two));
  EXPECT_FALSE(line->group_cache().count(two));
  // No active space at all: nothing left.
  line->handle_event(groups({}, one, {}));
  EXPECT_TRUE(line->indicators().empty());
  EXPECT_TRUE(hits->load()->empty());
}

TEST_F(StackLineActorTest, ConfigurationSwitchesTheLineOnAndOff) {
  line->handle_event(groups({one}, one, {group(1, one, {0, 100, 300, 300}, 2)}));
  const uint32_t window = only_indicator().window_id();
  line->handle_event(sl::ConfigUpdated{stack_config(false)});
  EXPECT_TRUE(line->indicators().empty());
  EXPECT_TRUE(line->group_cache().empty());
  EXPECT_TRUE(hits->load()->empty());
  EXPECT_FALSE(desk().overlayWindow(window));
  // Disabled: groups are dropped whole, not even cached.
  line->handle_event(groups({one}, one, {group(1, one, {0, 100, 300, 300}, 2)}));
  EXPECT_TRUE(line->indicators().empty());
  EXPECT_TRUE(line->group_cache().empty());
  // Enabled again: the next groups count as changed.
  line->handle_event(sl::ConfigUpdated{stack_config(true)});
  EXPECT_TRUE(line->indicators().empty());
  line->handle_event(groups({one}, one, {group(1, one, {0, 100, 300, 300}, 2)}));
  EXPECT_EQ(line->indicators().size(), 1u);
  // Enabled to enabled: redrawn in place with the new look.
  auto thicker = stack_config(true);
  thicker.settings.ui.stack_line.thickness = 30;
  line->handle_event(sl::ConfigUpdated{thicker});
  EXPECT_EQ(only_indicator().config().thickness, 30);
  EXPECT_EQ(only_indicator().frame(), (sl::CGRect{0, 99, 300, 20}));
}

TEST(StackLineIndicatorRect, NoThickerThanTheStackItBelongsTo) {
  using actor::stack_line::indicator_rect;
  struct Case {
    const char* what;
    LayoutKind kind;
    sl::CGRect frame;
    double thickness;
    sl::CGRect rect;
  } cases[] = {
      {"a horizontal stack: along its top edge, a spacing above it", LayoutKind::horizontal_stack,
       {100, 100, 400, 300}, 20, {100, 99, 400, 20}},
      {"a vertical stack: along its left edge", LayoutKind::vertical_stack, {100, 100, 400, 300}, 20,
       {99, 100, 20, 300}},
      {"a thickness beyond a horizontal stack: the band it keeps free", LayoutKind::horizontal_stack,
       {100, 100, 400, 300}, 100000, {100, 99, 400, 150}},
      {"a thickness beyond a vertical stack: no longer than the stack either", LayoutKind::vertical_stack,
       {100, 100, 400, 300}, 100000, {99, 100, 150, 300}},
      {"a stack narrower than twice the thickness: a line twice as long as thick",
       LayoutKind::horizontal_stack, {0, 0, 30, 300}, 20, {0, -1, 40, 20}},
      {"a thickness beyond a narrow stack: cut to its band and to half its length",
       LayoutKind::horizontal_stack, {0, 0, 30, 300}, 100000, {0, -1, 30, 15}},
      {"an empty frame: no line", LayoutKind::vertical_stack, {10, 10, 0, 0}, 20, {9, 10, 0, 0}},
  };
  for (const Case& c : cases) {
    GroupContainerInfo g;
    g.container_kind = c.kind;
    g.frame = c.frame;
    EXPECT_EQ(indicator_rect(g, c.thickness, 1), c.rect) << c.what;
  }
}

TEST_F(StackLineActorTest, AThicknessBeyondTheStackDrawsALineInsideIt) {
  auto thick = stack_config(true);
  thick.settings.ui.stack_line.thickness = 100000;
  line.emplace(thick, *reactor_tx, hits);
  line->handle_event(groups({one}, one, {group(1, one, {100, 100, 400, 300}, 3)}));
  const sl::GroupIndicatorWindow& shown = only_indicator();
  EXPECT_EQ(shown.frame(), (sl::CGRect{100, 99, 400, 150}));
  EXPECT_EQ(*hits->load(), (std::vector<ui::Rect>{{100, 99, 400, 150}}));
  // The track, its separators and the selected segment fill the window across, no more.
  ASSERT_FALSE(shown.root()->sublayers().empty());
  for (const velmora::ui::LayerRef& layer : shown.root()->sublayers()) {
    EXPECT_GE(layer->frame().y, 0);
    EXPECT_LE(layer->frame().y + layer->frame().height, 150);
  }
}

TEST_F(StackLineActorTest, ClicksHitSegmentsInsideTheFrameOnly) {
  // Horizontal (0, 99, 300, 20), three segments of 100; vertical (600, 100, 20, 300), counted from the bottom.
  line->handle_event(groups({one}, one,
                            {group(1, one, {0, 100, 300, 300}, 3),
                             group(2, one, {601, 100, 300, 300}, 3, 0, LayoutKind::vertical_stack),
                             group(3, one, {0, 500, 300, 300}, 2, 0, LayoutKind::horizontal)}));
  EXPECT_EQ(line->indicators().size(), 2u);
  EXPECT_EQ(sink->count("Unexpected container kind for group"), 1);
  struct Case {
    ui::Point at;
    std::optional<uint32_t> window;
  } cases[] = {
      {{0, 99}, 100},   {{299.9, 118.9}, 102}, {{300, 110}, std::nullopt}, {{150, 119}, std::nullopt},
      {{100, 110}, 101}, {{605, 399.5}, 100},   {{605, 101}, 102},          {{605, 400}, std::nullopt},
  };
  for (const Case& c : cases) {
    line->handle_event(sl::IndicatorClicked{c.at});
    auto got = focused();
    if (c.window) {
      ASSERT_EQ(got.size(), 1u) << c.at.x << "," << c.at.y;
      EXPECT_EQ(got[0].idx, *c.window) << c.at.x << "," << c.at.y;
    } else {
      EXPECT_TRUE(got.empty()) << c.at.x << "," << c.at.y;
    }
  }
}

TEST_F(StackLineActorTest, ClickModeActivatesOncePerSegmentEntered) {
  line.emplace(stack_config(true, config::StackLineHoverMode::Click), *reactor_tx, hits);
  line->handle_event(groups({one}, one, {group(1, one, {0, 100, 300, 300}, 3)}));
  struct Step {
    ui::Point at;
    bool inside;
    std::vector<uint32_t> focused;
  } steps[] = {
      {{50, 110}, true, {100}}, {{60, 110}, true, {}},     {{150, 110}, true, {101}},
      {{150, 110}, false, {}},  {{150, 110}, true, {101}},
  };
  for (const Step& s : steps) {
    line->handle_event(sl::IndicatorHover{s.at, s.inside});
    std::vector<uint32_t> got;
    for (auto w : focused()) got.push_back(w.idx);
    EXPECT_EQ(got, s.focused) << s.at.x << " " << s.inside;
    EXPECT_EQ(line->pointer_shown(), s.inside);
  }
}

TEST_F(StackLineActorTest, ActivationOutsideTheWindowListFocusesNothing) {
  auto g = group(1, one, {0, 100, 300, 300}, 3);
  g.group.windows.resize(1);  // three segments, one window known
  line->handle_event(groups({one}, one, {g}));
  line->handle_event(sl::IndicatorClicked{{150, 110}});
  EXPECT_TRUE(focused().empty());
  EXPECT_EQ(sink->count("Group indicator activated with invalid segment index"), 1);
  line->handle_indicator_activated(NodeId{9, 1}, 0);
  EXPECT_EQ(sink->count("Group indicator activated but not found in map"), 1);
  line->handle_event(sl::IndicatorClicked{{50, 110}});
  EXPECT_EQ(focused().size(), 1u);
}

}  // namespace quarn_wm::stack_line_actor_test
