// Joining handler outcomes: lists in order, frame writes in decision order
// with one pending interactive write, present values replacing, layout
// passes added over a common space.
#include "reactor_world.hpp"

namespace reactor_test {
namespace reactor_outcome_test {
namespace {

EventOutcome passes(std::uint8_t n, std::optional<std::uint64_t> on = std::nullopt) {
  EventOutcome o;
  o.layout_passes = n;
  if (on) o.layout_space = space(*on);
  return o;
}

TEST(ReactorOutcome, LayoutRequestsMerge) {
  struct Case {
    const char* what;
    EventOutcome self, other;
    std::uint8_t passes;
    std::optional<SpaceId> space;
  };
  std::vector<Case> cases;
  cases.push_back({"different spaces: all spaces", passes(1, 3), passes(1, 4), 2, std::nullopt});
  cases.push_back({"same space kept", passes(1, 3), passes(1, 3), 2, space(3)});
  cases.push_back({"saturates", passes(100), passes(200), 255, std::nullopt});
  cases.push_back({"none asked: other's space taken", passes(0), passes(2, 5), 2, space(5)});
  cases.push_back({"other without passes keeps self's request", passes(1, 3), passes(0, 9), 1, space(3)});
  cases.push_back({"one side all spaces", passes(1), passes(1, 4), 2, std::nullopt});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.self.merge(std::move(c.other));
    EXPECT_EQ(c.self.layout_passes, c.passes);
    EXPECT_EQ(c.self.layout_space, c.space);
  }
}

TEST(ReactorOutcome, LayoutFlagsJoinOnlyWithPasses) {
  EventOutcome self = passes(1);
  EventOutcome flags_only;
  flags_only.layout_skip_animation = flags_only.layout_allowed_during_drag = true;
  self.merge(std::move(flags_only));
  EXPECT_FALSE(self.layout_skip_animation);
  EventOutcome with_pass = passes(1);
  with_pass.layout_skip_animation = true;
  self.merge(std::move(with_pass));
  EXPECT_TRUE(self.layout_skip_animation);
  EXPECT_FALSE(self.layout_allowed_during_drag);
}

TEST(ReactorOutcome, FrameWritesKeepTheirOrderWithOnePendingInteractiveWrite) {
  const CGRect a{0, 0, 1, 1}, b{0, 0, 2, 2}, c{0, 0, 3, 3};
  {
    EventOutcome self;
    self.set_pending_interactive_write(a, win(1, 1));
    EventOutcome other;
    other.add_frame_write(b, win(1, 2));
    self.merge(std::move(other));
    ASSERT_EQ(self.frame_writes.size(), 2u);
    EXPECT_EQ(self.frame_writes[0], (WindowFrameWriteRequest{a, win(1, 1), true, true, false}));
    EXPECT_EQ(self.frame_writes[1], (WindowFrameWriteRequest{b, win(1, 2), true, false, true}));
    EXPECT_FALSE(self.pending_interactive_write);
  }
  {
    EventOutcome self;
    self.add_frame_write(a, win(1, 1));
    self.set_pending_interactive_write(b, win(1, 2));
    EventOutcome other;
    other.set_pending_interactive_write(c, win(1, 3));
    self.merge(std::move(other));
    ASSERT_EQ(self.frame_writes.size(), 2u);
    EXPECT_EQ(self.frame_writes[1].window, win(1, 2));
    ASSERT_TRUE(self.pending_interactive_write);
    EXPECT_EQ(self.pending_interactive_write->window, win(1, 3));
  }
  {
    EventOutcome self;
    self.set_pending_interactive_write(a, win(1, 1));
    self.merge(EventOutcome{});  // nothing written: the pending write stays pending
    EXPECT_TRUE(self.frame_writes.empty());
    EXPECT_TRUE(self.pending_interactive_write);
  }
}

TEST(ReactorOutcome, ValuesListsAndFlags) {
  EventOutcome self;
  self.space_switch = quarn_protocol::Direction::left;
  self.warp_window = win(1, 1);
  self.inventory_refresh_pids = {1, 2};
  self.window_set_changed = true;
  self.close_request = std::optional<WindowServerId>{};
  EventOutcome other;
  other.warp_window = win(2, 2);
  other.inventory_refresh_pids = {3};
  other.selection_changed_requested = true;
  other.config_update = quarn_wm::config::default_config();
  self.merge(std::move(other));
  EXPECT_EQ(self.space_switch, quarn_protocol::Direction::left) << "absent in other: kept";
  EXPECT_EQ(self.warp_window, win(2, 2));
  EXPECT_EQ(self.inventory_refresh_pids, (std::vector<Pid>{1, 2, 3}));
  EXPECT_TRUE(self.window_set_changed && self.selection_changed_requested);
  ASSERT_TRUE(self.close_request);
  EXPECT_FALSE(*self.close_request) << "the focused window's close request stays";
  EXPECT_TRUE(self.config_update);
}

// A copy owns its lists: what is added to one is not in the other, and each
// drops its own entries.
TEST(ReactorOutcome, ACopyOwnsItsLists) {
  EventOutcome original;
  original.inventory_refresh_pids = {1};
  original.printed_lines.push_back("a line longer than a short string's buffer");
  EventOutcome copy = original;
  EventOutcome more;
  more.inventory_refresh_pids = {2};
  more.printed_lines.push_back("another line longer than a short string's buffer");
  copy.merge(std::move(more));
  EXPECT_EQ(original.inventory_refresh_pids, (std::vector<Pid>{1}));
  EXPECT_EQ(original.printed_lines.size(), 1u);
  EXPECT_EQ(copy.inventory_refresh_pids, (std::vector<Pid>{1, 2}));
  EXPECT_EQ(copy.printed_lines.size(), 2u);
  original = copy;
  copy.inventory_refresh_pids.clear();
  EXPECT_EQ(original.inventory_refresh_pids, (std::vector<Pid>{1, 2})) << "assigned, not shared";
  // Taken as a vector (as the workflows take the layout events), the list is left empty.
  std::vector<std::string> lines = std::move(original.printed_lines);
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_TRUE(original.printed_lines.empty());
}

}  // namespace
}  // namespace reactor_outcome_test
}  // namespace reactor_test
