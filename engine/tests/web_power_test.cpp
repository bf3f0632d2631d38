// Web wallpapers' power state: the frame rate, media and pause decisions, when
// a still image stands in for a page, and the controller's web step over
// fake views on a fake clock: what it pushes, the debounce before a still
// image, and the cases where none may be kept.
#include <gtest/gtest.h>

#include "web_power_policy.hpp"
#include "web_views_fixture.hpp"

namespace velmora::engine {
namespace web_power_test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::WebViewsTest;

TEST(WebPowerPolicy, FrameRates) {
  struct Case {
    const char* name;
    bool autoWeb, interactive, onBattery, snapshot, shouldPlay;
    int limit;
    int rate;
  };
  const Case cases[] = {
      {"auto without a limit", true, false, false, false, true, 0, 12},
      {"auto above the maximum", true, false, false, false, true, 200, 120},
      {"auto with a limit", true, false, false, false, true, 24, 24},
      {"auto interactive", true, true, false, false, true, 200, 30},
      {"always active without a limit", false, false, false, false, true, 0, 0},
      {"always active interactive, negative limit", false, true, false, false, true, -5, 0},
      {"always active interactive above the maximum", false, true, false, false, true, 200, 120},
      {"auto on battery with the throttle", true, false, true, false, true, 60, 1},
      {"always active on battery keeps its rate", false, false, true, false, true, 60, 60},
      {"a still image", false, false, false, true, true, 60, 1},
      {"not playing", false, true, false, false, false, 60, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WebPowerPolicy::frameRate(c.autoWeb, c.interactive, c.onBattery, c.snapshot, c.shouldPlay, c.limit),
              c.rate)
        << c.name;
  for (bool play : {false, true})
    for (bool snapshot : {false, true}) {
      EXPECT_EQ(WebPowerPolicy::mediaSuspended(play, snapshot), !play || snapshot);
      EXPECT_EQ(WebPowerPolicy::paused(play, snapshot), !play || snapshot);
    }
}

TEST(WebSnapshotPolicy, ModesNeedAWholeCoverOrLowPower) {
  const Frame screen{0, 0, 1000, 500};
  const Frame whole{0, 0, 1000, 500}, larger{-10, -10, 1100, 600}, most{0, 5, 1000, 495}, elsewhere{1000, 0, 800, 500};
  struct Case {
    const char* name;
    std::vector<Frame> covering;
    bool autoWeb, interactive, lowPower;
    bool snapshot;
  };
  const Case cases[] = {
      {"nothing over it", {}, true, false, false, false},
      {"99 % covered", {most}, true, false, false, false},
      {"covered exactly", {whole}, true, false, false, true},
      {"inside a larger window", {elsewhere, larger}, true, false, false, true},
      {"two halves are no whole cover", {{0, 0, 500, 500}, {500, 0, 500, 500}}, true, false, false, false},
      {"Low Power Mode without a cover", {}, true, false, true, true},
      {"interactive", {whole}, true, true, true, false},
      {"always active", {whole}, false, false, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WebSnapshotPolicy::modes({screen}, c.covering, c.autoWeb, c.interactive, c.lowPower),
              std::vector<bool>{c.snapshot})
        << c.name;
  EXPECT_EQ(WebSnapshotPolicy::modes({screen, elsewhere}, {elsewhere}, true, false, false),
            (std::vector<bool>{false, true}));
  EXPECT_FALSE(frameContains({0, 0, 0, 0}, {0, 0, 0, 0})) << "an empty window covers nothing";

  EXPECT_TRUE(WebSnapshotPolicy::acceptsCompletion(true, false, true, 3, 3));
  EXPECT_FALSE(WebSnapshotPolicy::acceptsCompletion(false, false, true, 3, 3));
  EXPECT_FALSE(WebSnapshotPolicy::acceptsCompletion(true, true, true, 3, 3));
  EXPECT_FALSE(WebSnapshotPolicy::acceptsCompletion(true, false, false, 3, 3));
  EXPECT_FALSE(WebSnapshotPolicy::acceptsCompletion(true, false, true, 3, 4));
  EXPECT_EQ(WebSnapshotPolicy::cocoaFrame({10, 20, 300, 200}, 900), (Frame{10, 680, 300, 200}));
}

class WebPowerTest : public WebViewsTest {
 protected:
  // One auto wallpaper on the one screen, loaded, its first pass sent.
  void showLoaded(const std::string& id = "page") {
    show(webPackage(id));
    ASSERT_EQ(controller_->webViews().size(), 1u);
    view(0).evaluatedScripts.clear();
    finish(0);
  }
  // Another application's window over the whole screen (or `frame`, in
  // window-server coordinates).
  void cover(Frame frame = {0, 0, 1440, 900}) {
    desktop_.otherWindows = {WindowListEntry{9001, 0, desktop_.ownPid + 1, frame}};
  }
  void uncover() { desktop_.otherWindows.clear(); }
  // The power scripts view 0 was sent (frame rate, hooks, page pause).
  std::vector<std::string> powerScripts() {
    std::vector<std::string> p;
    for (const std::string& e : view(0).evaluatedScripts)
      for (const char* prefix : {page_expression::kFrameRateBefore, page_expression::kHookBefore,
                                 page_expression::kPauseBefore})
        if (e.starts_with(prefix)) p.push_back(e);
    return p;
  }
  const WallpaperWindow& window0() { return *controller_->windows().at(0); }
  static WebSnapshot image() { return {"\x89PNG picture", 1440, 900}; }
  void answerSnapshot(std::optional<WebSnapshot> picture) {
    ASSERT_EQ(view(0).snapshotRequests.size(), 1u);
    auto done = std::move(view(0).snapshotRequests.front().second);
    view(0).snapshotRequests.clear();
    done(std::move(picture));
  }
};

TEST_F(WebPowerTest, PushesInOrderAndOnlyWhatChanged) {
  showLoaded();
  const std::vector<std::string> live = {page_expression::frameRate(12), page_expression::hook("resume"),
                                         page_expression::pause(false)};
  EXPECT_EQ(powerScripts(), live);
  EXPECT_FALSE(view(0).mediaPlaybackSuspended);
  EXPECT_EQ(controller_->webPowerSignals().at(&view(0)), (WebPowerSignal{12, false, false}));

  // Nothing changed: no power script, but the properties still follow.
  view(0).evaluatedScripts.clear();
  slot(0).propertyOverrides.set("count", 4);
  controller_->applyPlaybackState();
  EXPECT_TRUE(powerScripts().empty());
  EXPECT_EQ(view(0).evaluatedScripts, std::vector<std::string>{page_expression::properties(R"({"count":4})")});

  controller_->togglePause();
  EXPECT_EQ(powerScripts(), (std::vector<std::string>{page_expression::frameRate(1), page_expression::hook("pause"),
                                                      page_expression::pause(true)}));
  EXPECT_TRUE(view(0).mediaPlaybackSuspended);
  controller_->togglePause();
  EXPECT_FALSE(view(0).mediaPlaybackSuspended);

  // On battery with the throttle rule an auto page drops to one frame.
  view(0).evaluatedScripts.clear();
  desktop_.power = std::vector<PowerSource>{{"Battery Power"}};
  controller_->readIsOnBattery();
  show(webPackage("page"), R"(,"rules":{"onBattery":"throttle"})");
  finish(0);
  EXPECT_EQ(powerScripts().front(), page_expression::frameRate(1));
}

TEST_F(WebPowerTest, ACoverForTheDebounceMakesAStillImageAndItsEndRestoresThePage) {
  showLoaded();
  cover();
  controller_->applyPlaybackState();
  EXPECT_EQ(controller_->webSnapshotPending().size(), 1u);
  EXPECT_TRUE(view(0).mediaPlaybackSuspended) << "a hidden page is held at once";
  advance(Nanos(390ms));
  EXPECT_TRUE(view(0).snapshotRequests.empty()) << "still within the debounce";
  advance(Nanos(10ms));
  ASSERT_EQ(view(0).snapshotRequests.size(), 1u);
  EXPECT_EQ(view(0).snapshotRequests[0].first.rect, (Frame{0, 0, 1440, 900}));
  EXPECT_EQ(view(0).snapshotRequests[0].first.snapshotWidth, 1440);

  answerSnapshot(image());
  ASSERT_TRUE(window0().imageContent());
  EXPECT_EQ(window0().imageContent()->image.png, image().png);
  EXPECT_EQ(window0().imageContent()->frame, (Frame{0, 0, 1440, 900}));
  EXPECT_EQ(window0().description().content, kContentSnapshot);
  EXPECT_EQ(desktop_.shown.at(window0().windowNumber()).content, kContentSnapshot);
  EXPECT_FALSE(view(0).inWindow);
  EXPECT_TRUE(controller_->webSnapshotPending().empty());
  EXPECT_EQ(controller_->webSnapshots().size(), 1u);

  uncover();
  view(0).evaluatedScripts.clear();
  controller_->applyPlaybackState();
  EXPECT_EQ(window0().webContent().get(), &view(0));
  EXPECT_TRUE(view(0).inWindow);
  EXPECT_EQ(view(0).displayRequests, 1);
  EXPECT_EQ(window0().description().content, kContentWeb);
  EXPECT_TRUE(controller_->webSnapshots().empty());
  EXPECT_EQ(powerScripts().front(), page_expression::frameRate(12));
  EXPECT_FALSE(view(0).mediaPlaybackSuspended);
}

TEST_F(WebPowerTest, NoStillImageWhenItIsNotNeededOrNotKept) {
  struct Case {
    const char* name;
    std::function<void()> during;  // between the request and the answer
    std::optional<WebSnapshot> answer;
  };
  const Case cases[] = {
      {"teardown", [this] { controller_->teardown(); }, image()},
      {"no-picture", [] {}, std::nullopt},
      {"uncovered", [this] { uncover(); }, image()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uncover();
    showLoaded(c.name);
    cover();
    controller_->applyPlaybackState();
    advance(Nanos(400ms));
    auto keep = controller_->webViews().at(0);
    auto window = controller_->windows().at(0);
    c.during();
    ASSERT_EQ(keep->snapshotRequests.size(), 1u);
    auto done = std::move(keep->snapshotRequests.front().second);
    keep->snapshotRequests.clear();
    done(c.answer);
    drain();
    EXPECT_FALSE(window->imageContent());
    EXPECT_TRUE(controller_->webSnapshots().empty());
    EXPECT_TRUE(controller_->webSnapshotPending().empty());
  }
  // A failed picture is asked for again at the next sampler tick.
  cover();
  ASSERT_EQ(controller_->webViews().size(), 1u);
  controller_->applyPlaybackState();
  advance(Nanos(400ms));
  answerSnapshot(std::nullopt);
  EXPECT_EQ(window0().webContent().get(), &view(0));
  EXPECT_TRUE(controller_->webSnapshotPending().empty());
  controller_->sampleRuleInputs();
  advance(Nanos(400ms));
  EXPECT_EQ(view(0).snapshotRequests.size(), 1u);
}

TEST_F(WebPowerTest, ShortCoversAndUnloadedPagesAreNeverDetached) {
  showLoaded();
  cover();
  controller_->applyPlaybackState();
  advance(Nanos(300ms));
  uncover();
  advance(Nanos(200ms));
  EXPECT_TRUE(view(0).snapshotRequests.empty());
  EXPECT_TRUE(controller_->webSnapshotPending().empty());
  cover({0, 0, 1440, 891});  // 99 %
  controller_->applyPlaybackState();
  EXPECT_TRUE(controller_->webSnapshotPending().empty());

  show(webPackage("other"));
  cover();
  controller_->applyPlaybackState();
  advance(Nanos(1s));
  EXPECT_TRUE(controller_->webSnapshotPending().empty());
  EXPECT_TRUE(view(0).snapshotRequests.empty());
}

TEST_F(WebPowerTest, ACompletionAfterGoingInteractiveIsRefusedAndThePassRunsAgain) {
  showLoaded();
  cover();
  controller_->applyPlaybackState();
  advance(Nanos(400ms));
  controller_->setInteractive(true);
  view(0).evaluatedScripts.clear();
  answerSnapshot(image());
  EXPECT_FALSE(window0().imageContent());
  EXPECT_TRUE(powerScripts().empty()) << "the pass is scheduled, not run in the completion";
  drain();
  EXPECT_EQ(powerScripts().front(), page_expression::frameRate(30));
}

TEST_F(WebPowerTest, LowPowerModeAndAlwaysActive) {
  showLoaded();
  desktop_.lowPower = true;
  controller_->applyPlaybackState();
  advance(Nanos(400ms));
  answerSnapshot(image());
  EXPECT_TRUE(window0().imageContent()) << "Low Power Mode pictures the page without a cover";

  show(webPackage("always", R"(,"powerPolicy":"alwaysActive")"));
  finish(0);
  desktop_.lowPower = false;
  cover();
  controller_->applyPlaybackState();
  advance(Nanos(1s));
  EXPECT_TRUE(view(0).snapshotRequests.empty());
  EXPECT_EQ(controller_->webPowerSignals().at(&view(0)), (WebPowerSignal{0, false, false}));
}

TEST_F(WebPowerTest, WindowsWithoutSlotsFollowTheWindowsOverThem) {
  twoDisplays();
  show(webPackage("page"));
  const fs::path root = controller_->webPackage()->root();
  controller_->rebuildWebWindows(root);
  drain();
  ASSERT_EQ(controller_->webViews().size(), 2u);
  ASSERT_TRUE(controller_->slots().empty());
  view(0).evaluatedScripts.clear();
  finish(0);
  finish(1);
  EXPECT_EQ(powerScripts(), (std::vector<std::string>{page_expression::frameRate(12), page_expression::hook("resume")}))
      << "no page pause and no properties without a slot";
  cover({1440, -180, 1920, 1080});  // the second screen, in window-server coordinates
  controller_->applyPlaybackState();
  advance(Nanos(400ms));
  EXPECT_TRUE(view(0).snapshotRequests.empty());
  ASSERT_EQ(view(1).snapshotRequests.size(), 1u);
  EXPECT_EQ(view(1).snapshotRequests[0].first.snapshotWidth, 1920);
  view(1).snapshotRequests[0].second(WebSnapshot{"png", 1920, 1080});
  EXPECT_TRUE(controller_->windows().at(1)->imageContent());
  EXPECT_TRUE(view(1).mediaPlaybackSuspended);
  EXPECT_FALSE(view(0).mediaPlaybackSuspended);
}

TEST_F(WebPowerTest, SnapshotsOfWindows) {
  showLoaded();
  const uint64_t number = window0().windowNumber();
  std::optional<Result<WebSnapshot>> got;
  auto into = [&](Result<WebSnapshot> r) { got = std::move(r); };

  controller_->snapshotWindow(number, into);
  ASSERT_EQ(view(0).snapshotRequests.size(), 1u) << "a live page is pictured";
  EXPECT_EQ(view(0).snapshotRequests[0].first.rect, (Frame{0, 0, 1440, 900}));
  answerSnapshot(std::nullopt);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error(), "window " + std::to_string(number) + ": the page gave no picture");

  cover();
  controller_->applyPlaybackState();
  advance(Nanos(400ms));
  answerSnapshot(image());
  got.reset();
  controller_->snapshotWindow(number, into);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->png, image().png) << "the still image while it stands in";
  EXPECT_TRUE(view(0).snapshotRequests.empty());

  controller_->snapshotWindow(number + 100, into);
  EXPECT_EQ(got->error(), "window " + std::to_string(number + 100) + " is not drawn by this program");
  writeActive(R"({"spec":0.2,"active":")" + videoPackage("clip").string() + "\"}");
  controller_->pollActiveJSON();
  drain();
  ASSERT_EQ(controller_->windows().size(), 1u);
  const uint64_t video = window0().windowNumber();
  ASSERT_TRUE(pump([&] { return allItemsSettled(); }));
  got.reset();
  controller_->snapshotWindow(video, into);
  ASSERT_TRUE(pump([&] { return got.has_value(); }));
  ASSERT_TRUE(*got) << got->error();
  EXPECT_EQ((*got)->width, 1440) << "a video window shows its frame";
  EXPECT_EQ((*got)->height, 900);
}

}  // namespace
}  // namespace web_power_test
}  // namespace velmora::engine
