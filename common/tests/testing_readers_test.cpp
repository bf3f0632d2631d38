// The tests' readers of files and of /proc: a read that fails is no
// exception, and a process's stat line is parsed whatever its name holds.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace testing_readers_test {
namespace fs = std::filesystem;

TEST(TestingReaders, AFileWhoseReadFailsReadsAsEmpty) {
  velmora::testing::TempDir dir;
  // A folder opens but cannot be read, as a process's file in /proc fails
  // to read once the process has ended.
  EXPECT_EQ(velmora::testing::read_file(dir.path()), "");
  EXPECT_EQ(velmora::testing::read_file(dir / "missing"), "");
  velmora::testing::write_file(dir / "f", std::string("a\0b", 3));
  EXPECT_EQ(velmora::testing::read_file(dir / "f"), std::string("a\0b", 3));
}

TEST(TestingReaders, TheStatOfAChildInItsOwnGroupWhoseNameHoldsSpacesAndParentheses) {
  velmora::testing::TempDir dir;
  const fs::path odd = dir / "x) y (z";
  fs::create_symlink("/bin/sleep", odd);
  velmora::SpawnOptions o;
  o.program = odd.string();
  o.args = {"30"};
  o.new_process_group = true;
  auto child = velmora::spawn(o);
  ASSERT_TRUE(child) << child.error();
  const auto stat = velmora::testing::process_stat(child->pid());
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->ppid, ::getpid());
  EXPECT_EQ(stat->pgrp, child->pid());
  EXPECT_GE(stat->cpu_ticks, 0);
  child->stop(std::chrono::seconds(1));
  EXPECT_FALSE(velmora::testing::process_stat(child->pid()));
}

}  // namespace testing_readers_test
