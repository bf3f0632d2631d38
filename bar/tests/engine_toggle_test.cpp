// The engine toggle on real files in a temporary folder: what the store reads
// and how it rewrites active.json, the module's item for each state, the
// optimistic click with its rollback, and the folder watch.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modules/engine_toggle_module.hpp"
#include "velmora/file_lock.hpp"
#include "velmora/json.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/locks.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace engine_toggle_test {
namespace {
namespace fs = std::filesystem;
using Presence = EngineToggleStore::Presence;
using EngineToggleTest = testing::ViewTest;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

template <class Pred>
bool pumpUntil(Pred done, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
  RunLoop& loop = RunLoop::current();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!done() && std::chrono::steady_clock::now() < deadline) loop.run_once(Nanos(10'000'000));
  return done();
}

TEST(EngineToggleStore, ReadsEachShapeOfTheFile) {
  struct Case {
    const char* text;  // null: no file
    Presence want;
  } cases[] = {
      {nullptr, Presence::missing()},
      {"{ not json", Presence::invalid()},
      {"[1,2]", Presence::invalid()},
      {R"({"paused":true})", Presence::invalid()},
      {R"({"active":7,"paused":true})", Presence::invalid()},
      {R"({"active":"sunset"})", Presence::valid(false, true)},
      {R"({"active":"sunset","paused":"yes"})", Presence::valid(false, true)},
      {R"({"active":"sunset","paused":true})", Presence::valid(true, true)},
      {R"({"active":"none","paused":true})", Presence::valid(true, false)},
      {R"({"active":"None"})", Presence::valid(false, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no file");
    velmora::testing::TempDir dir;
    if (c.text) put(dir / "active.json", c.text);
    EXPECT_EQ(EngineToggleStore(dir.path()).readPresence(), c.want);
  }
  velmora::testing::TempDir dir;
  fs::create_directory(dir / "active.json");
  EXPECT_EQ(EngineToggleStore(dir.path()).readPresence(), Presence::missing()) << "a folder is no file";
}

TEST(EngineToggleStore, AWriteSortsTheKeysAndKeepsEveryOtherValue) {
  velmora::testing::TempDir dir;
  put(dir / "active.json",
      R"({"spec":0.2,"active":"/lib/사막","zeta":{"b":1,"a":[true,null]},"interactive":false,"big":12345678901})");
  // Under the usual umask the file stays this user's alone.
  const mode_t old = ::umask(022);
  EngineToggleStore store(dir.path());
  const bool wrote = store.writePaused(true);
  ::umask(old);
  ASSERT_TRUE(wrote);
  EXPECT_EQ(store.writeCount(), 1);
  const std::string text = slurp(dir / "active.json");
  EXPECT_EQ(text,
            "{\n"
            "  \"active\": \"/lib/사막\",\n"
            "  \"big\": 12345678901,\n"
            "  \"interactive\": false,\n"
            "  \"paused\": true,\n"
            "  \"spec\": 0.2,\n"
            "  \"zeta\": {\n"
            "    \"a\": [\n"
            "      true,\n"
            "      null\n"
            "    ],\n"
            "    \"b\": 1\n"
            "  }\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "active.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"active.json", "active.json.lock"}));
}

// Nothing to do, or nothing it may do: false, and the bytes stay as they are.
TEST(EngineToggleStore, WritesNothingWhenTheValueHoldsOrNoWallpaperIsActive) {
  struct Case {
    const char* text;  // null: no file
    bool value;
  } cases[] = {
      {R"({"active":"a","paused":true})", true},
      {R"({"active":"a"})", false},
      {R"({"active":"a","paused":"x"})", false},
      {R"({"active":"none","paused":false})", true},
      {R"({"paused":false})", true},
      {"{ not json", true},
      {nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no file");
    velmora::testing::TempDir dir;
    if (c.text) put(dir / "active.json", c.text);
    EngineToggleStore store(dir.path());
    EXPECT_FALSE(store.writePaused(c.value));
    EXPECT_EQ(store.writeCount(), 0);
    if (c.text) {
      EXPECT_EQ(slurp(dir / "active.json"), c.text);
    } else {
      EXPECT_FALSE(fs::exists(dir / "active.json"));
    }
  }
  // An absent paused reads as running: the first pause writes it.
  velmora::testing::TempDir dir;
  put(dir / "active.json", R"({"active":"a","paused":"x"})");
  EngineToggleStore store(dir.path());
  EXPECT_TRUE(store.writePaused(true));
  EXPECT_EQ(store.readPresence(), Presence::valid(true, true));
}

TEST(EngineToggleStore, AFailedWriteLeavesTheFileAndNoTemporary) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  velmora::testing::TempDir dir;
  const std::string text = R"({"active":"a","paused":false})";
  put(dir / "active.json", text);
  put(dir / "active.json.lock", "");
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  EngineToggleStore store(dir.path());
  EXPECT_FALSE(store.writePaused(true));
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(store.writeCount(), 0);
  EXPECT_EQ(slurp(dir / "active.json"), text);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"active.json", "active.json.lock"}));
}

