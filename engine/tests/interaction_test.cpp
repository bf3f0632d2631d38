// Interactive web wallpapers and the cursor feed, over fake views and a fake
// desktop whose monitors the tests drive.
#include <gtest/gtest.h>

#include "web_cursor.hpp"
#include "web_views_fixture.hpp"

namespace velmora::engine::testing {
namespace interaction_test {
namespace {

DesktopEvent keyDown(uint16_t code) { return {event_type::keyDown, {}, code, ""}; }
DesktopEvent pointerAt(uint32_t type, double x, double y) { return {type, {x, y}, 0, ""}; }

class InteractionTest : public WebViewsTest {
 protected:
  json::Object activeObject() {
    auto v = json::parse(readFile(support_ / "active.json"));
    EXPECT_TRUE(v && v->is_object());
    return v ? v->as_object() : json::Object{};
  }
  bool activeInteractive() {
    const json::Object active = activeObject();
    const json::Value* i = active.find("interactive");
    return i && i->is_bool() && i->as_bool();
  }
  void expectBehind(const std::string& when) {
    for (const auto& w : controller_->windows()) {
      EXPECT_EQ(w->description().level, kWallpaperWindowLevel) << when;
      EXPECT_TRUE(w->description().ignoresMouseEvents) << when;
      EXPECT_FALSE(w->description().acceptsMouseMovedEvents) << when;
    }
  }
  std::vector<std::string> cursorCalls(size_t i) {
    std::vector<std::string> calls;
    for (const auto& e : view(i).evaluatedScripts)
      if (e.find("window.velmora.cursor(") != std::string::npos) calls.push_back(e);
    return calls;
  }
};

TEST_F(InteractionTest, EscapeEndsTheModeInTheFileTheWindowsAndTheFrontApplication) {
  desktop_.front = RunningApplication{"com.example.other", "Other", 4242};
  const fs::path page = webPackage("page");
  show(page, R"(,"volume":0.5,"displayMode":"clone","muted":true)");
  ASSERT_EQ(controller_->webViews().size(), 1u);
  expectBehind("before");

  controller_->toggleInteraction();
  drain();
  ASSERT_TRUE(controller_->isInteractive());
  EXPECT_TRUE(activeInteractive());
  const auto& w = controller_->windows().front();
  EXPECT_EQ(w->description().level, 0);
  EXPECT_FALSE(w->description().ignoresMouseEvents);
  EXPECT_TRUE(w->description().acceptsMouseMovedEvents);
  EXPECT_EQ(desktop_.keyWindow, w->windowNumber());
  EXPECT_EQ(desktop_.activations, std::vector<std::string>{"engine"});
  EXPECT_EQ(desktop_.monitorCount(true), 1u);

  // Other keys and clicks reach the page; Escape is taken from it.
  EXPECT_FALSE(desktop_.deliverToEngine(keyDown(0)));
  EXPECT_FALSE(desktop_.deliverToEngine(pointerAt(event_type::leftMouseDown, 100, 50)));
  drain();
  ASSERT_EQ(view(0).dispatchedEvents.size(), 2u);
  EXPECT_EQ(view(0).dispatchedEvents[0].keyCode, 0);
  EXPECT_EQ(view(0).dispatchedEvents[1].location, (Point{100, 50}));
  EXPECT_TRUE(desktop_.deliverToEngine(keyDown(kEscapeKeyCode)));
  drain();

  EXPECT_FALSE(controller_->isInteractive());
  EXPECT_FALSE(controller_->hasEscapeMonitors());
  const std::string text = readFile(support_ / "active.json");
  EXPECT_EQ(text, R"({"active":")" + page.string() +
                      R"(","displayMode":"clone","interactive":false,"muted":true,"spec":0.2,"volume":0.5})");
  expectBehind("after Escape");
  EXPECT_EQ(desktop_.activations.back(), "4242");
  EXPECT_EQ(desktop_.keyWindow, 0u);
  EXPECT_EQ(controller_->lastAppliedData(), text) << "our own write is not a new contract";

