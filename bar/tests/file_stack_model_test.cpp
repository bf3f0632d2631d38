// The file stack's list logic and its manifest on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "modules/file_stack_model.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::bar {
namespace file_stack_model_test {

namespace fs = std::filesystem;
using Outcome = FileStackMachine::InsertOutcome;

std::vector<std::string> paths(const FileStackMachine& m) {
  std::vector<std::string> out;
  for (const auto& e : m.entries) out.push_back(e.path);
  return out;
}
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("/p" + std::to_string(i));
  return out;
}
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(FileStackMachineTest, InsertDedupesAndEvictsTheOldest) {
  auto reversed = [](std::vector<std::string> v) { return std::vector<std::string>(v.rbegin(), v.rend()); };
  struct Case {
    const char* name;
    std::vector<std::string> before, drop;
    Outcome outcome;
    std::vector<std::string> after;
  } cases[] = {
      {"twelve into empty", {}, numbered(1, 12), {12, 0, {"/p1", "/p2"}}, reversed(numbered(3, 12))},
      {"third moves to front", {"/a", "/b", "/c", "/d"}, {"/c"}, {0, 1, {}}, {"/c", "/a", "/b", "/d"}},
      {"nothing", {"/a"}, {}, {0, 0, {}}, {"/a"}},
      {"twice in one drop", {}, {"/x", "/x"}, {1, 1, {}}, {"/x"}},
      {"eleventh evicts the last", reversed(numbered(1, 10)), {"/new"}, {1, 0, {"/p1"}},
       [&] { auto v = reversed(numbered(2, 10)); v.insert(v.begin(), "/new"); return v; }()},
      {"no normalisation", {"/a/"}, {"/a", "/A"}, {2, 0, {}}, {"/A", "/a", "/a/"}},
  };
  for (const Case& c : cases) {
    FileStackMachine m;
    for (const auto& p : c.before) m.entries.push_back({p, 1});
    EXPECT_EQ(m.insert(c.drop, 77, [](const std::string&) -> bool { ADD_FAILURE(); return true; }), c.outcome)
        << c.name;
    EXPECT_EQ(paths(m), c.after) << c.name;
    for (const auto& p : c.drop)
      EXPECT_EQ(std::find_if(m.entries.begin(), m.entries.end(), [&](auto& e) { return e.path == p; })->addedAtMs, 77)
          << c.name;
  }
}

TEST(FileStackMachineTest, RemoveRestorePruneAndMissing) {
  FileStackMachine m;
  m.restore({{"/a", 1}, {"/gone", 2}, {"/a", 3}, {"/b", 4}});
  EXPECT_FALSE(m.remove("/zz"));
  EXPECT_EQ(m.entries.size(), 4u);
  EXPECT_TRUE(m.remove("/a"));
  EXPECT_EQ(m.entries, (std::vector<FileStackEntry>{{"/gone", 2}, {"/a", 3}, {"/b", 4}}));
  auto exists = [](const std::string& p) { return p != "/gone"; };
  EXPECT_EQ(m.missingPaths(exists), (std::vector<std::string>{"/gone"}));
  EXPECT_EQ(m.entries.size(), 3u);
  EXPECT_EQ(m.prune(exists), (std::vector<std::string>{"/gone"}));
  EXPECT_EQ(m.entries, (std::vector<FileStackEntry>{{"/a", 3}, {"/b", 4}}));
  // A restored list may be longer than the cap until the next insert.
  m.restore({});
  for (int i = 0; i < 12; ++i) m.entries.push_back({"/r" + std::to_string(i), i});
  EXPECT_EQ(m.entries.size(), 12u);
  EXPECT_EQ(m.insert({"/r0"}, 5).evicted, (std::vector<std::string>{"/r11", "/r10"}));
}

TEST(FileStackStoreTest, ManifestBytesAndRoundTrip) {
  velmora::testing::TempDir tmp;
  FileStackStore store(tmp / "deep/er/velmora-stack");
  std::vector<FileStackEntry> list{{"/Users/me/a b.txt", 1700000000123}, {"/tmp/\"q\"/한글", 5}};
  ASSERT_TRUE(store.save(list));
  EXPECT_EQ(slurp(store.manifestURL()),
            R"([{"addedAtMs":1700000000123,"path":"\/Users\/me\/a b.txt"},{"addedAtMs":5,"path":"\/tmp\/\"q\"\/한글"}])");
  EXPECT_EQ(store.load(), list);
  // Nothing but the manifest is left in the folder (the temporary was renamed).
  EXPECT_EQ(std::distance(fs::directory_iterator(store.dirURL()), fs::directory_iterator()), 1);
  ASSERT_TRUE(store.save({}));
  EXPECT_EQ(slurp(store.manifestURL()), "[]");
}

TEST(FileStackStoreTest, LoadTable) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    std::vector<FileStackEntry> loaded;
  } cases[] = {
      {"missing", std::nullopt, {}},
      {"not json", "[{", {}},
      {"object root", R"({"path":"/a","addedAtMs":1})", {}},
      {"an element not an object", R"([{"path":"/a","addedAtMs":1},3])", {}},
      {"bad members skipped",
       R"([{"path":"/a","addedAtMs":"1"},{"path":"/b","addedAtMs":2,"x":0},{"addedAtMs":3},{"path":7,"addedAtMs":4},{"path":"/c","addedAtMs":2.5},{"path":"/d","addedAtMs":6.0}])",
       {{"/b", 2}, {"/d", 6}}},
      {"plain slashes", R"([{"path":"/x/y","addedAtMs":-3}])", {{"/x/y", -3}}},
  };
  for (const Case& c : cases) {
    velmora::testing::TempDir tmp;
    FileStackStore store(tmp / "velmora-stack");
    if (c.text) spit(store.manifestURL(), *c.text);
    EXPECT_EQ(store.load(), c.loaded) << c.name;
  }
  velmora::testing::TempDir tmp;
  FileStackStore store(tmp / "velmora-stack");
  std::string twelve = "[";
  for (int i = 0; i < 12; ++i) twelve += std::string(i ? "," : "") + R"({"addedAtMs":1,"path":"/f)" + std::to_string(i) + "\"}";
  spit(store.manifestURL(), twelve + "]");
  EXPECT_EQ(store.load().size(), 12u);
}

