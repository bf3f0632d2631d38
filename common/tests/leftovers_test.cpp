// What killed runs left: which names are a program's own, and which of a
// folder's entries go (left over) and which stay (open in a live process,
// changed since the start, a link, of another kind, not named as ours).
#include "velmora/leftovers.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/atomic_file.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/uuid.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using leftovers::Kind;
using namespace std::chrono_literals;

TEST(Leftovers, OnlyTheExactNamesOfAKindAreAProgramsOwn) {
  const std::string u = uuid_v4();
  std::string upper = u;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  struct Case {
    std::string name;
    bool staged;  // for "bar.json"
  };
  const Case cases[] = {
      {".bar.json." + u, true},
      {"bar.json." + u, false},
      {".bar.json." + upper, false},
      {".bar.json." + u.substr(1), false},
      {".bar.json." + u + "0", false},
      {".bar.json-" + u, false},
      {".bar.json.damaged." + u, false},
      {".xbar.json." + u, false},
      {".bar.json." + std::string(36, '-'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(leftovers::is_staged_for(c.name, "bar.json"), c.staged) << c.name;
  EXPECT_TRUE(leftovers::is_staged_for(".bar.json.damaged." + u, "bar.json.damaged"));
  EXPECT_FALSE(leftovers::is_staged_for("." + u, ""));

  EXPECT_TRUE(leftovers::is_named_with_uuid(".import-" + u, ".import-"));
  EXPECT_TRUE(leftovers::is_named_with_uuid("registry-" + u + ".wallpkg", "registry-", ".wallpkg"));
  EXPECT_FALSE(leftovers::is_named_with_uuid("registry-" + u + ".wallpkgx", "registry-", ".wallpkg"));
  EXPECT_FALSE(leftovers::is_named_with_uuid(".import-" + upper, ".import-"));

  EXPECT_EQ(leftovers::pid_named(".status-4242.tmp", ".status-", ".tmp"), std::optional<pid_t>(4242));
  for (const char* name : {".status-.tmp", ".status-04242.tmp", ".status--1.tmp", ".status-42x.tmp", ".status-4242.tmpx",
                           ".status-99999999999999999999.tmp"})
    EXPECT_FALSE(leftovers::pid_named(name, ".status-", ".tmp")) << name;

  // The writer's own temporaries are named so.
  testing::TempDir dir;
  auto staged = atomic_file::stage_temporary(dir / "bar.json", "{}");
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_TRUE(leftovers::is_staged_for(staged->filename().native(), "bar.json")) << *staged;
}

TEST(Leftovers, WhatALiveProcessHoldsOrThatChangedSinceTheStartStays) {
  testing::TempDir dir;
  testing::TempDir elsewhere;
  const fs::path d = dir.path();
  auto named = [&](const std::string& prefix) { return d / (prefix + uuid_v4()); };
  const fs::path left_file = named(".a.json."), held_here = named(".a.json."), held_by_child = named(".a.json.");
  const fs::path left_folder = named(".import-"), held_folder = named(".import-");
  // A sibling whose name runs on from the held folder's sorts between it and
  // the file held inside.
  const fs::path sibling = held_folder.string() + "-x";
  const fs::path link = named(".a.json."), wrong_kind = named(".a.json."), precious = elsewhere / "precious";
  for (const auto& f : {left_file, held_here, held_by_child, d / "a.json", precious, sibling}) testing::write_file(f, "x");
  testing::write_file(left_folder / "wall.json", "{}");
  testing::write_file(held_folder / "entry.mp4", "...");
  fs::create_symlink(precious, link);
  fs::create_directories(wrong_kind);

  const int here = ::open(held_here.c_str(), O_RDONLY | O_CLOEXEC);
  const int in_folder = ::open((held_folder / "entry.mp4").c_str(), O_RDONLY | O_CLOEXEC);
  const int at_sibling = ::open(sibling.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(at_sibling, 0);
  const int for_child = ::open(held_by_child.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(here, 0);
  ASSERT_GE(in_folder, 0);
  ASSERT_GE(for_child, 0);
  SpawnOptions o;
  o.program = "sleep";
  o.args = {"60"};
  o.extra_fds = {{3, for_child}};
  auto child = spawn(o);
  ASSERT_TRUE(child) << child.error();
  ::close(for_child);

  auto kind_of = [](std::string_view name) {
    if (leftovers::is_staged_for(name, "a.json")) return Kind::file;
    if (leftovers::is_named_with_uuid(name, ".import-")) return Kind::folder;
    return Kind::none;
  };
  EXPECT_EQ(leftovers::remove_left(d, kind_of), 0u) << "all of it changed after this process started";

  // As a process started later sees it.
  const auto later = std::chrono::system_clock::now() + 1h;
  EXPECT_EQ(leftovers::remove_left(d, kind_of, later), 2u);
  EXPECT_FALSE(fs::exists(left_file));
  EXPECT_FALSE(fs::exists(left_folder));
  for (const auto& kept : {held_here, held_by_child, held_folder / "entry.mp4", d / "a.json", wrong_kind, precious})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(link));

  // Once nobody holds them, they go too.
  ::close(at_sibling);
  ::close(here);
  ::close(in_folder);
  ASSERT_TRUE(child->send_signal(SIGKILL));
  (void)child->wait();
  EXPECT_EQ(leftovers::remove_left(d, kind_of, later), 3u);
  EXPECT_FALSE(fs::exists(held_here));
  EXPECT_FALSE(fs::exists(held_by_child));
  EXPECT_FALSE(fs::exists(held_folder));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(precious));
  EXPECT_EQ(leftovers::remove_left(d / "missing", kind_of, later), 0u);
}

// In a library only its packages' own folders are walked: never a staging
// folder (named with a dot), a file or a link, whatever it leads to.
TEST(Leftovers, PackagesAreTheLibrarysOwnFoldersOnly) {
  testing::TempDir t;
  const fs::path library = t / "library";
  const std::string staged = ".a.json." + uuid_v4();
  for (const char* folder : {"one", "two", ".staging", "../elsewhere"})
    testing::write_file(library / folder / staged, "x");
  testing::write_file(library / "a-file", "x");
  fs::create_directory_symlink(t / "elsewhere", library / "linked");

  std::vector<fs::path> found = leftovers::package_folders(library);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<fs::path>{library / "one", library / "two"}));
  EXPECT_TRUE(leftovers::package_folders(t / "missing").empty());

  auto kind_of = [](std::string_view name) {
    return leftovers::is_staged_for(name, "a.json") ? Kind::file : Kind::none;
  };
  EXPECT_EQ(leftovers::remove_left_in_packages(library, kind_of, std::chrono::system_clock::now() + 1h), 2u);
  EXPECT_FALSE(fs::exists(library / "one" / staged));
  EXPECT_FALSE(fs::exists(library / "two" / staged));
  EXPECT_TRUE(fs::exists(library / ".staging" / staged));
  EXPECT_TRUE(fs::exists(t / "elsewhere" / staged));
}

// A file written right after a start stays, though the precise clock read
// at that start may be a tick ahead of the time the file is stamped with.
TEST(Leftovers, AFileWrittenJustAfterTheStartStays) {
  testing::TempDir t;
  const fs::path d = t.path();
  auto kind_of = [](std::string_view name) { return leftovers::is_staged_for(name, "a.json") ? Kind::file : Kind::none; };
  for (int i = 0; i < 20; ++i) {
    const fs::path folder = d / std::to_string(i);
    const auto started = leftovers::file_clock_now();
    testing::write_file(folder / (".a.json." + uuid_v4()), "x");
    ASSERT_EQ(leftovers::remove_left(folder, kind_of, started), 0u) << i;
  }
}

}  // namespace
}  // namespace velmora