  // Escape pressed in another application ends it as well.
  controller_->toggleInteraction();
  ASSERT_TRUE(controller_->isInteractive());
  desktop_.deliverElsewhere(keyDown(kEscapeKeyCode));
  drain();
  EXPECT_FALSE(controller_->isInteractive());
  EXPECT_FALSE(activeInteractive());
}

TEST_F(InteractionTest, ARequestAboutAnotherWallpaperCountsOnlyInPerDisplayMode) {
  const fs::path page = showOnBoth();
  const std::string other = (support_ / "library" / "other").string();
  writeActive(R"({"spec":0.2,"active":")" + other + R"(","displayMode":"perDisplay"})");
  controller_->updateInteractionRequest(true);
  EXPECT_TRUE(controller_->isInteractive());
  EXPECT_TRUE(activeInteractive());
  controller_->updateInteractionRequest(false);
  drain();

  // In clone mode the file must name what is shown.
  show(page, R"(,"displayMode":"clone")");
  const std::string foreign = R"({"spec":0.2,"active":")" + other + R"(","displayMode":"clone"})";
  writeActive(foreign);
  controller_->updateInteractionRequest(true);
  EXPECT_FALSE(controller_->isInteractive());
  EXPECT_EQ(readFile(support_ / "active.json"), foreign);
}

TEST_F(InteractionTest, AVideoWallpaperNeverBecomesInteractive) {
  show(videoPackage("v"));
  ASSERT_FALSE(controller_->windows().empty());
  controller_->setInteractive(true);
  controller_->toggleInteraction();
  EXPECT_FALSE(controller_->isInteractive());
  expectBehind("video");
  EXPECT_TRUE(desktop_.monitors.empty());
  EXPECT_FALSE(activeInteractive());
}

TEST_F(InteractionTest, UnreadableFileStillLeavesTheMode) {
  show(webPackage("page"));
  controller_->updateInteractionRequest(true);
  ASSERT_TRUE(controller_->isInteractive());
  writeActive("{not json");
  controller_->updateInteractionRequest(true);
  EXPECT_TRUE(controller_->isInteractive());
  controller_->updateInteractionRequest(false);
  EXPECT_FALSE(controller_->isInteractive());
  EXPECT_EQ(readFile(support_ / "active.json"), "{not json");
}

// velmora_ui replaces the file between our read and our rename: its change is
// kept, and the request is made again on it.
TEST_F(InteractionTest, AnotherWritersChangeBetweenReadAndRenameIsKept) {
  int writes = 0;
  int changesToMake = 1;
  std::string page;
  ControllerOptions o = options();
  o.beforeInteractionRename = [&] {
    if (writes >= changesToMake) return;
    ++writes;
    writeActive(R"({"spec":0.2,"active":")" + page + R"(","volume":0.)" + std::to_string(writes) + "}");
  };
  recreate(std::move(o));
  page = webPackage("page").string();
  show(page);
  controller_->updateInteractionRequest(true);
  EXPECT_TRUE(controller_->isInteractive());
  EXPECT_EQ(readFile(support_ / "active.json"), R"({"active":")" + page + R"(","interactive":true,"spec":0.2,"volume":0.1})");

  // A file that keeps changing: three tries, then the failure line.
  writes = 0;
  changesToMake = 3;
  controller_->updateInteractionRequest(false);
  EXPECT_EQ(readFile(support_ / "active.json"), R"({"spec":0.2,"active":")" + page + R"(","volume":0.3})");
  EXPECT_EQ(errLines("Velmora: interaction state write failed: ").size(), 1u);
  EXPECT_FALSE(controller_->isInteractive()) << "leaving still leaves";
}

TEST_F(InteractionTest, RewriteKeepsIntegersAndNeverRepeatsAKey) {
  const fs::path page = webPackage("page");
  show(page);
  writeActive(R"({"spec":0.2,"active":")" + page.string() +
              R"(","fpsLimit":30,"interactive":false,"interactive":false,"displays":{"B":{"fpsLimit":24,"active":"x"}},)"
              R"("rules":{"appRules":[{"bundleID":"a","action":"pause"}],"onBattery":"keep"}})");
  controller_->updateInteractionRequest(true);
  const std::string text = readFile(support_ / "active.json");
  EXPECT_NE(text.find(R"("fpsLimit":30,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"B":{"active":"x","fpsLimit":24}})"), std::string::npos) << text;
  EXPECT_EQ(text.find("interactive"), text.rfind("interactive")) << text;
  EXPECT_NE(text.find(R"("rules":{"appRules":[{"action":"pause","bundleID":"a"}],"onBattery":"keep"})"),
            std::string::npos)
      << text;
}

