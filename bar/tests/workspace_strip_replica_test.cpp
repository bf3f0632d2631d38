// What a workspace strip passes on to the strips of the other displays.
#include <gtest/gtest.h>

#include "view_fixture.hpp"
#include "workspace/workspace_strip_view.hpp"

namespace velmora::bar {
namespace workspace_strip_replica_test {

class StripReplicaTest : public testing::ViewTest {};

TEST_F(StripReplicaTest, HidingAppIconsAndClickabilityReachEveryReplica) {
  auto source = ui::make<WorkspaceStripView>();
  source->update({{0, "1", true, {}}, {1, "2", false, {QuarnWindow("Finder", 7, 70)}}});
  auto replica = source->makeReplica();
  ASSERT_EQ(replica->chipViews().size(), 2u);
  EXPECT_EQ(replica->chipViews().back()->shownIconCount(), 1);

  source->setShowAppIcons(false);
  source->setChipsClickable(true);
  EXPECT_FALSE(replica->showAppIcons());
  ASSERT_EQ(replica->chipViews().size(), 2u);
  EXPECT_EQ(replica->chipViews().back()->shownIconCount(), 0);
  EXPECT_EQ(replica->chipLabels(), (std::vector<std::string>{"1", "2"}));
  for (const auto& chip : replica->chipViews()) EXPECT_TRUE(chip->isClickable());

  // Back on: the icons return, and a replica made later starts the same way.
  source->setShowAppIcons(true);
  EXPECT_EQ(replica->chipViews().back()->shownIconCount(), 1);
  source->setShowAppIcons(false);
  EXPECT_EQ(source->makeReplica()->chipViews().back()->shownIconCount(), 0);
}

}  // namespace workspace_strip_replica_test
}  // namespace velmora::bar
