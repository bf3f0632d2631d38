#include "velmora/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "velmora/file_lock.hpp"
#include "velmora/own_folder.hpp"
#include "velmora/support_dir.hpp"
#include "velmora/testing/full_disk.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
namespace af = velmora::atomic_file;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

size_t entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

TEST(SupportDir, EnvironmentThenHomeThenError) {
  {
    ScopedEnv s("VELMORA_SUPPORT_DIR", "/no/such/folder");
    EXPECT_EQ(velmora::app_root().value(), fs::path("/no/such/folder"));
  }
  {
    ScopedEnv s("VELMORA_SUPPORT_DIR", nullptr);
    ScopedEnv h("HOME", "/home/u");
    EXPECT_EQ(velmora::app_root().value(), fs::path("/home/u/Library/Application Support/Velmora"));
  }
  ScopedEnv s("VELMORA_SUPPORT_DIR", nullptr);
  ScopedEnv h("HOME", nullptr);
  EXPECT_EQ(velmora::app_root().error(), "사용자 홈 디렉터리를 확인할 수 없습니다");
}

TEST(AtomicFile, WriteCreatesFolderChainAndLeavesNoTemporary) {
  TempDir t;
  const fs::path target = t / "a/b/c/active.json";
  ASSERT_TRUE(af::write_bytes(target, "{\"x\":1}"));
  EXPECT_EQ(slurp(target), "{\"x\":1}");
  ASSERT_TRUE(af::write_bytes(target, "second"));
  EXPECT_EQ(slurp(target), "second");
  EXPECT_EQ(entries(target.parent_path()), 1u);
}

