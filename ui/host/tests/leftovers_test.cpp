// What killed runs of velmora_ui left in the support folder, and what of it
// velmora_ui takes at start: its own staged settings, staging folders,
// candidates and still frames, and what it staged beside the system's
// wallpaper store; never the window manager's, a running download's or a
// package's own files.
#include "shell/leftovers.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/testing/files.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/uuid.hpp"

namespace leftovers_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::uuid_v4;

TEST(VelmoraUiLeftovers, ItsOwnKindsGoAndEverythingElseStays) {
  velmora::testing::TempDir tmp;
  const fs::path support = tmp / "support";
  const pid_t gone = velmora::testing::ended_pid();
  ASSERT_GT(gone, 0);

  const std::vector<fs::path> files_left = {
      support / (".bar.json." + uuid_v4()),
      support / (".bar.json.damaged." + uuid_v4()),
      support / (".active.json." + uuid_v4()),
      support / (".wallpaper-config.json." + uuid_v4()),
      support / (".appearance-" + uuid_v4() + ".tmp"),
      support / ("registry-" + uuid_v4() + ".wallpkg"),
      support / "windows" / (".settings.json." + uuid_v4()),
      support / "windows" / ".tmpAb12Cd",
      support / "keyboard" / ".tmpZz09Yx",
      support / "lockscreen" / (".lockscreen-image.png." + uuid_v4()),
      support / "lockscreen" / (".state.json." + uuid_v4()),
      support / "library" / "a-package" / (".velmora-lockscreen-" + uuid_v4() + ".tmp"),
      support / "library" / "a-package" / (".velmora-preview-" + uuid_v4() + ".tmp"),
  };
  const std::vector<fs::path> folders_left = {
      support / (".workshop-import-" + uuid_v4()),
      support / ("download-" + std::to_string(gone) + "-" + uuid_v4()),
      support / "library" / (".import-" + uuid_v4()),
  };
  const std::vector<fs::path> kept = {
      support / "bar.json",
      support / (".unknown.json." + uuid_v4()),
      support / ("download-" + std::to_string(::getpid()) + "-" + uuid_v4()) / "package",  // a live download
      support / "library" / "a-package" / "wall.json",
      support / "library" / "a-package" / ".velmora-preview.png",
      support / "lockscreen" / "Index.plist.backup-1",
      support / "keyboard" / "keymap.toml",
      support / "library" / (".bar.json." + uuid_v4()),
      support / "windows" / (".config.toml." + uuid_v4()),  // the window manager's
      support / "windows" / ".tmpAb1",
      support / "windows" / "state" / (".settings.json." + uuid_v4()),
  };
  for (const auto& f : files_left) velmora::testing::write_file(f, "x");
  for (const auto& f : folders_left) velmora::testing::write_file(f / "wall.json", "{}");
  for (const auto& f : kept) velmora::testing::write_file(f, "x");

  EXPECT_EQ(velmora_ui::leftovers::remove_left(support), 0u) << "all of it is younger than this process";
  EXPECT_EQ(velmora_ui::leftovers::remove_left(support, std::chrono::system_clock::now() + 1h),
            files_left.size() + folders_left.size());
  for (const auto& f : files_left) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : folders_left) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;

  // Beside the system's wallpaper store: only what its replacement staged.
  const fs::path store = tmp / "Store" / "Index.plist";
  const fs::path staged = store.parent_path() / (".Index.plist." + uuid_v4());
  const std::vector<fs::path> theirs = {store, store.parent_path() / (".Index.plist.sb-" + uuid_v4()),
                                        store.parent_path() / (".Other.plist." + uuid_v4())};
  for (const auto& f : theirs) velmora::testing::write_file(f, "x");
  velmora::testing::write_file(staged, "x");
  EXPECT_EQ(velmora::leftovers::remove_staged_beside(store, std::chrono::system_clock::now() + 1h), 1u);
  EXPECT_FALSE(fs::exists(staged));
  for (const auto& f : theirs) EXPECT_TRUE(fs::exists(f)) << f;
}

}  // namespace leftovers_test
