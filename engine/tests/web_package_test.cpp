#include "web_package.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "active_contract.hpp"
#include "package_fixtures.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::engine {
namespace web_package_test {
namespace {
namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// Staging goes into a temporary folder of the test's own.
class WebPackageTest : public ::testing::Test {
 protected:
  void SetUp() override { WebPackage::clearCacheForTesting(); }
  void TearDown() override { WebPackage::clearCacheForTesting(); }
  std::vector<std::string> stagedNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp_.path())) names.push_back(e.path().filename().string());
    return names;
  }
  velmora::testing::TempDir source_, temp_;
  velmora::testing::ScopedEnv tmpdir_{"TMPDIR", temp_.path().c_str()};
};

TEST_F(WebPackageTest, PagesGetThePolicyAndOtherFilesAreCopiedAsTheyAre) {
  const auto pkg = source_ / "pkg";
  writeFile(pkg / "page.HTM", "<HTML><body>x</body></HTML>");
  writeFile(pkg / "js/app.js", std::string("\x00\x01script", 8));
  auto staged = WebPackage::stage(pkg, pkg / "page.HTM", "whatever", false);
  ASSERT_TRUE(staged) << staged.error();
  const WebPackage& w = **staged;
  EXPECT_EQ(w.powerPolicy(), "auto");
  EXPECT_TRUE(w.ownsRoot());
  EXPECT_EQ(w.root().parent_path(), fs::canonical(temp_.path()));
  EXPECT_EQ(w.root().filename().string().rfind("velmora-web-", 0), 0u);
  EXPECT_EQ(w.entry(), w.root() / "page.HTM");
  EXPECT_EQ(std::string(WebPackage::policy).size(), 270u);
  EXPECT_EQ(std::string(WebPackage::pagePrefix).size(), 89u);
  EXPECT_EQ(readFile(w.entry()), std::string(WebPackage::pagePrefix) + WebPackage::policy + "\">" +
                                     "<HTML><body>x</body></HTML>");
  EXPECT_EQ(readFile(w.root() / "js/app.js"), std::string("\x00\x01script", 8));
  struct stat st{};
  ASSERT_EQ(::stat(w.root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const fs::path root = w.root();
  staged->reset();  // its owner gone, the copy goes
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(WebPackageTest, RefusedPackagesLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* entry;
  } cases[] = {
      {"page without html", [](const fs::path& p) { writeFile(p / "page.html", "<div>only</div>"); }, "page.html"},
      {"linked file", [](const fs::path& p) {
         writeFile(p / "index.html", testing::kPage);
         writeFile(p / "a.js", "1");
         fs::create_symlink(p / "a.js", p / "b.js");
       }, "index.html"},
      {"a pipe", [](const fs::path& p) {
         writeFile(p / "index.html", testing::kPage);
         ::mkfifo((p / "fifo").c_str(), 0600);
       }, "index.html"},
      {"entry outside", [](const fs::path& p) { writeFile(p / "index.html", testing::kPage); }, "../elsewhere.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pkg = source_ / c.name;
    c.make(pkg);
    auto staged = WebPackage::stage(pkg, pkg / c.entry, "auto", false);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error(), kInvalid);
    EXPECT_TRUE(stagedNames().empty());
  }
}

TEST_F(WebPackageTest, EntryLimitCountsFoldersAndFiles) {
  const auto pkg = source_ / "many";
  writeFile(pkg / "index.html", testing::kPage);
  // Folders are cheap to stage: the page and 4,095 of them make the limit.
  for (size_t i = 1; i < kMaxPackageEntries; ++i) fs::create_directory(pkg / std::to_string(i));
  EXPECT_TRUE(WebPackage::stage(pkg, pkg / "index.html", "auto", false));
  fs::create_directory(pkg / "one-more");
  auto over = WebPackage::stage(pkg, pkg / "index.html", "auto", false);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kInvalid);
}

TEST_F(WebPackageTest, CachedCopiesAreReusedUntilTheFolderChanges) {
  const auto pkg = source_ / "pkg";
  writeFile(pkg / "index.html", testing::kPage);
  auto first = WebPackage::assemble(pkg, pkg / "index.html", "alwaysActive", true);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->root().filename().string().rfind("velmora-webcache-" + std::to_string(::getpid()) + "-", 0), 0u);
  EXPECT_EQ((*first)->powerPolicy(), "alwaysActive");
  auto second = WebPackage::assemble(pkg, pkg / "index.html", "alwaysActive", true);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)->root(), (*first)->root());
  EXPECT_FALSE((*second)->ownsRoot());
  EXPECT_FALSE((*first)->ownsRoot());

  // A new modification time is a new fingerprint.
  fs::last_write_time(pkg / "index.html", fs::last_write_time(pkg / "index.html") + std::chrono::seconds(5));
  auto third = WebPackage::assemble(pkg, pkg / "index.html", "alwaysActive", true);
  ASSERT_TRUE(third);
  EXPECT_NE((*third)->root(), (*first)->root());
}