TEST(AtomicFile, StagedTemporaryNameAndMode) {
  TempDir t;
  const mode_t old = umask(022);
  auto temp = af::stage_temporary(t / "active.json", "data");
  umask(old);
  ASSERT_TRUE(temp) << temp.error();
  const std::regex pattern(
      R"(\.active\.json\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
  EXPECT_TRUE(std::regex_match(temp->filename().string(), pattern)) << temp->filename();
  EXPECT_EQ(temp->parent_path(), t.path());
  EXPECT_EQ(slurp(*temp), "data");
  struct stat st {};
  ASSERT_EQ(stat(temp->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(t / "active.json"));
}

// Under the usual umask, what a write makes is the user's alone: new folders
// 0700, the file 0600, also where it replaces a file that was open to others,
// and the lock file beside it.
TEST(AtomicFile, WhatAWriteMakesIsPrivate) {
  TempDir t;
  write_file(t / "shared.json", "old");
  fs::permissions(t / "shared.json", fs::perms(0644));
  const mode_t old = umask(022);
  const bool made = af::write_bytes(t / "new/folder/settings.json", "{}").has_value();
  const bool replaced = af::write_bytes(t / "shared.json", "{}").has_value();
  const bool locked = velmora::FileLock::acquire(velmora::FileLock::beside(t / "locked/active.json")).has_value();
  umask(old);
  ASSERT_TRUE(made && replaced && locked);
  auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode(t / "new"), 0700u);
  EXPECT_EQ(mode(t / "new/folder"), 0700u);
  EXPECT_EQ(mode(t / "new/folder/settings.json"), 0600u);
  EXPECT_EQ(mode(t / "shared.json"), 0600u);
  // So is the lock its writers take beside a file.
  EXPECT_EQ(mode(t / "locked"), 0700u);
  EXPECT_EQ(mode(t / "locked/active.json.lock"), 0600u);
  // An own folder made before, open to others, is made private.
  fs::create_directories(t / "logs/velmora");
  fs::permissions(t / "logs/velmora", fs::perms(0755));
  ASSERT_TRUE(af::prepare_own_folder(t / "logs/velmora"));
  EXPECT_EQ(mode(t / "logs/velmora"), 0700u);
}

// A link planted at the file's own name is replaced, not written through.
// A folder link in the support folder that leads outside it is refused by
// its writer, named in the error, and nothing is made through it. Links that
// stay inside, and a support folder that is itself a link, are the user's.
TEST(AtomicFile, LinksAreNotWrittenThrough) {
  TempDir t;
  fs::create_directories(t / "outside");
  fs::create_directories(t / "real-support/windows");
  fs::create_directory_symlink(t / "real-support", t / "support");
  ScopedEnv support("VELMORA_SUPPORT_DIR", (t / "support").c_str());
  write_file(t / "outside/config.toml", "theirs");
  fs::create_symlink(t / "outside/config.toml", t / "support/windows/config.toml");
  ASSERT_TRUE(af::write_bytes(t / "support/windows/config.toml", "ours"));
  EXPECT_FALSE(fs::is_symlink(t / "support/windows/config.toml"));
  EXPECT_EQ(slurp(t / "support/windows/config.toml"), "ours");
  EXPECT_EQ(slurp(t / "outside/config.toml"), "theirs");

  fs::create_directory_symlink(t / "outside", t / "support/windows/state");
  for (const fs::path& folder : {t / "support/windows/state", t / "support/windows/state/new"}) {
    auto refused = af::make_private_folders(folder, af::owner_of(folder));
    ASSERT_FALSE(refused) << folder;
    EXPECT_EQ(refused.error(), (t / "support/windows/state").string() + " is a symbolic link that leads outside " +
                                   (t / "support").string());
  }
  EXPECT_EQ(entries(t / "outside"), 1u);
  // Links that stay inside are followed.
  fs::create_directories(t / "support/library");
  fs::create_directory_symlink(t / "real-support/library", t / "support/windows/lib");
  EXPECT_TRUE(af::make_private_folders(t / "support/windows/lib/sub", af::owner_of(t / "support/windows/lib/sub")));
  EXPECT_TRUE(fs::is_directory(t / "real-support/library/sub"));

  // A program's own folder outside the support folder (its logs, say) may
  // not itself lead out of the folder that holds it.
  fs::create_directories(t / "Logs");
  fs::create_directory_symlink(t / "outside", t / "Logs/velmora");
  auto logs = af::prepare_own_folder(t / "Logs/velmora");
  ASSERT_FALSE(logs);
  EXPECT_EQ(logs.error(), (t / "Logs/velmora").string() + " is a symbolic link that leads outside " + (t / "Logs").string());
}

TEST(AtomicFile, RenameOntoFolderFailsAndCleansUp) {
  TempDir t;
  fs::create_directory(t / "target");
  write_file(t / "target/keep", "kept");
  auto r = af::write_bytes(t / "target", "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_EQ(slurp(t / "target/keep"), "kept");
  EXPECT_EQ(entries(t.path()), 1u);
}

TEST(AtomicFile, PathShapeErrors) {
  EXPECT_EQ(af::write_bytes("/", "x").error(), "대상 경로에 부모 디렉터리가 없습니다");
  TempDir t;
  EXPECT_EQ(af::write_bytes(t / "sub/..", "x").error(), "대상 경로에 파일 이름이 없습니다");
}

TEST(AtomicFile, FailureInUnwritableFolderKeepsTargetAndLeavesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir t;
  write_file(t / "f", "old");
  fs::permissions(t.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto r = af::write_bytes(t / "f", "new");
  fs::permissions(t.path(), fs::perms::owner_all);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("(os error 13)"), std::string::npos) << r.error();
  EXPECT_EQ(slurp(t / "f"), "old");
  EXPECT_EQ(entries(t.path()), 1u);
}

TEST(GuardedRead, RegularFileSizeAndUtf8Guards) {
  TempDir t;
  write_file(t / "exact", std::string(262144, 'a'));
  write_file(t / "over", std::string(262145, 'a'));
  write_file(t / "bad", "\xff\xfe");
  write_file(t / "ok", "키 = 1\n");
  fs::create_symlink(t / "ok", t / "link");
  fs::create_directory(t / "dir");

  EXPECT_EQ(af::read_text(t / "exact").value().size(), 262144u);
  EXPECT_EQ(af::read_text(t / "over").error(), "TOML은 256KB 이하로 작성하세요");
  EXPECT_EQ(af::read_text(t / "ok").value(), "키 = 1\n");
  EXPECT_EQ(af::read_text(t / "link").error(), "일반 TOML 파일을 사용하세요");
  EXPECT_EQ(af::read_text(t / "dir").error(), "일반 TOML 파일을 사용하세요");
  EXPECT_EQ(af::read_text(t / "bad").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(af::read_text(t / "missing").error(), "No such file or directory (os error 2)");
}

TEST(GuardedRead, ReadOrEmpty) {
  TempDir t;
  write_file(t / "file", "x");
  fs::create_directory(t / "dir");
  EXPECT_EQ(af::read_text_or_empty(t / "missing").value(), "");
  EXPECT_EQ(af::read_text_or_empty(t / "file/below").error(), "Not a directory (os error 20)");
  EXPECT_EQ(af::read_text_or_empty(t / "dir").error(), "일반 TOML 파일을 사용하세요");
  EXPECT_EQ(af::read_text_or_empty(t / "file").value(), "x");
}

TEST(AtomicFile, DamagedFileIsKeptBesideWithItsBytes) {
  TempDir t;
  const fs::path target = t / "desktop.json";
  const fs::path kept = t / "desktop.json.damaged";
  // A missing file is no damage.
  ASSERT_TRUE(af::keep_damaged(target));
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(entries(t.path()), 0u);

  write_file(target, "{\"showDockIcon\": tru");
  ASSERT_TRUE(af::keep_damaged(target));
  EXPECT_EQ(slurp(kept), "{\"showDockIcon\": tru");
  // The atomic write that follows leaves the kept bytes alone.
  ASSERT_TRUE(af::write_bytes(target, "{}"));
  EXPECT_EQ(slurp(kept), "{\"showDockIcon\": tru");

  // The same file kept again (a save tried twice) is no second copy.
  write_file(target, "[1,");
  ASSERT_TRUE(af::keep_damaged(target));
  ASSERT_TRUE(af::keep_damaged(target));
  EXPECT_EQ(slurp(t / "desktop.json.damaged.1"), "[1,");
  EXPECT_EQ(entries(t.path()), 3u);
  ASSERT_TRUE(af::write_bytes(target, "{}"));

  // Each later damage gets a name of its own: no earlier copy is replaced,
  // and nothing else is left behind.
  write_file(target, "\xff\xfe");
  ASSERT_TRUE(af::keep_damaged(target));
  EXPECT_EQ(slurp(kept), "{\"showDockIcon\": tru");
  EXPECT_EQ(slurp(t / "desktop.json.damaged.1"), "[1,");
  EXPECT_EQ(slurp(t / "desktop.json.damaged.2"), "\xff\xfe");
  EXPECT_EQ(af::damaged_copy_name(target, 2), t / "desktop.json.damaged.2");
  EXPECT_EQ(entries(t.path()), 4u);
}

TEST(AtomicFile, DamagedFileThatCannotBeKeptIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir t;
  const fs::path target = t / "f/bar.json";
  fs::create_directories(target.parent_path());
  write_file(target, "x");
  fs::permissions(target.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(af::keep_damaged(target));
  fs::permissions(target.parent_path(), fs::perms::owner_all);
  EXPECT_EQ(slurp(target), "x");
}

// On a full disk every write fails with the system's own text and leaves the
// folder as it was: no temporary of the write, none of the damaged file's
// keeping, however often a saver tries again.
TEST(AtomicFile, FullDiskLeavesNoTemporaries) {
  velmora::testing::FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  const fs::path target = disk / "bar.json";
  write_file(target, "{\"showDockIcon\": tru");
  ASSERT_TRUE(disk.fill());
  const std::string bytes(64 * 1024, 'x');
  constexpr const char* kFull = "No space left on device (os error 28)";
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(af::keep_damaged(target));
    EXPECT_EQ(af::write_bytes(target, bytes).error(), kFull);
  }
  EXPECT_EQ(af::write_bytes_unsynced(target, bytes).error(), kFull);
  EXPECT_EQ(af::stage_temporary(target, bytes).error(), kFull);
  EXPECT_EQ(af::write_bytes(disk / "new/appearance.json", bytes).error(), kFull);
  // A copy that fills the disk midway names the full disk, not an I/O error.
  ASSERT_TRUE(disk.make_room(64 * 1024));
  TempDir elsewhere;
  write_file(elsewhere / "video.mp4", std::string(1 << 20, 'v'));
  EXPECT_EQ(af::copy_new_file(elsewhere / "video.mp4", disk / "new/video.mp4").error(), kFull);
  EXPECT_EQ(slurp(target), "{\"showDockIcon\": tru");
  EXPECT_EQ(slurp(disk / "bar.json.damaged"), "{\"showDockIcon\": tru");
  EXPECT_EQ(disk.names(), (std::set<std::string>{"bar.json", "bar.json.damaged", "new"}));
  EXPECT_TRUE(disk.names("new").empty());
}