TEST(WebCursorMapperTest, FramesAndPointsInDisplayCoordinates) {
  EXPECT_EQ(WebCursorMapper::screenCGFrame({1440, 0, 1920, 1080}, 900), (Frame{1440, -180, 1920, 1080}));
  struct Case {
    Point at;
    std::optional<Point> page;
  } cases[] = {{{1440, -180}, Point{0, 0}},
               {{1500, 100}, Point{60, 280}},
               {{3360, 0}, std::nullopt},
               {{1500, 900}, std::nullopt},
               {{1439.5, 0}, std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(WebCursorMapper::pagePoint(c.at, {1440, 0, 1920, 1080}, 900), c.page) << c.at.x << "," << c.at.y;
  EXPECT_TRUE(WebCursorFeedPolicy::shouldFeed(true, false, false, false));
  EXPECT_FALSE(WebCursorFeedPolicy::shouldFeed(true, true, false, false));
}

class CursorFeedTest : public InteractionTest {
 protected:
  // The monitor's handler posts to the main queue, as the platform's does.
  void moveTo(double x, double y) {
    desktop_.deliverElsewhere(pointerAt(event_type::mouseMoved, x, y));
    drain();
  }
};

TEST_F(CursorFeedTest, OnlyTheWindowUnderThePointerIsFed) {
  showOnBoth(R"(,"cursorFeed":true)");
  ASSERT_TRUE(controller_->hasWebCursorMonitor());
  moveTo(1500, 100);
  advance(20ms);
  EXPECT_TRUE(cursorCalls(0).empty());
  ASSERT_EQ(cursorCalls(1), std::vector<std::string>{page_expression::cursor(60, 280)});
  EXPECT_NE(cursorCalls(1)[0].find("cursor(60.0,280.0)"), std::string::npos);
  EXPECT_EQ(errLines("WEBCURSOR"), std::vector<std::string>{"WEBCURSOR feed count=1 x=60.0 y=280.0\n"});

  // Drags are followed too; other events are not watched.
  desktop_.deliverElsewhere(pointerAt(event_type::leftMouseDragged, 10, 20));
  desktop_.deliverElsewhere(pointerAt(event_type::leftMouseDown, 30, 30));
  drain();
  advance(20ms);
  EXPECT_EQ(cursorCalls(0), std::vector<std::string>{page_expression::cursor(10, 20)});
}

TEST_F(CursorFeedTest, NoCallsWhilePausedInLowPowerInteractiveOrAStillImage) {
  struct Case {
    const char* name;
    std::function<void()> set, undo;
  } cases[] = {
      {"paused", [&] { controller_->setPausedByUser(true); }, [&] { controller_->setPausedByUser(false); }},
      {"low power", [&] { desktop_.lowPower = true; }, [&] { desktop_.lowPower = false; }},
      {"interactive", [&] { controller_->updateInteractionRequest(true); },
       [&] { controller_->updateInteractionRequest(false); }},
      {"still image",
       [&] { const_cast<std::map<const WebView*, std::shared_ptr<ImageView>>&>(controller_->webSnapshots())[&view(0)] = nullptr; },
       [&] { const_cast<std::map<const WebView*, std::shared_ptr<ImageView>>&>(controller_->webSnapshots()).clear(); }},
  };
  show(webPackage("page", R"(,"cursorFeed":true)"), R"(,"displayMode":"perDisplay")");
  ASSERT_TRUE(controller_->hasWebCursorMonitor());
  for (const Case& c : cases) {
    c.set();
    drain();
    const size_t before = cursorCalls(0).size();
    moveTo(100, 100);
    advance(20ms);
    EXPECT_EQ(cursorCalls(0).size(), before) << c.name;
    c.undo();
    drain();
    moveTo(101, 100);
    advance(20ms);
    EXPECT_EQ(cursorCalls(0).size(), before + 1) << c.name << " undone";
  }
}

TEST_F(CursorFeedTest, ASecondOfMovesGivesAtMostSixtyCalls) {
  show(webPackage("page", R"(,"cursorFeed":true)"));
  for (int ms = 0; ms < 1000; ++ms) {
    moveTo(ms % 500, 10);
    advance(1ms);
  }
  advance(20ms);
  const size_t calls = cursorCalls(0).size();
  EXPECT_LE(calls, 60u);
  EXPECT_GE(calls, 55u);
  for (int ms = 0; controller_->webCursorFeedCount() < 61 && ms < 1000; ++ms) {
    moveTo(7, 10);
    advance(1ms);
  }
  const auto lines = errLines("WEBCURSOR feed count=");
  ASSERT_EQ(lines.size(), 2u);
  // The flush sends the latest position only.
  EXPECT_EQ(lines[0], "WEBCURSOR feed count=1 x=16.0 y=10.0\n");
  EXPECT_TRUE(lines[1].starts_with("WEBCURSOR feed count=60 ")) << lines[1];
}

TEST_F(CursorFeedTest, PagesThatDoNotAskAreNotWatched) {
  show(webPackage("page"));
  EXPECT_FALSE(controller_->hasWebCursorMonitor());
  show(webPackage("feeds", R"(,"cursorFeed":true)"));
  EXPECT_TRUE(controller_->hasWebCursorMonitor());
  show(videoPackage("v"));
  EXPECT_FALSE(controller_->hasWebCursorMonitor());
}

}  // namespace
}  // namespace interaction_test
}  // namespace velmora::engine::testing