TEST(FileStackStoreTest, AnUnreadableManifestIsKeptBeforeTheFirstSave) {
  velmora::testing::TempDir tmp;
  FileStackStore store(tmp / "velmora-stack");
  const std::string damaged = R"([{"path":"/keep","addedAtMs":1},"oops"])";
  spit(store.manifestURL(), damaged);
  EXPECT_TRUE(store.load().empty());
  ASSERT_TRUE(store.save({{"/new", 2}}));
  EXPECT_EQ(slurp(store.manifestURL().string() + ".damaged"), damaged);
  EXPECT_EQ(store.load(), (std::vector<FileStackEntry>{{"/new", 2}}));
  // A good manifest is replaced without a copy.
  fs::remove(store.manifestURL().string() + ".damaged");
  ASSERT_TRUE(store.save({{"/newer", 3}}));
  EXPECT_FALSE(fs::exists(store.manifestURL().string() + ".damaged"));
}

TEST(FileStackStoreTest, LinksAreNotUsed) {
  velmora::testing::TempDir tmp;
  fs::create_directories(tmp / "real");
  spit(tmp / "real/manifest.json", R"([{"path":"/a","addedAtMs":1}])");
  // The stack folder is a link to another folder.
  fs::create_directory_symlink(tmp / "real", tmp / "velmora-stack");
  FileStackStore linkedDir(tmp / "velmora-stack");
  EXPECT_TRUE(linkedDir.load().empty());
  EXPECT_FALSE(linkedDir.save({{"/b", 2}}));
  // The manifest is a link.
  fs::create_directories(tmp / "own");
  fs::create_symlink(tmp / "real/manifest.json", tmp / "own/manifest.json");
  FileStackStore linkedFile(tmp / "own");
  EXPECT_TRUE(linkedFile.load().empty());
  EXPECT_FALSE(linkedFile.save({{"/b", 2}}));
  EXPECT_EQ(slurp(tmp / "real/manifest.json"), R"([{"path":"/a","addedAtMs":1}])");
  EXPECT_FALSE(fs::exists(tmp / "real/manifest.json.damaged"));
}

TEST(FileStackStoreTest, AnotherUsersFolderIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  velmora::testing::TempDir tmp;
  spit(tmp / "velmora-stack/manifest.json", R"([{"path":"/a","addedAtMs":1}])");
  ASSERT_EQ(::chown((tmp / "velmora-stack").c_str(), 65534, 65534), 0);
  FileStackStore store(tmp / "velmora-stack");
  EXPECT_TRUE(store.load().empty());
  EXPECT_FALSE(store.save({}));
  ASSERT_EQ(::chown((tmp / "velmora-stack").c_str(), 0, 0), 0);
  ASSERT_EQ(::chown((tmp / "velmora-stack/manifest.json").c_str(), 65534, 65534), 0);
  EXPECT_TRUE(store.load().empty());
  EXPECT_FALSE(store.save({}));
}

TEST(FileStackStoreTest, SessionFolderChoice) {
  velmora::testing::TempDir tmp;
  {
    velmora::testing::ScopedEnv t("TMPDIR", (tmp / "t").c_str());
    EXPECT_EQ(FileStackStore::sessionDefault().dirURL(), tmp / "t/velmora-stack");
  }
  {
    velmora::testing::ScopedEnv t("TMPDIR", "");
    velmora::testing::ScopedEnv r("XDG_RUNTIME_DIR", (tmp / "run").c_str());
    EXPECT_EQ(FileStackStore::sessionDefault().dirURL(), tmp / "run/velmora-stack");
  }
  velmora::testing::ScopedEnv t("TMPDIR", nullptr);
  velmora::testing::ScopedEnv r("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(FileStackStore::sessionDefault().dirURL(),
            fs::path("/tmp/velmora-" + std::to_string(::geteuid())) / "velmora-stack");
}

TEST(FileStackStoreTest, APrivateParentIsMadeForThisUserOnly) {
  velmora::testing::TempDir tmp;
  FileStackStore store(tmp / "own/velmora-stack", tmp / "own");
  ASSERT_TRUE(store.save({{"/a", 1}}));
  struct stat st {};
  ASSERT_EQ(::lstat((tmp / "own").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(store.load(), (std::vector<FileStackEntry>{{"/a", 1}}));
  // A link in its place is refused, though it leads to a folder of ours.
  fs::create_directories(tmp / "elsewhere/velmora-stack");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "linked");
  FileStackStore linked(tmp / "linked/velmora-stack", tmp / "linked");
  EXPECT_FALSE(linked.save({{"/a", 1}}));
  EXPECT_FALSE(fs::exists(tmp / "elsewhere/velmora-stack/manifest.json"));
}

}  // namespace file_stack_model_test
}  // namespace velmora::bar