// A temporary that cannot be written whole is removed again, even for root:
// the file size limit cuts the write short.
TEST(EngineToggleStore, AWriteCutShortLeavesNoTemporary) {
  velmora::testing::TempDir dir;
  const std::string text = R"({"active":"a","paused":false,"padding":"....................................."})";
  put(dir / "active.json", text);
  put(dir / "active.json.lock", "");
  EngineToggleStore store(dir.path());
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool wrote = store.writePaused(true);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(store.writeCount(), 0);
  EXPECT_EQ(slurp(dir / "active.json"), text);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"active.json", "active.json.lock"}));
}

// The other writers of active.json hold the same lock around their change:
// the bar waits for it instead of replacing their file under them.
TEST(EngineToggleStore, TheWriteWaitsForTheSharedLock) {
  velmora::testing::TempDir dir;
  put(dir / "active.json", R"({"active":"a","paused":false})");
  auto held = FileLock::acquire(FileLock::beside(dir / "active.json"));
  ASSERT_TRUE(held);
  EngineToggleStore store(dir.path());
  std::atomic<bool> done{false};
  std::thread writer([&] {
    store.writePaused(true);
    done = true;
  });
  EXPECT_TRUE(velmora::testing::lock_waiter_seen(FileLock::beside(dir / "active.json")));
  EXPECT_FALSE(done);
  // The other writer's change lands first; the bar's rewrite keeps it.
  put(dir / "active.json", R"({"active":"b","paused":false})");
  held->release();
  writer.join();
  EXPECT_EQ(json::write(*json::parse(slurp(dir / "active.json"))), R"({"active":"b","paused":true})");
}

TEST(EngineToggleStore, TemporaryNames) {
  EXPECT_EQ(EngineToggleStore::tmpFileName(4242, "U"), "active.json.4242.U.tmp");
  const std::string name = EngineToggleStore::tmpFileName();
  const std::string head = "active.json." + std::to_string(::getpid()) + ".";
  ASSERT_TRUE(name.starts_with(head)) << name;
  ASSERT_TRUE(name.ends_with(".tmp")) << name;
  const std::string uuid = name.substr(head.size(), name.size() - head.size() - 4);
  EXPECT_EQ(uuid.size(), 36u) << uuid;
  for (char c : uuid) EXPECT_TRUE(c == '-' || std::isdigit(uint8_t(c)) || (c >= 'A' && c <= 'F')) << uuid;
  EXPECT_NE(EngineToggleStore::tmpFileName(), name);
}

