// Module item views: how they measure themselves, which text they show, the
// symbol fallback, hovering (with the edge slop, through the desktop's own
// pointer events), activation, and the replicas that mirror a master.
#include <gtest/gtest.h>

#include <functional>

#include "design/design_tokens.hpp"
#include "platform/input/event_system.hpp"
#include "platform/ui/window.hpp"
#include "view_fixture.hpp"
#include "views/module_item_view.hpp"

namespace velmora::bar {
namespace module_item_view_test {
namespace {

using testing::ViewTest;
using ItemTest = ViewTest;

// With the fixed measurer: the title font (12 pt) is 6 points a character,
// a 20-point font 10, the caption font (8 pt) 4.
constexpr double kWide = 20;

std::shared_ptr<ModuleItemView> item(const std::function<void(ModuleItemView&)>& setUp) {
  auto v = ui::make<ModuleItemView>();
  setUp(*v);
  return v;
}

TEST_F(ItemTest, FittingWidth) {
  struct Case {
    const char* what;
    std::function<void(ModuleItemView&)> setUp;
    double width;
  } cases[] = {
      {"nothing at all", [](ModuleItemView&) {}, 0},
      {"a title alone", [](ModuleItemView& v) { v.setText("abc"); }, 18},
      {"an icon and an empty title", [](ModuleItemView& v) { v.setSymbol("cpu", std::nullopt); }, 13},
      {"an icon and a title",
       [](ModuleItemView& v) {
         v.setSymbol("cpu", std::nullopt);
         v.setText("abcd");
       },
       13 + 4 + 24},
      {"a widened icon slot",
       [](ModuleItemView& v) {
         v.setSymbol("cpu", std::nullopt);
         v.setIconSlotWidth(20);
         v.setText("a");
       },
       20 + 4 + 6},
      {"a gauge and an empty title", [](ModuleItemView& v) { v.setGauge(0.5, DesignTokens::accent()); }, 3},
      {"a gauge and a title",
       [](ModuleItemView& v) {
         v.setGauge(0.5, DesignTokens::accent());
         v.setText("ab");
       },
       3 + 4 + 12},
      {"a cleared gauge leaves no leading visual",
       [](ModuleItemView& v) {
         v.setSymbol("cpu", std::nullopt);
         v.setGauge(0.5, DesignTokens::accent());
         v.clearGauge();
         v.setText("ab");
       },
       12},
      {"inline buttons and a short title get the inline minimum",
       [](ModuleItemView& v) {
         v.setLabelFont(ui::Font::system(kWide));
         v.setText("a");
         v.setInlinePlayback(true, true, {}, {});
       },
       13 + 4 + 32},
      {"a caption wider than the title",
       [](ModuleItemView& v) {
         v.setText("a");
         v.setCaption("abcdefghij");
       },
       40},
      {"a short caption takes its column", [](ModuleItemView& v) {
         v.setText("a");
         v.setCaption("ab");
       },
       32},
      {"an empty caption stays hidden",
       [](ModuleItemView& v) {
         v.setText("a");
         v.setCaption("");
       },
       6},
      {"a cap",
       [](ModuleItemView& v) {
         v.setLabelFont(ui::Font::system(kWide));
         v.setText("abcdefghij");
         v.setTextCapWidth(40);
       },
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(item(c.setUp)->fittingWidth(), c.width);
  }
}

TEST_F(ItemTest, ACapTruncatesAtTheTailAndRemovingItWraps) {
  auto v = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "abcdefghij");
  v->setTextCapWidth(40);
  EXPECT_EQ(v->label()->lineBreakMode(), ui::LineBreakMode::truncatingTail);
  v->setTextCapWidth(std::nullopt);
  EXPECT_EQ(v->label()->lineBreakMode(), ui::LineBreakMode::wordWrapping);
  EXPECT_EQ(v->fittingWidth(), 60);
}

TEST_F(ItemTest, MeasuredWidth) {
  struct Case {
    const char* what;
    std::function<void(ModuleItemView&)> setUp;
    bool compact;
    std::optional<double> cap;
    double width;
  } cases[] = {
      {"compact asked, none present: the full text", [](ModuleItemView& v) { v.setText("abcdef"); }, true,
       std::nullopt, 36},
      {"the compact text",
       [](ModuleItemView& v) {
         v.setText("abcdef");
         v.setCompactText("ab");
       },
       true, std::nullopt, 12},
      {"the full text although compact is preferred",
       [](ModuleItemView& v) {
         v.setText("abcdef");
         v.setCompactText("ab");
         v.setPrefersCompactText(true);
       },
       false, std::nullopt, 36},
      {"with the icon and its gap",
       [](ModuleItemView& v) {
         v.setSymbol("cpu", std::nullopt);
         v.setText("ab");
       },
       false, std::nullopt, 13 + 4 + 12},
      {"an empty text takes no gap",
       [](ModuleItemView& v) { v.setSymbol("cpu", std::nullopt); }, false, std::nullopt, 13},
      {"under a smaller cap", [](ModuleItemView& v) { v.setText("abcdefghij"); }, false, 40.0, 40},
      {"under a larger cap", [](ModuleItemView& v) { v.setText("abcdefghij"); }, false, 100.0, 60},
      {"the item's own cap is not applied",
       [](ModuleItemView& v) {
         v.setText("abcdef");
         v.setTextCapWidth(20);
       },
       false, std::nullopt, 36},
      {"nor the inline minimum",
       [](ModuleItemView& v) {
         v.setText("a");
         v.setInlinePlayback(false, true, {}, {});
       },
       false, std::nullopt, 13 + 4 + 6},
      {"a scrolling title has a floor",
       [](ModuleItemView& v) {
         v.setSymbol("cpu", std::nullopt);
         v.setScrollingTextEnabled(true);
         v.setText("a");
       },
       false, std::nullopt, 13 + 4 + 32},
      {"but not an empty one",
       [](ModuleItemView& v) {
         v.setScrollingTextEnabled(true);
         v.setText("");
       },
       false, std::nullopt, 0},
      {"a caption counts",
       [](ModuleItemView& v) {
         v.setText("a");
         v.setCaption("abcdefghij");
       },
       false, std::nullopt, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(item(c.setUp)->measuredWidth(c.compact, c.cap), c.width);
  }
}

TEST_F(ItemTest, CompactOrFullText) {
  auto v = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "Full text");
  v->setCompactText("FT");
  EXPECT_EQ(v->label()->stringValue(), "Full text");
  v->setPrefersCompactText(true);
  EXPECT_EQ(v->label()->stringValue(), "FT");
  v->setCompactText(std::nullopt);
  EXPECT_EQ(v->label()->stringValue(), "Full text");

  // An empty full text hides the title; the compact text brings it back at layout.
  v->setCompactText("FT");
  v->setText("");
  EXPECT_TRUE(v->label()->isHidden());
  v->setFrame({0, 0, 60, 28});
  v->layout();
  EXPECT_FALSE(v->label()->isHidden());
  EXPECT_EQ(v->label()->stringValue(), "FT");
}

TEST_F(ItemTest, LayoutPlacesLeadingVisualTitleAndCaption) {
  auto v = ui::make<ModuleItemView>("cpu", DesignTokens::textMuted(), "ab");
  v->setFrame({0, 0, 40, 28});
  v->layout();
  EXPECT_EQ(v->iconView()->frame(), (ui::Rect{0, 7.5, 13, 13}));
  EXPECT_EQ(v->label()->frame().x, 17);
  EXPECT_EQ(v->label()->frame().width, 12);

  v->setGauge(0.3, DesignTokens::accent());
  v->setCaption("abcdefghij");
  v->layout();
  EXPECT_EQ(v->gaugeView()->frame(), (ui::Rect{0, 7.5, 3, 13}));
  EXPECT_EQ(v->label()->frame(), (ui::Rect{7, 12.5, 40, 12}));
  EXPECT_EQ(v->captionLabel()->frame(), (ui::Rect{7, 3.5, 40, 9}));
}

TEST_F(ItemTest, AScrollingTitleRunsInTheMarqueeOnlyWithMotion) {
  for (bool motion : {true, false}) {
    SCOPED_TRACE(motion);
    ui::Application::shared().setReduceMotion(!motion);
    auto v = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "abcdefghij");
    v->setTextCapWidth(30);
    v->setScrollingTextEnabled(true);
    v->setFrame({0, 0, 30, 28});
    v->layout();
    EXPECT_EQ(v->label()->isHidden(), motion);
    ASSERT_EQ(v->titleViewport() != nullptr, motion);
    if (motion) {
      EXPECT_FALSE(v->titleViewport()->isHidden());
      EXPECT_EQ(v->titleViewport()->text(), "abcdefghij");
      EXPECT_EQ(v->titleViewport()->frame(), v->label()->frame());
    }
  }
}

TEST_F(ItemTest, AnUnknownSymbolFallsBackWithAWarningPerCall) {
  auto v = ui::make<ModuleItemView>();
  ::testing::internal::CaptureStderr();
  v->setSymbol("no.such.symbol", DesignTokens::accent());
  v->setSymbol("no.such.symbol", DesignTokens::accent());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "WARN SYMBOL_FALLBACK no.such.symbol → circle.fill\n"
                 "WARN SYMBOL_FALLBACK no.such.symbol → circle.fill\n");
  ASSERT_TRUE(v->iconView()->image());
  EXPECT_EQ(v->iconView()->image()->symbolName(), "circle.fill");
  EXPECT_FALSE(v->iconView()->isHidden());

