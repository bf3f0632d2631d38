#include "wallpaper_controller.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "controller_fixture.hpp"
#include "package_checks.hpp"
#include "velmora/file_lock.hpp"
#include "velmora/testing/locks.hpp"
#include "velmora/uuid.hpp"

namespace velmora::engine {
namespace controller_test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ControllerTest;
using testing::FakeDesktop;
using testing::makePackage;
using testing::readFile;
using testing::sampleVideo;
using testing::writeFile;

TEST_F(ControllerTest, VideoPackageIsAcknowledgedAfterTheSettle) {
  desktop_.screenList.push_back(Screen{2, {1440, 0, 1920, 1080}});
  const auto pkg = videoPackage("clip", R"(,"gravity":"contain","volume":0.7)");
  writeActive(R"({"spec":0.2,"active":")" + pkg.string() + R"("})");
  controller_->pollActiveJSON();
  ASSERT_EQ(controller_->windows().size(), 2u);
  ASSERT_TRUE(pump([&] { return allItemsSettled(); }));
  drain();
  EXPECT_TRUE(applyLines().empty());  // not before the 0.3 s settle
  advance(Nanos(299ms));
  EXPECT_TRUE(applyLines().empty());
  advance(Nanos(2ms));
  ASSERT_EQ(applyLines().size(), 1u);
  std::string escaped = pkg.string();
  for (size_t i = 0; (i = escaped.find('/', i)) != std::string::npos; i += 2) escaped.insert(i, "\\");
  const std::string line = applyLines()[0];
  EXPECT_NE(line.find(R"("event":"ack")"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("id":")" + escaped + "\""), std::string::npos) << line;
  EXPECT_NE(line.find(R"("monotonicSeconds":)"), std::string::npos) << line;
  EXPECT_EQ(line.find("reason"), std::string::npos);
  EXPECT_EQ(line.back(), '\n');

  // Desktop-level, borderless windows that clicks fall through.
  ASSERT_EQ(desktop_.shown.size(), 2u);
  for (const auto& [id, w] : desktop_.shown) {
    EXPECT_EQ(w.level, kWallpaperWindowLevel);
    EXPECT_TRUE(w.ignoresMouseEvents);
    EXPECT_FALSE(w.opaque);
    EXPECT_EQ(w.collectionBehavior, 273u);
  }
  const auto& slots = controller_->slots();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].displayID, "11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(slots[1].displayID, "2");
  EXPECT_EQ(slots[0].playerLayer->videoGravity, kGravityResizeAspect);
  EXPECT_FALSE(slots[0].player->muted());  // the first screen is heard, at the manifest's volume
  EXPECT_FLOAT_EQ(slots[0].player->volume(), 0.7f);
  EXPECT_TRUE(slots[1].player->muted());
  EXPECT_EQ(controller_->lastAppliedActive(), pkg.string());
  EXPECT_EQ(controller_->displayContent().kind, DisplayContent::Kind::video);
}

TEST_F(ControllerTest, SettingsChangeInPlaceWithoutAReport) {
  const auto pkg = videoPackage("clip");
  const std::string base = R"({"spec":0.2,"active":")" + pkg.string() + "\"";
  writeActive(base + "}");
  controller_->pollActiveJSON();
  ASSERT_TRUE(pump([&] { return allItemsSettled(); }));
  advance(Nanos(400ms));
  ASSERT_EQ(applyLines().size(), 1u);
  const int shown = desktop_.windowsEverShown;

  writeActive(base + R"(,"volume":0.5,"gravity":"stretch","paused":true})");
  controller_->pollActiveJSON();
  EXPECT_EQ(desktop_.windowsEverShown, shown);
  EXPECT_EQ(controller_->slots()[0].playerLayer->videoGravity, kGravityResize);
  EXPECT_TRUE(controller_->isPausedByContract());
  EXPECT_EQ(controller_->players()[0]->rate(), 0.0f);
  advance(Nanos(16s));
  EXPECT_EQ(applyLines().size(), 1u);