// What a bar killed while it wrote leaves is taken at the next start: only
// an ended writer's temporary, never a live one's or another kind of file.
TEST(EngineToggleStore, TakesTheTemporariesOfEndedWriters) {
  velmora::testing::TempDir dir;
  const pid_t ended = velmora::testing::ended_pid();
  ASSERT_GT(ended, 0);
  const std::string uuid = "0A1B2C3D-4E5F-4061-8A7B-9C0D1E2F3A4B";
  const fs::path left = dir / EngineToggleStore::tmpFileName(ended, uuid);
  const std::vector<fs::path> kept = {dir / EngineToggleStore::tmpFileName(::getpid(), uuid),
                                      dir / EngineToggleStore::tmpFileName(ended, "not-a-uuid"),
                                      dir / "active.json"};
  for (const auto& p : kept) put(p, "{}");
  put(left, "{");
  const EngineToggleStore store(dir.path());
  EXPECT_EQ(store.removeLeftTemporaries(), 0u) << "all of it is younger than this process";
  // As a bar started after all of it was written finds it.
  EXPECT_EQ(store.removeLeftTemporaries(std::chrono::system_clock::now() + std::chrono::hours(1)), 1u);
  EXPECT_FALSE(fs::exists(left));
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST(EngineToggleStore, TheDefaultIsTheSupportFolder) {
  velmora::testing::ScopedEnv support("VELMORA_SUPPORT_DIR", "/srv/velmora-support");
  EXPECT_EQ(EngineToggleStore::contractDefault().fileURL(), fs::path("/srv/velmora-support/active.json"));
  EXPECT_FALSE(fs::exists("/srv/velmora-support"));
}

TEST(EngineToggleSelfCheck, PassesAndLeavesNoFolderBehind) {
  velmora::testing::TempDir tmp;
  velmora::testing::ScopedEnv env("TMPDIR", tmp.path().c_str());
  EngineToggleModule module(EngineToggleStore(tmp / "unused"));
  EXPECT_EQ(module.statusLine(), kEngineToggleSelfCheckPass);
  EXPECT_EQ(module.statusLine(), kEngineToggleSelfCheckPass);
  EXPECT_TRUE(entries(tmp.path()).empty());
  // A temporary folder that cannot take the check's folder fails it.
  fs::permissions(tmp.path(), fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_EQ(module.statusLine(), kEngineToggleSelfCheckFail);
  }
  fs::permissions(tmp.path(), fs::perms::owner_all);
}

struct Shown {
  bool itemHidden;
  const char* symbol;  // null: not checked (hidden)
  const char* toolTip;
  bool visible, enabled, paused;
};

TEST_F(EngineToggleTest, TheItemShowsEachStateOfTheFile) {
  struct Case {
    const char* text;  // null: no file
    Shown want;
  } cases[] = {
      {nullptr, {true, nullptr, nullptr, false, false, false}},
      {R"({"active":"a","paused":true})", {false, "pause.fill", kEngineToggleResumeTip, true, true, true}},
      {R"({"active":"a","paused":false})", {false, "sparkles", kEngineTogglePauseTip, true, true, false}},
      {R"({"active":"none","paused":true})", {false, "sparkles", kEngineToggleNoWallpaperTip, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no file");
    velmora::testing::TempDir dir;
    if (c.text) put(dir / "active.json", c.text);
    auto module = std::make_shared<EngineToggleModule>(EngineToggleStore(dir.path()));
    int changes = 0;
    module->onStateChange = [&] { ++changes; };
    module->refreshFromDisk();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(module->item()->isHidden(), c.want.itemHidden);
    EXPECT_FALSE(module->pod()->isHidden());
    if (c.want.symbol) {
      EXPECT_EQ(module->item()->iconView()->image()->symbolName(), c.want.symbol);
      EXPECT_EQ(module->item()->symbolColor(),
                std::string(c.want.symbol) == "pause.fill" ? DesignTokens::warning() : DesignTokens::textMuted());
      EXPECT_EQ(module->item()->toolTip(), c.want.toolTip);
    }
    EXPECT_EQ(module->cardVisible(), c.want.visible);
    EXPECT_EQ(module->cardEnabled(), c.want.enabled);
    EXPECT_EQ(module->cardPaused(), c.want.paused);
    // A click on a hidden or disabled item does nothing.
    if (!c.want.enabled) {
      module->chipClicked();
      EXPECT_EQ(changes, 1);
      if (c.text) {
        EXPECT_EQ(slurp(dir / "active.json"), c.text);
      }
    }
  }
}

TEST_F(EngineToggleTest, TheParseFailureLineComesOncePerRunOfInvalidReads) {
  velmora::testing::TempDir dir;
  auto module = std::make_shared<EngineToggleModule>(EngineToggleStore(dir.path()));
  const std::string line = std::string(kEngineToggleInvalidLine) + "\n";
  struct Step {
    const char* text;  // null: the file removed
    std::string logged;
  } steps[] = {
      {"{ not json", line}, {"[]", ""}, {R"({"active":"a"})", ""}, {"{ not json", line},
      {nullptr, ""},        {"{", line},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text ? s.text : "removed");
    if (s.text)
      put(dir / "active.json", s.text);
    else
      fs::remove(dir / "active.json");
    ::testing::internal::CaptureStderr();
    module->refreshFromDisk();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), s.logged);
    EXPECT_EQ(module->item()->isHidden(), !s.text || s.text[0] != '{' || s.text[1] != '"');
  }
}

