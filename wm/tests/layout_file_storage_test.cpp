#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include "layout_engine/persistence/layout_file.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace layout_file_storage_test {
namespace {

using namespace quarn_wm::layout::persistence;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LayoutFileStorage, TemporaryNameReplacesTheExtension) {
  struct Case {
    const char* target;
    long pid;
    std::uint64_t attempt;
    const char* expected;
  } cases[] = {
      {"/d/layout.ron", 812, 0, "/d/layout.ron.812.0.tmp"},
      {"/d/layout.ron", 812, 1, "/d/layout.ron.812.1.tmp"},
      {"/d/state", 9, 3, "/d/state.9.3.tmp"},
      {"/d/.hidden", 9, 1, "/d/.hidden.9.1.tmp"},
      {"/d/a.b.c", 1, 2, "/d/a.b.c.1.2.tmp"},
      {"layout.ron", 5, 7, "layout.ron.5.7.tmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(temporary_layout_path(c.target, c.pid, c.attempt), fs::path(c.expected));
}

TEST(LayoutFileStorage, WritesTheTextExactlyAndSkipsATakenTemporaryName) {
  velmora::testing::TempDir dir;
  const fs::path target = dir / "nested" / "layout.ron";
  ASSERT_TRUE(write_layout_text(target, "{\"old\":1}"));

  // A leftover with the next name is neither used nor removed.
  const std::uint64_t next = next_save_attempt();
  const fs::path leftover = temporary_layout_path(target, long(::getpid()), next);
  std::ofstream(leftover) << "leftover";
  const std::string text = "{\"schema_version\":2}";
  ASSERT_TRUE(write_layout_text(target, text));

  EXPECT_EQ(slurp(target), text);  // nothing added, no line break
  EXPECT_EQ(slurp(leftover), "leftover");
  EXPECT_EQ(next_save_attempt(), next + 2);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(target.parent_path())) ++files, (void)entry;
  EXPECT_EQ(files, 2u);  // the target and the leftover
}

TEST(LayoutFileStorage, AFailedReplaceLeavesNoTemporaryBehind) {
  velmora::testing::TempDir dir;
  const fs::path target = dir / "layout.ron";
  fs::create_directories(target / "occupied");  // rename over a non-empty folder fails
  const auto written = write_layout_text(target, "{}");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("os error"), std::string::npos) << written.error();
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) ++files, (void)entry;
  EXPECT_EQ(files, 1u);
}

TEST(LayoutFileStorage, LegacyLayoutSystemRecordsAreRewritten) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  } cases[] = {
      {R"({"a":(kind:"bsp",layouts:[],x:1)})", R"({"a":bsp((layouts:[],x:1))})"},
      // A parenthesis inside a string (escaped quote included) does not close the record.
      {R"x([(kind:"stack",t:"a) \" )",n:(1)),(kind:"traditional",y:2)])x",
       R"x([stack((t:"a) \" )",n:(1))),traditional((y:2))])x"},
      // The rest of a rewritten record is copied as it is.
      {R"((kind:"master_stack",inner:(kind:"traditional",z:1)))", R"(master_stack((inner:(kind:"traditional",z:1))))"},
      {R"((kind:"scrolling",layouts:[]) tail)", R"(scrolling((layouts:[])) tail)"},
      {R"({"a":(kind:"bsp",layouts:[])", std::nullopt},  // never closed
      {R"({"a":(kind:"floating",x:1)})", std::nullopt},   // not an old form
  };
  for (const Case& c : cases) EXPECT_EQ(migrate_legacy_layout_text(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace layout_file_storage_test
