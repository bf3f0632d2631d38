#include "engine_app.hpp"

#include <gtest/gtest.h>

#include "package_fixtures.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::engine {
namespace engine_app_test {
namespace {
namespace fs = std::filesystem;

TEST(DefaultVideo, FirstExistingCandidateElseTheFirst) {
  velmora::testing::TempDir tmp;
  const std::vector<fs::path> both = {tmp / "sample-hevc.mp4", tmp / "Movies/velmora.mp4"};
  EXPECT_EQ(resolveDefaultVideo(both), both[0]);
  testing::writeFile(both[1], "x");
  EXPECT_EQ(resolveDefaultVideo(both), both[1]);
  testing::writeFile(both[0], "x");
  EXPECT_EQ(resolveDefaultVideo(both), both[0]);

  velmora::testing::ScopedEnv home("HOME", "/home/someone");
  const auto candidates = defaultVideoCandidates();
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], fs::path("sample-hevc.mp4"));
  EXPECT_EQ(candidates[1], fs::path("/home/someone/Movies/velmora.mp4"));
}

}  // namespace
}  // namespace engine_app_test
}  // namespace velmora::engine
