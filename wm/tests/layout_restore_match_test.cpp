#include <gtest/gtest.h>

#include <vector>

#include "layout_file_test_support.hpp"

namespace layout_restore_match_test {
namespace {

using namespace layout_file_test;
using quarn_wm::model::WindowStore;

TEST(LayoutRestore, ALiveWindowTakesTheSavedIdentityItsFingerprintMatches) {
  // Windows of the sample: 100:1..3 in the first workspace, 101:4..6 in the second.
  const WindowId w1 = win(100, 1), w4 = win(101, 4), w5 = win(101, 5);
  const WindowId live = win(900, 1);
  struct Case {
    const char* what;
    std::vector<std::pair<WindowId, WindowFingerprint>> saved;
    WindowId live;
    WindowFingerprint live_fp;
    std::optional<WindowId> matched;
    std::uint64_t duplicates;
  } cases[] = {
      {"title and application", {{w1, fp("Mail", "a", {})}}, live, fp("Mail", "a", {}, 830, 600), w1, 0},
      {"equal size differences", {{w1, fp("Mail", "a", {})}, {w4, fp("Mail", "a", {}, 806)}}, live,
       fp("Mail", "a", {}, 803), std::nullopt, 0},
      {"the nearer size", {{w1, fp("Mail", "a", {})}, {w4, fp("Mail", "a", {}, 808)}}, live,
       fp("Mail", "a", {}, 803), w1, 0},
      {"window server and application despite a new title", {{w1, fp("Old", "a", 215)}}, live,
       fp("New", "a", 215), w1, 0},
      {"window server but another application", {{w1, fp("Mail", "a", 215)}}, live, fp("Mail", "b", 215),
       std::nullopt, 0},
      {"repeated window-server ids are repaired",
       {{w1, fp("Mail", "a", 215)}, {w4, fp("X", "a", 215)}, {w5, fp("Y", "c", 215)}}, live,
       fp("Mail", "a", 215), w1, 2},
      {"its own saved identity", {{w1, fp("Mail", "a", {})}, {w4, fp("Mail", "a", {})}}, w4,
       fp("Mail", "a", {}, 804), w4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutEngine e = engine_with_pending(c.saved);
    WindowStore windows;
    const auto [duplicates, matched] = e.reconcile_persisted_windows(windows, kSpace, c.live, c.live_fp);
    EXPECT_EQ(matched, c.matched.has_value());
    EXPECT_EQ(duplicates, c.duplicates);
    if (!c.matched) {
      EXPECT_EQ(e.restore_state.pending_restore_windows.size(), c.saved.size());
      continue;
    }
    EXPECT_FALSE(e.restore_state.pending_restore_windows.contains(*c.matched));
    // The live window now stands where the saved one was, and is assigned there.
    const VirtualWorkspaceId home = c.matched->pid == 100 ? sample_workspace(e, 0) : sample_workspace(e, 1);
    EXPECT_TRUE(*e.workspace_tree(home).contains_window(*e.workspace_layouts.active(kSpace, home), c.live));
    ASSERT_TRUE(windows.windows.contains(c.live));
    EXPECT_EQ(windows.windows.at(c.live).workspace, (quarn_wm::model::WindowWorkspaceInfo{home, kSpace}));
    if (!(*c.matched == c.live)) {
      EXPECT_FALSE(e.restore_state.persisted_windows.contains(*c.matched));
    }
  }
}

TEST(LayoutRestore, NothingPendingMatchesNothing) {
  LayoutEngine e = engine_with_pending({});
  WindowStore windows;
  EXPECT_EQ(e.reconcile_persisted_windows(windows, kSpace, win(100, 1), fingerprint("window 1")),
            (std::pair<std::uint64_t, bool>{0, false}));
}

}  // namespace
}  // namespace layout_restore_match_test