TEST_F(WebPackageTest, FailureHalfwayRemovesTheNewCopyAndKeepsCachedOnes) {
  const auto pkg = source_ / "pkg";
  writeFile(pkg / "index.html", testing::kPage);
  writeFile(pkg / "app.js", "first");
  auto cached = WebPackage::assemble(pkg, pkg / "index.html", "auto", true);
  ASSERT_TRUE(cached) << cached.error();
  const fs::path kept = (*cached)->root();

  // Good files around a page that is refused, so some are copied before it.
  for (int i = 0; i < 40; ++i) writeFile(pkg / ("part" + std::to_string(i) + ".js"), std::to_string(i));
  writeFile(pkg / "sub/broken.html", "<div>no page</div>");
  for (int i = 0; i < 40; ++i) writeFile(pkg / "sub" / ("more" + std::to_string(i) + ".css"), "x");
  auto failed = WebPackage::assemble(pkg, pkg / "index.html", "auto", true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kInvalid);

  EXPECT_EQ(stagedNames(), std::vector<std::string>{kept.filename().string()});
  EXPECT_TRUE((*cached)->ownsRoot());
  EXPECT_EQ(readFile(kept / "app.js"), "first");
  EXPECT_EQ(readFile((*cached)->entry()).find(WebPackage::pagePrefix), 0u);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(kept)) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST_F(WebPackageTest, CacheSwitchFollowsTheEnvironment) {
  {
    velmora::testing::ScopedEnv off(kWebCacheEnv, "0");
    EXPECT_FALSE(WebPackage::cacheEnabled());
  }
  velmora::testing::ScopedEnv on(kWebCacheEnv, "1");
  EXPECT_TRUE(WebPackage::cacheEnabled());
}

TEST_F(WebPackageTest, DigestListsCountBytesAndSortedRows) {
  EXPECT_EQ(WebPackage::digest(0, 0, {}), "0:0|");
  EXPECT_EQ(WebPackage::digest(2, 12, {"b.js=2:1.0", "a.js=10:60.5"}), "2:12|a.js=10:60.5;b.js=2:1.0");
}

TEST_F(WebPackageTest, SweepRemovesCopiesOfEndedProcessesOnly) {
  const pid_t ended = velmora::testing::ended_pid();
  ASSERT_GT(ended, 0);
  const auto gone = temp_ / ("velmora-webcache-" + std::to_string(ended) + "-X");
  const auto alive = temp_ / ("velmora-webcache-" + std::to_string(::getpid()) + "-Y");
  const auto nameless = temp_ / "velmora-webcache-abc";
  const auto uncached = temp_ / "velmora-web-Z";
  for (const auto& p : {gone, alive, nameless, uncached}) fs::create_directories(p / "sub");
  WebPackage::sweepOrphans();
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(nameless));
  EXPECT_TRUE(fs::exists(uncached));
}

}  // namespace
}  // namespace web_package_test
}  // namespace velmora::engine
