#include <gtest/gtest.h>

#include "model/floating.hpp"
#include "model_test_support.hpp"

namespace model_floating_test {
namespace {
using namespace quarn_wm::model;
using namespace model_test;

const VirtualWorkspaceId kWs{1, 1};
const VirtualWorkspaceId kOtherWs{2, 1};

TEST(FloatingManager, ActiveSetsAndRemoval) {
  FloatingManager m;
  const WindowId a = win(7, 1), b = win(7, 2), c = win(12, 1);
  for (WindowId w : {a, b, c}) m.add_floating(w);
  m.add_active(space(1), 7, a);
  m.add_active(space(2), 7, b);
  m.add_active(space(2), 12, c);
  m.last_floating_focus = a;
  m.floating_fullscreen[a] = FloatingFullscreenKind::within_gaps;

  m.remove_active(a);
  EXPECT_TRUE(m.active_floating_windows.at(space(1)).empty()) << "the process entry goes, the space's stays";
  EXPECT_TRUE(m.is_floating(a)) << "still floating, only not shown";

  m.remove_floating(a);
  EXPECT_FALSE(m.is_floating(a));
  EXPECT_EQ(m.last_floating_focus, std::nullopt);
  EXPECT_TRUE(m.floating_fullscreen.empty());

  m.remove_all_for_pid(7);
  EXPECT_EQ(m.floating_window_list(), std::vector<WindowId>{c});
  EXPECT_EQ(m.active_floating_windows_in(space(2)), std::vector<WindowId>{c});
  EXPECT_TRUE(m.active_floating_windows_in(space(3)).empty());
}

TEST(FloatingPositionStore, RemembersAndRestoresFrames) {
  FloatingPositionStore p;
  const CGRect f1{10, 10, 300, 200}, f2{50, 60, 400, 300}, f3{0, 0, 100, 100};
  p.insert(space(1), kWs, win(12, 1), f1);
  p.insert(space(1), kWs, win(7, 30), f2);
  p.insert(space(1), kOtherWs, win(7, 31), f3);
  p.insert(space(2), kWs, win(7, 32), f3);

  EXPECT_EQ(p.workspace_positions(space(1), kWs),
            (std::vector<std::pair<WindowId, CGRect>>{{win(7, 30), f2}, {win(12, 1), f1}}))
      << "process 7 before process 12";

  p.store_if_absent(space(1), kWs, win(12, 1), f3);
  EXPECT_EQ(p.workspace_positions(space(1), kWs)[1].second, f1) << "kept";
  p.insert(space(1), kWs, win(12, 1), f3);
  EXPECT_EQ(p.workspace_positions(space(1), kWs)[1].second, f3) << "replaced";
}

TEST(FloatingPositionStore, RemapAndIdentityTransfer) {
  FloatingPositionStore p;
  const CGRect old_frame{1, 2, 3, 4}, target_frame{5, 6, 7, 8};
  p.insert(space(1), kWs, win(1, 1), old_frame);
  p.insert(space(2), kWs, win(2, 1), target_frame);

  p.remap_space(space(1), space(2));
  EXPECT_EQ(p.workspace_positions(space(2), kWs),
            (std::vector<std::pair<WindowId, CGRect>>{{win(1, 1), old_frame}}))
      << "the target space's own positions are lost";
  EXPECT_TRUE(p.workspace_positions(space(1), kWs).empty());

  p.insert(space(3), kWs, win(1, 2), target_frame);
  p.insert(space(4), kWs, win(1, 1), target_frame);
  p.transfer_window_identity(win(1, 1), win(1, 2));
  EXPECT_TRUE(p.workspace_positions(space(3), kWs).empty()) << "the new id's own positions go";
  EXPECT_EQ(p.workspace_positions(space(2), kWs),
            (std::vector<std::pair<WindowId, CGRect>>{{win(1, 2), old_frame}}));
  EXPECT_EQ(p.workspace_positions(space(4), kWs),
            (std::vector<std::pair<WindowId, CGRect>>{{win(1, 2), target_frame}}));
}

}  // namespace
}  // namespace model_floating_test
