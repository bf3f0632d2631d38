#include "velmora/file_watch.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "velmora/testing/temp_dir.hpp"

using namespace velmora;
using namespace std::chrono_literals;

namespace {

void write_file(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// Runs the loop until the inotify events written so far have been read (they
// start the quiet timers). The fake clock does not move meanwhile.
void drain(RunLoop& loop) {
  while (loop.run_once(50ms)) {
  }
}

}  // namespace

TEST(FileWatch, ReportsAPathOnceItHasBeenQuiet) {
  FakeClock clock;
  RunLoop loop(clock);
  velmora::testing::TempDir dir;
  std::vector<FileChange> changes;
  auto w = FileWatcher::create(loop, 250ms, [&](const FileChange& c) { changes.push_back(c); });
  ASSERT_TRUE(w) << w.error();
  ASSERT_TRUE((*w)->watch_folder(dir.path()));

  write_file(dir / "a.json", "1");
  drain(loop);
  clock.advance(200ms);
  write_file(dir / "a.json", "2");  // still changing: the quiet period starts again
  drain(loop);
  clock.advance(200ms);
  loop.run_once(0ns);
  EXPECT_TRUE(changes.empty());
  clock.advance(50ms);
  loop.run_once(0ns);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].path, dir / "a.json");
  EXPECT_FALSE(changes[0].removed);

  std::filesystem::remove(dir / "a.json");
  drain(loop);
  clock.advance(250ms);
  loop.run_once(0ns);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_TRUE(changes[1].removed);
}

TEST(FileWatch, WatchedFileSurvivesReplaceByRenameAndOthersAreIgnored) {
  FakeClock clock;
  RunLoop loop(clock);
  velmora::testing::TempDir dir;
  std::vector<std::filesystem::path> changes;
  auto w = FileWatcher::create(loop, 0ns, [&](const FileChange& c) { changes.push_back(c.path); });
  ASSERT_TRUE(w) << w.error();
  write_file(dir / "config.toml", "a");
  ASSERT_TRUE((*w)->watch_file(dir / "config.toml"));

  write_file(dir / "other.txt", "x");
  drain(loop);
  EXPECT_TRUE(changes.empty());
  for (int round = 0; round < 2; ++round) {
    changes.clear();
    write_file(dir / ".config.toml.tmp", "b");
    std::filesystem::rename(dir / ".config.toml.tmp", dir / "config.toml");
    drain(loop);
    ASSERT_FALSE(changes.empty()) << "round " << round;
    for (auto& p : changes) EXPECT_EQ(p, dir / "config.toml");
  }
  (*w)->unwatch(dir / "config.toml");
  changes.clear();
  write_file(dir / "config.toml", "c");
  drain(loop);
  EXPECT_TRUE(changes.empty());
}

TEST(FileWatch, MissingFolderIsAnError) {
  RunLoop loop;
  auto w = FileWatcher::create(loop, 0ns, [](const FileChange&) {});
  ASSERT_TRUE(w);
  auto r = (*w)->watch_folder("/nonexistent/velmora");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}