  // Another package is a rebuild with its own report.
  const auto other = videoPackage("other");
  writeActive(R"({"spec":0.2,"active":")" + other.string() + R"("})");
  controller_->pollActiveJSON();
  EXPECT_GT(desktop_.windowsEverShown, shown);
  ASSERT_TRUE(pump([&] { return allItemsSettled(); }));
  advance(Nanos(400ms));
  EXPECT_EQ(applyLines().size(), 2u);
}

TEST_F(ControllerTest, BrokenVideoReportsTheDecoderFailure) {
  const auto pkg = makePackage(support_ / "library", "junk", "video", "video.mp4", "not a video at all");
  writeActive(R"({"spec":0.2,"active":")" + pkg.string() + R"("})");
  controller_->pollActiveJSON();
  ASSERT_TRUE(pump([&] { return !applyLines().empty(); }));
  const std::string line = applyLines()[0];
  EXPECT_NE(line.find(R"("event":"failure")"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("reason":"Invalid data found when processing input")"), std::string::npos) << line;
  advance(Nanos(20s));
  EXPECT_EQ(applyLines().size(), 1u);  // one line per build
}

TEST_F(ControllerTest, NoScreensIsAFailureAndNoneShowsNothing) {
  desktop_.screenList.clear();
  controller_->buildWindows();
  ASSERT_EQ(applyLines().size(), 1u);
  EXPECT_EQ(applyLines()[0],
            std::string(kApplyLinePrefix) + R"({"event":"failure","id":"\/nowhere\/sample-hevc.mp4","monotonicSeconds":)" +
                json::write(json::Value(clock_.monotonic_seconds())) + R"(,"reason":"no-screens"})" + "\n");

  desktop_.screenList = {Screen{1, {0, 0, 100, 100}}};
  writeActive(R"({"spec":0.2,"active":"none"})");
  controller_->pollActiveJSON();
  EXPECT_TRUE(controller_->windows().empty());
  EXPECT_EQ(controller_->displayContent().kind, DisplayContent::Kind::none);
  EXPECT_TRUE(controller_->hasAppliedContractState());
  EXPECT_EQ(applyLines().size(), 1u);
}

// A start with a video and no screen is refused; a display that appears just
// after that first look at the screens still gets the video.
TEST_F(ControllerTest, ADisplayAppearingRightAfterAStartWithoutScreensGetsTheVideo) {
  ControllerOptions o = options();
  o.arguments = {sampleVideo().string()};
  recreate(std::move(o));
  desktop_.screenList.clear();
  desktop_.afterScreensRead = [&] {
    desktop_.screenList = {Screen{1, {0, 0, 640, 400}}};
    desktop_.notify(DesktopNotification::screenParametersChanged);
  };
  controller_->start();
  drain();
  ASSERT_FALSE(applyLines().empty());
  EXPECT_NE(applyLines()[0].find(R"("reason":"no-screens")"), std::string::npos) << applyLines()[0];
  ASSERT_EQ(controller_->windows().size(), 1u);
  EXPECT_EQ(desktop_.shown.size(), 1u);
}

TEST_F(ControllerTest, RejectedDocumentsArePrintedAgainAtEveryPoll) {
  controller_->pollActiveJSON();  // no file: nothing at all
  EXPECT_TRUE(err_.empty());
  writeActive(R"({"spec":0.2,"active":"relative"})");
  controller_->pollActiveJSON();
  controller_->pollActiveJSON();
  ASSERT_EQ(err_.size(), 2u);
  EXPECT_EQ(err_[0], "Velmora: ignoring active.json: invalid\n");

  // A missing package is rejected, and noticed once it appears.
  writeActive(R"({"spec":0.2,"active":")" + (support_ / "library/later").string() + R"("})");
  controller_->pollActiveJSON();
  // Named by the package's file that failed, not by active.json.
  EXPECT_EQ(err_.back(), "Velmora: ignoring " + (support_ / "library/later/wall.json").string() +
                             ": No such file or directory (os error 2)\n");
  EXPECT_FALSE(controller_->lastAppliedData());
  videoPackage("later");
  controller_->pollActiveJSON();
  EXPECT_EQ(controller_->windows().size(), 1u);
  EXPECT_TRUE(applyLines().empty());
}

TEST_F(ControllerTest, SameBytesAreNotAppliedTwice) {
  writeActive(R"({"spec":0.2,"active":"none"})");
  controller_->pollActiveJSON();
  const int64_t generation = controller_->readinessGeneration();
  writeActive(R"({"spec":0.2,"active":"none"})");  // a new file, the same bytes
  controller_->pollActiveJSON();
  EXPECT_EQ(controller_->readinessGeneration(), generation);
  writeActive(R"({"spec":0.2, "active":"none"})");
  controller_->pollActiveJSON();
  EXPECT_EQ(controller_->readinessGeneration(), generation + 1);
}

TEST_F(ControllerTest, WatcherNoticesAnAtomicReplace) {
  controller_->start();
  ASSERT_TRUE(controller_->isWatching());
  writeActive(R"({"spec":0.2,"active":"x"})");
  ASSERT_TRUE(pump([&] { return !errLines(kIgnoringPrefix).empty(); }));
  EXPECT_EQ(errLines(kIgnoringPrefix)[0], "Velmora: ignoring active.json: invalid\n");
  EXPECT_GT(controller_->lastWatcherFire(), 0);
}

TEST_F(ControllerTest, FallbackPollFollowsTheFileWithoutAWatcher) {
  const fs::path folder = support_ / "later";
  velmora::testing::ScopedEnv env("VELMORA_SUPPORT_DIR", folder.c_str());
  controller_->start();
  EXPECT_FALSE(controller_->isWatching());  // the folder is not there yet
  ASSERT_TRUE(atomic_file::write_bytes(folder / "active.json", R"({"spec":1,"active":"none"})"));
  advance(Nanos(700ms));
  EXPECT_TRUE(errLines(kIgnoringPrefix).empty());
  advance(Nanos(60ms));
  ASSERT_EQ(errLines(kIgnoringPrefix).size(), 1u);
  advance(Nanos(750ms));
  EXPECT_EQ(errLines(kIgnoringPrefix).size(), 2u);
}

TEST_F(ControllerTest, ReadinessTimesOutWhenPlayersAreMissing) {
  controller_->startReadinessWatch(controller_->readinessGeneration(), 1, "/x");
  advance(Nanos(14900ms));
  EXPECT_TRUE(applyLines().empty());
  advance(Nanos(200ms));
  ASSERT_EQ(applyLines().size(), 1u);
  EXPECT_NE(applyLines()[0].find(R"("reason":"timeout")"), std::string::npos);
}

TEST_F(ControllerTest, ATeardownSilencesTheOldBuild) {
  controller_->startReadinessWatch(controller_->readinessGeneration(), 1, "/x");
  const int64_t g = controller_->readinessGeneration();
  controller_->teardown();
  controller_->teardown();
  EXPECT_EQ(controller_->readinessGeneration(), g + 2);
  advance(Nanos(20s));
  EXPECT_TRUE(applyLines().empty());
}

TEST_F(ControllerTest, WebSelectionBuildsItsWindowsAndReportsNothing) {
  const auto pkg = makePackage(support_ / "library", "page", "web", "index.html", testing::kPage,
                               R"(,"cursorFeed":true,"properties":{"c":{"type":"bool","value":true}})");
  writeActive(R"({"spec":0.2,"active":")" + pkg.string() + R"("})");
  controller_->pollActiveJSON();
  EXPECT_TRUE(controller_->windows().empty());  // built once the rule list is ready
  drain();
  ASSERT_EQ(controller_->webViews().size(), 1u);
  ASSERT_EQ(controller_->slots().size(), 1u);
  const ScreenSlot& slot = controller_->slots()[0];
  EXPECT_EQ(slot.kind, SlotKind::web);
  EXPECT_TRUE(slot.webCursorFeedEnabled);
  EXPECT_EQ(*slot.defaultProperties.find("c"), json::Value(true));
  ASSERT_TRUE(controller_->webPackage());
  EXPECT_EQ(controller_->webViews()[0]->loadedFile, controller_->webPackage()->entry());
  EXPECT_EQ(controller_->displayContent().kind, DisplayContent::Kind::web);
  advance(Nanos(20s));
  EXPECT_TRUE(applyLines().empty());
}

TEST_F(ControllerTest, AdoptedVideoBecomesAPackageAndActiveJsonIsReplacedWhole) {
  writeActive("previous contents");
  const auto package = controller_->adoptVideoAsPackage(sampleVideo());
  ASSERT_TRUE(package);
  const std::string id = package->filename().string();
  EXPECT_EQ(id.rfind("user-video-", 0), 0u);
  EXPECT_EQ(package->parent_path(), support_ / "library");
  EXPECT_EQ(readFile(*package / "video.mp4"), readFile(sampleVideo()));
  EXPECT_TRUE(validateWallpkg(*package)) << "the adopted package passes the engine's own checks";
  auto manifest = json::parse(readFile(*package / "wall.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(*manifest->find("id"), json::Value(id));
  EXPECT_EQ(*manifest->find("loop"), json::Value(true));

  const std::string active = readFile(support_ / "active.json");
  auto contract = ActiveContract::parse(active);
  ASSERT_TRUE(contract) << contract.error();
  EXPECT_EQ(contract->active, package->string());
  EXPECT_EQ(contract->gravity, "cover");
  EXPECT_EQ(controller_->lastAppliedData(), active);
  // Replaced by a rename: no temporary file is left beside it; the unreadable
  // document it replaced is kept, and the lock file all writers take stays.
  const std::set<fs::path> expected{"active.json", "active.json.damaged", "active.json.lock", "library"};
  for (const auto& e : fs::directory_iterator(support_.path()))
    EXPECT_TRUE(expected.contains(e.path().filename())) << e.path();
  EXPECT_EQ(readFile(support_ / "active.json.damaged"), "previous contents");
  ASSERT_EQ(err_.size(), 1u);
  EXPECT_EQ(err_[0], "Velmora: 영상 입항 " + id + " ← sample.mp4\n");

  // Its own file is not applied again.
  controller_->pollActiveJSON();
  EXPECT_TRUE(controller_->windows().empty());

  // Within the same second the copy already exists: reported, not adopted.
  EXPECT_FALSE(controller_->adoptVideoAsPackage(sampleVideo()));
  ASSERT_EQ(err_.size(), 2u);
  EXPECT_EQ(err_[1].rfind("Velmora: 영상 입항 실패(", 0), 0u);
  EXPECT_NE(err_[1].find(") — 직접 재생으로 폴백\n"), std::string::npos);
  EXPECT_FALSE(controller_->adoptVideoAsPackage(support_ / "missing.mp4"));
  EXPECT_EQ(err_.size(), 2u);
}

TEST_F(ControllerTest, AdoptionWaitsForOtherWritersOfActiveJson) {
  const std::string valid = R"({"spec":0.2,"active":"none"})";
  writeActive(valid);
  // velmora_ui (or the bar) is between its read and its rename.
  auto other = FileLock::acquire(FileLock::beside(support_ / "active.json"));
  ASSERT_TRUE(other) << other.error();
  std::atomic<bool> adopted{false};
  std::thread engine([&] { adopted = controller_->adoptVideoAsPackage(sampleVideo()).has_value(); });
  EXPECT_TRUE(velmora::testing::lock_waiter_seen(FileLock::beside(support_ / "active.json")));
  EXPECT_EQ(readFile(support_ / "active.json"), valid);
  other->release();
  engine.join();
  EXPECT_TRUE(adopted);
  EXPECT_NE(readFile(support_ / "active.json"), valid);
  // A document the engine can read is no damage.
  EXPECT_FALSE(fs::exists(support_ / "active.json.damaged"));
}

TEST_F(ControllerTest, FailedAdoptionLeavesActiveJsonAsItWas) {
  writeActive("kept");
  // A file where the library folder should be makes the package folder fail.
  writeFile(support_ / "library", "");
  EXPECT_FALSE(controller_->adoptVideoAsPackage(sampleVideo()));
  EXPECT_EQ(readFile(support_ / "active.json"), "kept");
}

// What a killed adoption left: its staged manifest goes; the package's own
// files, another name and velmora_ui's staging folders stay.
TEST_F(ControllerTest, ManifestsStagedByKilledAdoptionsAreRemoved) {
  const fs::path library = support_ / "library";
  const std::vector<fs::path> left = {library / "user-video-1" / (".wall.json." + uuid_v4()),
                                      library / "clip" / (".wall.json." + uuid_v4())};
  const std::vector<fs::path> kept = {library / "user-video-1" / "wall.json",
                                      library / "user-video-1" / ".wall.json.not-a-uuid",
                                      library / "clip" / (".video.mp4." + uuid_v4()),
                                      library / (".import-" + uuid_v4()) / (".wall.json." + uuid_v4())};
  for (const auto& f : left) writeFile(f, "{");
  for (const auto& f : kept) writeFile(f, "{");
  EXPECT_EQ(removeLeftManifests(library), 0u) << "younger than this process";
  EXPECT_EQ(removeLeftManifests(library, std::chrono::system_clock::now() + 1h), left.size());
  for (const auto& f : left) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
}

// What an adoption killed before its manifest was in place left: the whole
// folder goes. A complete package, velmora_ui's staging, what is not a
// folder, a folder holding anything else or named otherwise, and an
// adoption still copying stay.
TEST_F(ControllerTest, FoldersOfKilledAdoptionsAreRemoved) {
  const fs::path library = support_ / "library";
  const fs::path elsewhere = temp_ / "elsewhere";
  const std::vector<fs::path> left = {library / "user-video-100", library / "user-video-101",
                                      library / "user-video-102"};
  writeFile(left[0] / "video.mp4", "part of a vid");
  writeFile(left[1] / "video.mp4", "a whole video");
  writeFile(left[1] / (".wall.json." + uuid_v4()), "{");
  fs::create_directories(left[2]);  // killed before the copy began
  const std::vector<std::pair<fs::path, std::string>> kept = {
      {library / "user-video-103" / "video.mp4", "complete"},
      {library / "user-video-103" / "wall.json", "{}"},
      {library / ".user-video-104" / "video.mp4", "staging"},
      {library / "user-video-105", "a file"},
      {library / "user-video-107" / "video.mp4", "with"},
      {library / "user-video-107" / "notes.txt", "another file"},
      {library / "user-video-108" / "video.mp4", "being copied"},
      {library / "holiday" / "video.mp4", "the user's"},
      {library / "user-video-1x" / "video.mp4", "named otherwise"},
      {library / "user-video-" / "video.mp4", "no seconds"},
      {elsewhere / "video.mp4", "behind a link"},
  };
  for (const auto& [path, text] : kept) writeFile(path, text);
  fs::create_directory_symlink(elsewhere, library / "user-video-106");
  fs::create_directories(library / "user-video-109" / "video.mp4");

  EXPECT_EQ(removeLeftAdoptions(library), 0u) << "younger than this process";
  const int copying = ::open((library / "user-video-108" / "video.mp4").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(copying, 0);
  EXPECT_EQ(removeLeftAdoptions(library, std::chrono::system_clock::now() + 1h), left.size());
  ::close(copying);
  for (const auto& f : left) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& [path, text] : kept) EXPECT_EQ(readFile(path), text) << path;
  EXPECT_TRUE(fs::is_symlink(library / "user-video-106"));
  EXPECT_TRUE(fs::is_directory(library / "user-video-109" / "video.mp4"));
}

TEST(WallpaperWindow, KeyOnlyWhileInteractiveAndNeverConstrained) {
  FakeDesktop d;
  WallpaperWindow w(d, {0, -30, 1440, 960});
  w.configureAsWallpaper("video");
  EXPECT_FALSE(w.canBecomeKey());
  w.setIgnoresMouseEvents(false);
  EXPECT_TRUE(w.canBecomeKey());
  EXPECT_EQ(w.frame(), (Frame{0, -30, 1440, 960}));
  EXPECT_EQ(d.shown.size(), 1u);
  w.orderOut();
  EXPECT_TRUE(d.shown.empty());
}

TEST(EngineArguments, OptionsAreSkippedAndTheFirstOtherArgumentIsTheVideo) {
  EXPECT_EQ(videoArgument({"--headless", "--x", "/a.mp4", "/b.mp4"}), fs::path("/a.mp4"));
  EXPECT_EQ(videoArgument({"-v"}), fs::path("-v"));
  EXPECT_FALSE(videoArgument({"--headless"}));
}

}  // namespace
}  // namespace controller_test
}  // namespace velmora::engine