  ::testing::internal::CaptureStderr();
  v->setSymbol("cpu", std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ItemTest, ReturnSpacePressAndClickActivate) {
  std::vector<ui::View*> activated;
  auto v = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "ab");
  v->setFrame({10, 10, 30, 20});
  ui::Event key;
  for (uint16_t code : {36, 49}) {
    key.keyCode = code;
    v->keyDown(key);  // nothing happens without a handler
  }
  EXPECT_FALSE(v->accessibilityPerformPress());
  EXPECT_FALSE(v->acceptsFirstResponder());
  EXPECT_FALSE(v->isAccessibilityElement());

  v->setOnActivate([&](ui::View& view) { activated.push_back(&view); });
  EXPECT_TRUE(v->acceptsFirstResponder());
  EXPECT_TRUE(v->isAccessibilityElement());
  EXPECT_EQ(v->accessibilityRole(), "AXButton");
  struct Case {
    uint16_t code;
    size_t calls;
  } keys[] = {{36, 1}, {49, 2}, {0, 2}, {53, 2}};
  for (const Case& c : keys) {
    key.keyCode = c.code;
    v->keyDown(key);
    EXPECT_EQ(activated.size(), c.calls) << c.code;
  }
  EXPECT_TRUE(v->accessibilityPerformPress());
  ui::Event up;
  up.type = ui::eventtype::leftMouseUp;
  up.locationInWindow = {25, 15};  // inside
  v->mouseUp(up);
  up.locationInWindow = {45, 15};  // released outside
  v->mouseUp(up);
  EXPECT_EQ(activated, (std::vector<ui::View*>(4, v.get())));
  // With a handler the item takes the click itself, nothing outside it.
  EXPECT_EQ(v->hitTest({20, 20}), v.get());
  EXPECT_EQ(v->hitTest({50, 20}), nullptr);
}

TEST_F(ItemTest, InlineButtonsWinTheHitTestAndHoverMarksTheItem) {
  int hovers = 0;
  auto v = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "abcdefghij");
  v->setOnActivate([](ui::View&) {});
  v->setOnHover([&](bool, ui::View&) { ++hovers; });
  v->setInlinePlayback(true, true, {}, {});
  v->setFrame({0, 0, 90, 28});
  v->layout();
  auto& controls = *v->inlinePlayback();
  controls.layout();
  EXPECT_EQ(v->hitTest({5, 14}), controls.toggle().get());
  EXPECT_EQ(v->hitTest({85, 14}), v.get());  // the next button shows only while hovered
  v->mouseEntered({});
  EXPECT_TRUE(v->mediaHovered());
  EXPECT_TRUE(controls.hovering());
  EXPECT_EQ(v->hitTest({85, 14}), controls.next().get());
  v->mouseExited({});
  EXPECT_FALSE(v->mediaHovered());
  EXPECT_EQ(hovers, 0);
  v->clearInlinePlayback();
  EXPECT_FALSE(v->inlinePlayback());
  EXPECT_EQ(v->hitTest({5, 14}), v.get());
}

class HoverTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    platform::input::EventSystem::shared().reset();
  }
  void TearDown() override {
    platform::input::EventSystem::shared().reset();
    ViewTest::TearDown();
  }
  // Moves the desktop's pointer to a global point (top-left origin, y down)
  // and waits until the event has been handled.
  void moveTo(double x, double y) {
    auto& input = platform::input::EventSystem::shared();
    input.hardwareMoveTo({x, y});
    ASSERT_TRUE(input.waitUntilIdle(std::chrono::seconds(2)));
  }
};

TEST_F(HoverTest, LeavingWithinTheSlopStillHovers) {
  // The window covers x 100…300 and, counted from the top, y 300…400; the
  // item x 150…210, y 350…370.
  auto window = ui::Window::make({100, 500, 200, 100}, ui::stylemask::borderless);
  window->orderFrontRegardless();
  auto v = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "ab");
  window->contentView()->addSubview(v);
  v->setFrame({50, 30, 60, 20});
  std::vector<std::pair<bool, ui::View*>> seen;
  v->setOnHover([&](bool inside, ui::View& view) { seen.emplace_back(inside, &view); });
  ASSERT_EQ(v->trackingAreas().size(), 1u);

  moveTo(20, 350);
  moveTo(160, 360);
  moveTo(212, 360);  // 2 points past the right edge
  moveTo(160, 360);
  moveTo(220, 360);  // 10 points past it
  using Seen = std::vector<std::pair<bool, ui::View*>>;
  EXPECT_EQ(seen, (Seen{{true, v.get()}, {true, v.get()}, {true, v.get()}, {false, v.get()}}));
  window->close();
}