// The item in a window, pressed as a user would: a drag does nothing, a
// click pauses; once the module is gone a click on the item does nothing.
TEST_F(EngineToggleTest, AClickPausesAndTheFileFollows) {
  velmora::testing::TempDir dir;
  put(dir / "active.json", R"({"active":"a","paused":false})");
  auto module = std::make_shared<EngineToggleModule>(EngineToggleStore(dir.path()));
  std::vector<bool> seen;
  module->onStateChange = [&] { seen.push_back(module->paused); };
  module->refreshFromDisk();
  platform::input::EventSystem::shared().reset();
  const std::shared_ptr<ModuleItemView> item = module->item();
  auto window = ui::Window::make({300, 400, 120, 24}, ui::stylemask::borderless);
  item->setFrame({0, 0, 120, 24});
  window->contentView()->addSubview(item);
  window->orderFrontRegardless();
  const ui::Point at = middleOnDesktop(*item);
  pressAndRelease(at, {at.x + 10, at.y});
  EXPECT_FALSE(module->paused) << "a drag is no click";
  pressAndRelease(at, at);
  EXPECT_TRUE(module->paused);
  EXPECT_EQ(EngineToggleStore(dir.path()).readPresence(), Presence::valid(true, true));
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  module->userToggle();
  EXPECT_FALSE(module->paused);
  EXPECT_EQ(EngineToggleStore(dir.path()).readPresence(), Presence::valid(false, true));
  module.reset();
  pressAndRelease(at, at);
  EXPECT_EQ(EngineToggleStore(dir.path()).readPresence(), Presence::valid(false, true));
  window->close();
}

// The flag was stale: the file already holds the new value. Nothing is
// written, the flag stays, no message.
TEST_F(EngineToggleTest, AToggleToTheValueTheFileHoldsKeepsIt) {
  velmora::testing::TempDir dir;
  put(dir / "active.json", R"({"active":"a","paused":false})");
  auto module = std::make_shared<EngineToggleModule>(EngineToggleStore(dir.path()));
  module->refreshFromDisk();
  const std::string paused = R"({"active":"a","paused":true})";
  put(dir / "active.json", paused);
  ::testing::internal::CaptureStderr();
  module->chipClicked();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(module->paused);
  EXPECT_EQ(module->store().writeCount(), 0);
  EXPECT_EQ(slurp(dir / "active.json"), paused);
}

// A failed write rolls the flag back and tells the shell twice: the flip,
// then the rollback, so the ring does not keep showing the failed state.
TEST_F(EngineToggleTest, AFailedWriteRollsBackAndSaysSoTwice) {
  velmora::testing::TempDir dir;
  const std::string text = R"({"active":"a","paused":false})";
  put(dir / "active.json", text);
  fs::create_directory(dir / "active.json.lock");  // the lock cannot be taken
  auto module = std::make_shared<EngineToggleModule>(EngineToggleStore(dir.path()));
  module->refreshFromDisk();
  std::vector<bool> seen;
  module->onStateChange = [&] { seen.push_back(module->paused); };
  ::testing::internal::CaptureStderr();
  module->chipClicked();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(kEngineToggleWriteFailedLine) + "\n");
  EXPECT_FALSE(module->paused);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_EQ(slurp(dir / "active.json"), text);
}

TEST_F(EngineToggleTest, TheWatchMovesFromTheParentToTheCreatedFolder) {
  velmora::testing::TempDir dir;
  const fs::path support = dir / "support";
  auto module = std::make_shared<EngineToggleModule>(EngineToggleStore(support), &RunLoop::current());
  int changes = 0;
  module->onStateChange = [&] { ++changes; };
  module->start();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(module->item()->isHidden());
  EXPECT_EQ(module->watchedFolder(), dir.path());

  fs::create_directory(support);
  ASSERT_TRUE(pumpUntil([&] { return module->watchedFolder() == support; }));
  EXPECT_EQ(changes, 2);

  // A file renamed in, as velmora_ui writes it.
  put(support / "next.tmp", R"({"active":"a","paused":true})");
  fs::rename(support / "next.tmp", support / "active.json");
  ASSERT_TRUE(pumpUntil([&] { return !module->item()->isHidden(); }));
  EXPECT_TRUE(module->paused);

  // Stopped: the watch is gone and later changes are not read.
  module->stop();
  EXPECT_FALSE(module->isWatching());
  put(support / "next.tmp", R"({"active":"a","paused":false})");
  fs::rename(support / "next.tmp", support / "active.json");
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(module->paused);
}

}  // namespace
}  // namespace engine_toggle_test
}  // namespace velmora::bar
