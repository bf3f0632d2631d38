#include "velmora/file_watch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "velmora/testing/temp_dir.hpp"

using namespace velmora;
using namespace std::chrono_literals;

namespace {

void write_watched(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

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
  ASSERT_TRUE((*w)->watch_folder(dir.path(), FolderEvents::EntriesAndContents));

  write_watched(dir / "a.json", "1");
  drain(loop);
  clock.advance(200ms);
  write_watched(dir / "a.json", "2");  // still changing: the quiet period starts again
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
  write_watched(dir / "config.toml", "a");
  ASSERT_TRUE((*w)->watch_file(dir / "config.toml"));

  write_watched(dir / "other.txt", "x");
  drain(loop);
  EXPECT_TRUE(changes.empty());
  for (int round = 0; round < 2; ++round) {
    changes.clear();
    write_watched(dir / ".config.toml.tmp", "b");
    std::filesystem::rename(dir / ".config.toml.tmp", dir / "config.toml");
    drain(loop);
    ASSERT_FALSE(changes.empty()) << "round " << round;
    for (auto& p : changes) EXPECT_EQ(p, dir / "config.toml");
  }
  (*w)->unwatch(dir / "config.toml");
  changes.clear();
  write_watched(dir / "config.toml", "c");
  drain(loop);
  EXPECT_TRUE(changes.empty());
}

TEST(FileWatch, PlainFolderWatchSeesEntriesButNotWritesInPlace) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
    bool plain, contents;  // reported by a plain watch, by one that asks for contents
  };
  const std::vector<Case> cases = {
      {"made", [](auto& d) { write_watched(d / "new.json", "1"); }, true, true},
      {"renamed over", [](auto& d) {
         write_watched(d / ".tmp", "2");
         std::filesystem::rename(d / ".tmp", d / "old.json");
       }, true, true},
      {"removed", [](auto& d) { std::filesystem::remove(d / "old.json"); }, true, true},
      {"written in place", [](auto& d) { std::ofstream(d / "old.json", std::ios::app) << "more"; }, false, true},
      {"mode changed", [](auto& d) {
         std::filesystem::permissions(d / "old.json", std::filesystem::perms::owner_read);
       }, false, true},
  };
  for (const Case& c : cases) {
    for (bool contents : {false, true}) {
      RunLoop loop;
      velmora::testing::TempDir dir;
      write_watched(dir / "old.json", "0");
      std::vector<std::filesystem::path> changes;
      auto w = FileWatcher::create(loop, 0ns, [&](const FileChange& ch) { changes.push_back(ch.path); });
      ASSERT_TRUE(w) << w.error();
      ASSERT_TRUE((*w)->watch_folder(dir.path(), contents ? FolderEvents::EntriesAndContents : FolderEvents::Entries));
      c.change(dir.path());
      drain(loop);
      EXPECT_EQ(!changes.empty(), contents ? c.contents : c.plain) << c.what << (contents ? ", contents" : ", plain");
    }
  }
}

TEST(FileWatch, HandlerLoggingIntoItsOwnFolderDoesNotFeedItself) {
  RunLoop loop;
  velmora::testing::TempDir dir;
  std::ofstream log(dir / "stderr.log");
  int calls = 0;
  auto w = FileWatcher::create(loop, 0ns, [&](const FileChange&) {
    ++calls;
    log << "ignoring the folder's document\n" << std::flush;
  });
  ASSERT_TRUE(w) << w.error();
  ASSERT_TRUE((*w)->watch_folder(dir.path()));
  write_watched(dir / "active.json", "{");
  drain(loop);
  EXPECT_EQ(calls, 1);
}

TEST(FileWatch, FolderThatNeverStopsChangingLeavesTimersTheirTurn) {
  // A handler whose every call changes the folder again: the loop still
  // reaches a timer that falls due meanwhile, instead of reading events
  // until the writer stops.
  RunLoop loop;
  velmora::testing::TempDir dir;
  std::ofstream log(dir / "log");
  int calls = 0;
  bool fired = false;
  constexpr int kWriterStopsAfter = 200'000;
  auto w = FileWatcher::create(loop, 0ns, [&](const FileChange&) {
    if (++calls < kWriterStopsAfter && !fired) log << "x" << std::flush;
  });
  ASSERT_TRUE(w) << w.error();
  ASSERT_TRUE((*w)->watch_folder(dir.path(), FolderEvents::EntriesAndContents));
  loop.add_timer(20ms, 0ns, [&] { fired = true; });
  log << "start" << std::flush;
  while (!fired && calls < kWriterStopsAfter) loop.run_once(1s);
  EXPECT_TRUE(fired);
  EXPECT_LT(calls, kWriterStopsAfter);
}

TEST(FileWatch, MissingFolderIsAnError) {
  RunLoop loop;
  auto w = FileWatcher::create(loop, 0ns, [](const FileChange&) {});
  ASSERT_TRUE(w);
  auto r = (*w)->watch_folder("/nonexistent/velmora");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}