// Mirroring: every change of a master reaches its live replicas.
TEST_F(ItemTest, ReplicasFollowTheirMaster) {
  auto master = ui::make<ModuleItemView>("cpu", DesignTokens::textMuted(), "12%");
  auto a = master->makeReplica(), b = master->makeReplica();
  EXPECT_EQ(a->label()->stringValue(), "12%");
  EXPECT_EQ(a->iconView()->image()->symbolName(), "cpu");

  struct Case {
    const char* what;
    std::function<void(ModuleItemView&)> change;
    std::function<bool(const ModuleItemView&)> shows;
  } cases[] = {
      {"text", [](ModuleItemView& m) { m.setText("99%"); },
       [](const ModuleItemView& r) { return r.label()->stringValue() == "99%" && r.fullText() == "99%"; }},
      {"tool tip", [](ModuleItemView& m) { m.setToolTip("CPU"); },
       [](const ModuleItemView& r) { return r.toolTip() == "CPU"; }},
      {"caption", [](ModuleItemView& m) { m.setCaption("5h"); },
       [](const ModuleItemView& r) { return r.captionText() == "5h"; }},
      {"gauge",
       [](ModuleItemView& m) { m.setGauge(0.25, DesignTokens::alert()); },
       [](const ModuleItemView& r) {
         return r.gaugeVisible() && r.gaugeView()->fraction() == 0.25 && !r.gaugeView()->isHidden() &&
                r.iconView()->isHidden();
       }},
      {"cap", [](ModuleItemView& m) { m.setTextCapWidth(50); },
       [](const ModuleItemView& r) {
         return r.textCapWidth() == 50.0 && r.label()->lineBreakMode() == ui::LineBreakMode::truncatingTail;
       }},
      {"font", [](ModuleItemView& m) { m.setLabelFont(ui::Font::system(kWide)); },
       [](const ModuleItemView& r) { return r.label()->font() == ui::Font::system(kWide); }},
      {"colour", [](ModuleItemView& m) { m.setTextColor(DesignTokens::accent()); },
       [](const ModuleItemView& r) { return r.labelColor() == DesignTokens::accent(); }},
      {"accessibility label", [](ModuleItemView& m) { m.setAccessibilityLabel("프로세서"); },
       [](const ModuleItemView& r) { return r.accessibilityLabel() == "프로세서"; }},
      {"inline buttons", [](ModuleItemView& m) { m.setInlinePlayback(true, false, {}, {}); },
       [](const ModuleItemView& r) { return r.inlinePlayback() && r.inlinePlayback()->playing(); }},
      {"inline buttons gone", [](ModuleItemView& m) { m.clearInlinePlayback(); },
       [](const ModuleItemView& r) { return !r.inlinePlayback(); }},
      {"hidden", [](ModuleItemView& m) { m.setHidden(true); },
       [](const ModuleItemView& r) { return r.isHidden(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(*master);
    EXPECT_TRUE(c.shows(*a));
    EXPECT_TRUE(c.shows(*b));
  }
}

TEST_F(ItemTest, EachReplicaChoosesItsOwnCompactText) {
  auto master = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "Full text");
  master->setCompactText("FT");
  auto a = master->makeReplica(), b = master->makeReplica();
  a->setPrefersCompactText(true);
  EXPECT_EQ(a->label()->stringValue(), "FT");
  EXPECT_EQ(b->label()->stringValue(), "Full text");
  EXPECT_EQ(master->label()->stringValue(), "Full text");
  master->setText("Other");  // a mirror keeps each replica's choice
  EXPECT_EQ(a->label()->stringValue(), "FT");
  EXPECT_EQ(b->label()->stringValue(), "Other");
}

TEST_F(ItemTest, ReplicasForwardToTheMasterAndDoNothingOnceItIsGone) {
  auto master = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "ab");
  std::vector<ui::View*> activated;
  std::vector<std::pair<bool, ui::View*>> hovered;
  master->setOnActivate([&](ui::View& v) { activated.push_back(&v); });
  master->setOnHover([&](bool inside, ui::View& v) { hovered.emplace_back(inside, &v); });
  auto replica = master->makeReplica();
  replica->setFrame({0, 0, 30, 20});
  EXPECT_TRUE(replica->isAccessibilityElement());
  EXPECT_EQ(replica->trackingAreas().size(), 1u);

  EXPECT_TRUE(replica->accessibilityPerformPress());
  ui::Event exit;
  exit.locationInWindow = {100, 100};
  replica->mouseExited(exit);
  EXPECT_EQ(activated, std::vector<ui::View*>{replica.get()});
  EXPECT_EQ(hovered, (std::vector<std::pair<bool, ui::View*>>{{false, replica.get()}}));

  // A handler set later reaches the replica's forwarder too.
  int later = 0;
  master->setOnActivate([&](ui::View&) { ++later; });
  replica->accessibilityPerformPress();
  EXPECT_EQ(later, 1);

  master.reset();
  replica->accessibilityPerformPress();
  replica->mouseExited(exit);
  EXPECT_EQ(later, 1);
  EXPECT_EQ(hovered.size(), 1u);
}

TEST_F(ItemTest, LiveReplicasAreCountedWithoutAMirror) {
  auto master = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "ab");
  auto a = master->makeReplica();
  auto b = master->makeReplica();
  EXPECT_EQ(master->liveReplicaCount(), 2u);
  b.reset();
  EXPECT_EQ(master->liveReplicaCount(), 1u);
  master->setText("cd");
  EXPECT_EQ(a->label()->stringValue(), "cd");
  EXPECT_EQ(master->liveReplicaCount(), 1u);
}

}  // namespace
}  // namespace module_item_view_test
}  // namespace velmora::bar
