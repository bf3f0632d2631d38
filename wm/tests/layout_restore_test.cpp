#include <gtest/gtest.h>

#include <vector>

#include "layout_engine/persistence/layout_file.hpp"
#include "layout_engine/persistence/layout_restore.hpp"
#include "layout_file_test_support.hpp"

namespace layout_restore_test {
namespace {

using namespace layout_file_test;
using quarn_wm::model::WindowStore;

TEST(LayoutRestore, FingerprintsMatch) {
  struct Case {
    WindowFingerprint a, b;
    bool expected;
  } cases[] = {
      // Same application and window-server window: the title and size do not matter.
      {fp("Old", "a", 7), fp("New", "a", 7, 100, 100), true},
      {fp("Mail", "a", 7), fp("Mail", "a", 8), false},
      // One window-server id missing: the title and a size within 8 points decide.
      {fp("Mail", "a", 7), fp("Mail", "a", std::nullopt, 805, 603), true},
      {fp("Mail", "a", 7), fp("Mail", "a", std::nullopt, 805, 604), false},
      {fp(std::nullopt, "a", 7), fp(std::nullopt, "a", std::nullopt), false},
      {fp("Mail", "a", 7), fp("Mail", "b", 7), false},
      // Without an application on one side the window-server ids must be equal too.
      {fp("Mail", std::nullopt, 7), fp("Mail", "a", 7, 802, 600), true},
      {fp("Mail", std::nullopt, std::nullopt), fp("Mail", std::nullopt, std::nullopt), true},
      {fp("Mail", std::nullopt, 7), fp("Mail", "a", std::nullopt), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fingerprints_match(c.a, c.b), c.expected) << c.a.title.value_or("-") << " / " << c.b.title.value_or("-");
    EXPECT_EQ(fingerprints_match(c.b, c.a), c.expected);
  }
}

TEST(LayoutRestore, ReportSummary) {
  EXPECT_EQ((RestoreReport{3, 0, 0, 2}).summary(), "Restored 2 workspace(s); matched 3 window(s)");
  EXPECT_EQ((RestoreReport{1, 4, 2, 1}).summary(),
            "Restored 1 workspace(s); matched 1 window(s); ignored 4 saved window(s) that are not currently "
            "available; repaired 2 duplicate saved identity record(s)");
}

TEST(LayoutRestore, StartupDropsIdentitiesThatCannotComeBack) {
  LayoutEngine e = engine_with_pending({{win(100, 1), fp("Mail", "a", {})}, {win(101, 4), fp("Mail", "b", {})}});
  const std::size_t dropped = quarn_wm::layout::persistence::forget_unavailable_windows(
      e, [](WindowId, const WindowFingerprint& f) { return f.app_id == "a"; });
  EXPECT_EQ(dropped, 1u);
  EXPECT_TRUE(e.restore_state.pending_restore_windows.contains(win(100, 1)));
  EXPECT_FALSE(e.restore_state.persisted_windows.contains(win(101, 4)));
  const VirtualWorkspaceId second = sample_workspace(e, 1);
  EXPECT_FALSE(*e.workspace_tree(second).contains_window(*e.workspace_layouts.active(kSpace, second), win(101, 4)));
}

}  // namespace
}  // namespace layout_restore_test
