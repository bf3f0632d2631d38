#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "cards/chip_hover_card.hpp"
#include "cards/skeleton_card_view.hpp"
#include "cards/telemetry_cards.hpp"
#include "platform/desktop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace chip_hover_card_test {
namespace {

using namespace std::chrono_literals;

enum class Shown { hidden, skeleton, card };
std::ostream& operator<<(std::ostream& os, Shown s) {
  return os << (s == Shown::hidden ? "hidden" : s == Shown::skeleton ? "skeleton" : "card");
}

// Two neighbouring items A and B in a bar window along the top of the main
// screen, an item C on a second screen; the pointer, the clock and the trace
// are the test's.
class ChipHoverCardTest : public testing::ViewTest {
 public:
  void SetUp() override {
    ViewTest::SetUp();
    platform::DisplaySpec second;
    second.bounds = {1512, 0, 2560, 1440};
    platform::SimDesktop::shared().addDisplay(second);
    auto screens = ui::Screen::screens();
    ASSERT_EQ(screens.size(), 2u);
    ui::Rect top = screens[0].frame;
    barWindow = ui::Window::make({top.x, top.maxY() - 38, top.width, 38}, 0);
    barWindow->setContentView(ui::make<ui::View>());
    a = item(*barWindow, 600);
    b = item(*barWindow, 660);
    ui::Rect other = screens[1].frame;
    otherWindow = ui::Window::make({other.x, other.maxY() - 38, other.width, 38}, 0);
    otherWindow->setContentView(ui::make<ui::View>());
    c = item(*otherWindow, 900);
    ChipHoverCard::Environment env;
    env.loop = &loop;
    env.pointer = [this] { return pointer; };
    env.trace = [this](std::string_view m) { lines.push_back(named(std::string(m))); };
    card = std::make_unique<ChipHoverCard>(env);
    cardA = ui::make<TelemetryHoverCardView>("CPU");
    cardB = ui::make<TelemetryHoverCardView>("메모리");
    cardC = ui::make<NetworkHoverCardView>();
  }
  void TearDown() override {
    card.reset();
    ViewTest::TearDown();
  }

  static ui::ViewRef item(ui::Window& w, double x) {
    auto v = ui::make<ui::View>(ui::Rect{x, 5, 40, 28});
    w.contentView()->addSubview(v);
    return v;
  }
  // Anchor addresses in trace lines read as the item's letter.
  std::string named(std::string line) const {
    for (auto [view, letter] : {std::pair{a.get(), "A"}, std::pair{b.get(), "B"}, std::pair{c.get(), "C"}}) {
      std::string addr = fmt::format("{}", static_cast<const void*>(view));
      if (auto at = line.find(addr); at != std::string::npos) line.replace(at, addr.size(), letter);
    }
    return line;
  }
  static ui::Rect onScreen(const ui::View& v) {
    return v.window()->convertRectToScreen(v.convertRectTo(v.bounds(), nullptr));
  }
  ui::Point middleOf(const ui::View& v) const { return {onScreen(v).midX(), onScreen(v).midY()}; }
  void advance(std::chrono::milliseconds ms) {
    // Step through in frames so animations see their middle too.
    for (auto left = Nanos(ms); left > Nanos(0);) {
      Nanos step = std::min<Nanos>(left, 10ms);
      clock.advance(step);
      left -= step;
      loop.run_once(Nanos(0));
    }
  }
  Shown state() const {
    if (!card->isShown()) return Shown::hidden;
    return card->currentAnchor() ? Shown::card : Shown::skeleton;
  }
  std::string anchorName() const {
    ui::View* v = card->currentAnchor();
    return v == a.get() ? "A" : v == b.get() ? "B" : v == c.get() ? "C" : "-";
  }
  void presentA() { card->present(cardA, cardA->cardSize(), *a); }
  void presentB() { card->present(cardB, cardB->cardSize(), *b); }
  void presentC() { card->present(cardC, NetworkHoverCardView::cardSize(), *c); }
  // Shown under A, trace cleared.
  void openOnA() {
    pointer = middleOf(*a);
    presentA();
    advance(120ms);
    lines.clear();
  }

  FakeClock clock;
  RunLoop loop{clock};
  ui::Point pointer{5, 5};
  std::vector<std::string> lines;
  std::unique_ptr<ChipHoverCard> card;
  std::shared_ptr<ui::Window> barWindow, otherWindow;
  ui::ViewRef a, b, c;
  std::shared_ptr<TelemetryHoverCardView> cardA, cardB;
  std::shared_ptr<NetworkHoverCardView> cardC;
};

struct Step {
  const char* what;
  std::function<void(ChipHoverCardTest&)> act;
  Shown state;
  const char* anchor;
  std::vector<std::string> trace;
};

struct Scenario {
  const char* name;
  bool reduceMotion;
  std::vector<Step> steps;
};

const std::string kSkeleton = "skeleton-show size=280x88";  // a CPU card without rows
const std::string kArmA = "intent-arm 120ms switch=true content=TelemetryHoverCardView";

std::vector<Scenario> scenarios() {
  using T = ChipHoverCardTest;
  return {
      {"first hover",
       false,
       {{"present on A", [](T& t) { t.pointer = t.middleOf(*t.a); t.presentA(); }, Shown::skeleton, "-",
         {kSkeleton, kArmA}},
        {"119 ms", [](T& t) { t.advance(119ms); }, Shown::skeleton, "-", {}},
        {"120 ms", [](T& t) { t.advance(1ms); }, Shown::card, "A",
         {"present path=morph content=TelemetryHoverCardView anchor=A"}}}},
      {"delay ends with the pointer elsewhere",
       false,
       {{"present on A", [](T& t) { t.pointer = t.middleOf(*t.a); t.presentA(); }, Shown::skeleton, "-",
         {kSkeleton, kArmA}},
        {"pointer away, 120 ms", [](T& t) { t.pointer = {5, 5}; t.advance(120ms); }, Shown::hidden, "-",
         {"intent-DROP cursor-off-anchor content=TelemetryHoverCardView", "closeNow"}}}},
      {"leaving the item before the delay",
       false,
       {{"present on A", [](T& t) { t.pointer = t.middleOf(*t.a); t.presentA(); }, Shown::skeleton, "-",
         {kSkeleton, kArmA}},
        {"off by 4 pt", [](T& t) { t.pointer.y = T::onScreen(*t.a).minY() - 4; t.card->scheduleDismiss(); },
         Shown::skeleton, "-", {"scheduleDismiss"}},
        {"79 ms", [](T& t) { t.advance(79ms); }, Shown::skeleton, "-", {}},
        {"80 ms", [](T& t) { t.advance(1ms); }, Shown::hidden, "-", {"closeNow"}}}},
      {"leaving the item into the skeleton",
       false,
       {{"present on A", [](T& t) { t.pointer = t.middleOf(*t.a); t.presentA(); }, Shown::skeleton, "-",
         {kSkeleton, kArmA}},
        {"pointer in the card",
         [](T& t) {
           ui::Rect f = t.card->panel()->frame();
           t.pointer = {f.midX(), f.midY()};
           t.card->scheduleDismiss();
         },
         Shown::card, "A", {"scheduleDismiss", "present path=morph content=TelemetryHoverCardView anchor=A"}}}},
      {"within the slop the shown card is kept",
       false,
       {{"open on A", [](T& t) { t.openOnA(); }, Shown::card, "A", {}},
        {"off by 2 pt", [](T& t) { t.pointer.y = T::onScreen(*t.a).minY() - 2; t.card->scheduleDismiss(); },
         Shown::card, "A", {"scheduleDismiss", "dismiss-keep-intent"}},
        {"250 ms", [](T& t) { t.advance(250ms); }, Shown::card, "A", {"grace-keep anchor"}}}},
      {"the same item again refreshes at once",
       false,
       {{"open on A", [](T& t) { t.openOnA(); }, Shown::card, "A", {}},
        {"present on A", [](T& t) { t.presentA(); }, Shown::card, "A",
         {"present path=refresh content=TelemetryHoverCardView anchor=A"}}}},
      {"moving to the neighbour morphs",
       false,
       {{"open on A", [](T& t) { t.openOnA(); }, Shown::card, "A", {}},
        {"present on B", [](T& t) { t.pointer = t.middleOf(*t.b); t.presentB(); }, Shown::card, "A",
         {"intent-arm 80ms switch=true content=TelemetryHoverCardView"}},
        {"80 ms", [](T& t) { t.advance(80ms); }, Shown::card, "B",
         {"present path=morph content=TelemetryHoverCardView anchor=B"}}}},
      {"a switch the pointer abandons keeps the old card",
       false,
       {{"open on A", [](T& t) { t.openOnA(); }, Shown::card, "A", {}},
        {"present on B, pointer back on A", [](T& t) { t.presentB(); }, Shown::card, "A",
         {"intent-arm 80ms switch=true content=TelemetryHoverCardView"}},
        {"80 ms", [](T& t) { t.advance(80ms); }, Shown::card, "A",
         {"intent-DROP cursor-off-anchor content=TelemetryHoverCardView"}}}},
      {"grace closes after 0.25 s",
       false,
       {{"open on A", [](T& t) { t.openOnA(); }, Shown::card, "A", {}},
        {"pointer away", [](T& t) { t.pointer = {5, 5}; t.card->scheduleDismiss(); }, Shown::card, "A",
         {"scheduleDismiss"}},
        {"249 ms", [](T& t) { t.advance(249ms); }, Shown::card, "A", {}},
        {"250 ms", [](T& t) { t.advance(1ms); }, Shown::hidden, "-", {"closeNow"}}}},
      {"grace kept by the card, tested again",
       false,
       {{"open on A", [](T& t) { t.openOnA(); }, Shown::card, "A", {}},
        {"pointer in the card",
         [](T& t) {
           ui::Rect f = t.card->panel()->frame();
           t.pointer = {f.midX(), f.midY()};
           t.card->scheduleDismiss();
           t.advance(250ms);
         },
         Shown::card, "A", {"scheduleDismiss", "grace-keep card"}},
        {"pointer away, 250 ms", [](T& t) { t.pointer = {5, 5}; t.advance(250ms); }, Shown::hidden, "-",
         {"closeNow"}}}},
      {"grace kept 8 pt above the item, not below it",
       false,
       {{"open on A", [](T& t) { t.openOnA(); }, Shown::card, "A", {}},
        {"10 pt above",
         [](T& t) {
           t.pointer.y = T::onScreen(*t.a).maxY() + 10;
           t.card->scheduleDismiss();
           t.advance(250ms);
         },
         Shown::card, "A", {"scheduleDismiss", "grace-keep anchor"}},
        {"5 pt below", [](T& t) { t.pointer.y = T::onScreen(*t.a).minY() - 5; t.advance(250ms); }, Shown::hidden, "-",
         {"closeNow"}}}},
      {"the pointer entering the card stops the grace",
       false,
       {{"open on A", [](T& t) { t.openOnA(); }, Shown::card, "A", {}},
        {"leave, enter the card",
         [](T& t) {
           t.pointer = {5, 5};
           t.card->scheduleDismiss();
           t.card->wrapper()->mouseEntered({});
           t.advance(600ms);
         },
         Shown::card, "A", {"scheduleDismiss", "card-enter"}},
        {"leave the card", [](T& t) { t.card->wrapper()->mouseExited({}); t.advance(250ms); }, Shown::hidden, "-",
         {"card-exit", "scheduleDismiss", "closeNow"}}}},
      {"an item on another screen",
       false,
       {{"open on A", [](T& t) { t.openOnA(); }, Shown::card, "A", {}},
        {"present on C", [](T& t) { t.pointer = t.middleOf(*t.c); t.presentC(); t.advance(80ms); }, Shown::card,
         "C",
         {"intent-arm 80ms switch=true content=NetworkHoverCardView",
          "present path=morph content=NetworkHoverCardView anchor=C"}}}},
      {"Reduce Motion",
       true,
       {{"present on A", [](T& t) { t.pointer = t.middleOf(*t.a); t.presentA(); }, Shown::skeleton, "-",
         {kSkeleton, kArmA}},
        {"120 ms", [](T& t) { t.advance(120ms); }, Shown::card, "A",
         {"present path=morph content=TelemetryHoverCardView anchor=A"}},
        {"to B", [](T& t) { t.pointer = t.middleOf(*t.b); t.presentB(); t.advance(80ms); }, Shown::card, "B",
         {"intent-arm 80ms switch=true content=TelemetryHoverCardView",
          "present path=morph content=TelemetryHoverCardView anchor=B"}}}},
      {"closing",
       false,
       {{"open on A", [](T& t) { t.openOnA(); }, Shown::card, "A", {}},
        {"close another card", [](T& t) { t.card->close(t.cardB.get()); }, Shown::card, "A", {}},
        {"close this card", [](T& t) { t.card->close(t.cardA.get()); }, Shown::hidden, "-", {"closeNow"}}}},
      {"an anchor in no window",
       false,
       {{"present", [](T& t) { t.card->present(t.cardA, {280, 88}, *ui::make<ui::View>()); }, Shown::hidden, "-",
         {"present-DENIED anchor-window-nil content=TelemetryHoverCardView"}}}},
  };
}

TEST_F(ChipHoverCardTest, Transitions) {
  for (const Scenario& s : scenarios()) {
    SCOPED_TRACE(s.name);
    card->closeNow();
    ui::Application::shared().setReduceMotion(s.reduceMotion);
    advance(1000ms);
    lines.clear();
    for (const Step& step : s.steps) {
      SCOPED_TRACE(step.what);
      step.act(*this);
      EXPECT_EQ(state(), step.state);
      EXPECT_EQ(anchorName(), step.anchor);
      EXPECT_EQ(lines, step.trace);
      lines.clear();
    }
  }
}

TEST_F(ChipHoverCardTest, TheSkeletonFadesInUnderTheItemAndTheCardCrossfadesOverIt) {
  pointer = middleOf(*a);
  presentA();
  ui::Rect target = ChipHoverCard::cardTarget(*a, cardA->cardSize(), *barWindow);
  EXPECT_EQ(card->panel()->frame(), target);
  EXPECT_EQ(target.maxY(), onScreen(*a).minY() - 8);
  EXPECT_EQ(target.midX(), onScreen(*a).midX());
  auto skeleton = card->wrapper()->currentContent();
  ASSERT_TRUE(dynamic_cast<SkeletonCardView*>(skeleton.get()));
  EXPECT_EQ(skeleton->frame(), (ui::Rect{0, 0, 280, 88}));
  EXPECT_EQ(card->panel()->alphaValue(), 0);
  advance(50ms);
  double half = card->panel()->alphaValue();
  EXPECT_GT(half, 0);
  EXPECT_LT(half, 1);
  advance(70ms);  // the fade (0.1 s) is over; the delay (0.12 s) too
  EXPECT_EQ(card->panel()->alphaValue(), 1);
  EXPECT_EQ(card->wrapper()->currentContent(), cardA);
  EXPECT_EQ(card->wrapper()->retiringContent(), skeleton);
  ASSERT_FALSE(card->wrapper()->subviews().empty());
  EXPECT_EQ(card->wrapper()->subviews().back(), skeleton);  // fading out above the card
  advance(150ms);
  EXPECT_EQ(card->wrapper()->retiringContent(), nullptr);
  EXPECT_EQ(skeleton->superview(), nullptr);
  EXPECT_EQ(skeleton->alphaValue(), 1);
}

TEST_F(ChipHoverCardTest, AMorphSlidesThePanelUnlessMotionIsOffOrTheScreenDiffers) {
  struct Case {
    const char* name;
    bool reduceMotion;
    char to;
    bool slides;
  };
  const Case cases[] = {
      {"neighbour", false, 'B', true}, {"neighbour, Reduce Motion", true, 'B', false}, {"other screen", false, 'C', false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    card->closeNow();
    ui::Application::shared().setReduceMotion(k.reduceMotion);
    openOnA();
    advance(300ms);
    ui::Rect from = card->panel()->frame();
    const ui::View& to = k.to == 'B' ? *b : *c;
    ui::Rect target = k.to == 'B' ? ChipHoverCard::cardTarget(*b, cardB->cardSize(), *barWindow)
                                  : ChipHoverCard::cardTarget(*c, NetworkHoverCardView::cardSize(), *otherWindow);
    pointer = middleOf(to);
    if (k.to == 'B')
      presentB();
    else
      presentC();
    advance(80ms);
    if (k.slides) advance(40ms);  // mid-way
    ui::Rect now = card->panel()->frame();
    if (k.slides) {
      EXPECT_NE(now, target);
      EXPECT_NE(now, from);
      EXPECT_EQ(card->wrapper()->retiringContent(), cardA);
      EXPECT_LT(cardA->alphaValue(), 1);
    } else {
      EXPECT_EQ(now, target);
    }
    if (k.reduceMotion) {
      EXPECT_EQ(card->wrapper()->retiringContent(), nullptr);
    }
    advance(200ms);
    EXPECT_EQ(card->panel()->frame(), target);
    EXPECT_EQ(card->wrapper()->retiringContent(), nullptr);
    EXPECT_EQ(card->wrapper()->subviews().size(), 1u);
  }
}

TEST_F(ChipHoverCardTest, TheCardStaysInsideTheVisibleFrame) {
  ui::Rect visible = barWindow->screen()->visibleFrame;
  struct Case {
    const char* name;
    ui::Rect item;  // in the bar window
    ui::Size size;
    std::function<void(const ui::Rect&)> check;
  };
  const Case cases[] = {
      {"centred", {600, 5, 40, 28}, {280, 99},
       [&](const ui::Rect& f) { EXPECT_EQ(f.midX(), visible.minX() + 620); }},
      {"left edge", {2, 5, 40, 28}, {280, 99}, [&](const ui::Rect& f) { EXPECT_EQ(f.minX(), visible.minX()); }},
      {"right edge", {visible.width - 42, 5, 40, 28}, {280, 99},
       [&](const ui::Rect& f) { EXPECT_EQ(f.maxX(), visible.maxX()); }},
      {"wider than the screen", {600, 5, 40, 28}, {visible.width + 100, 99},
       [&](const ui::Rect& f) { EXPECT_EQ(f.maxX(), visible.maxX()); }},
      {"taller than the room below", {600, 5, 40, 28}, {280, 5000},
       [&](const ui::Rect& f) { EXPECT_EQ(f.minY(), visible.minY()); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    a->setFrame(k.item);
    ui::Rect f = ChipHoverCard::cardTarget(*a, k.size, *barWindow);
    EXPECT_EQ(f.size(), k.size);
    k.check(f);
  }
}

TEST_F(ChipHoverCardTest, ContentIsPinnedToTheTopWhenThePanelGrows) {
  auto wrapper = card->wrapper();
  card->panel()->setFrame({0, 0, 280, 106}, false);
  wrapper->setContent(cardA, {280, 106});
  EXPECT_EQ(cardA->frame(), (ui::Rect{0, 0, 280, 106}));
  card->panel()->setFrame({0, 0, 280, 180}, false);
  EXPECT_EQ(cardA->frame(), (ui::Rect{0, 74, 280, 106}));
  wrapper->crossfade(cardA, {280, 106}, 0.12);  // the same view: nothing fades
  EXPECT_EQ(wrapper->retiringContent(), nullptr);
  EXPECT_EQ(wrapper->subviews().size(), 1u);
  const auto& areas = wrapper->trackingAreas();
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].options, 641u);
}

}  // namespace
}  // namespace chip_hover_card_test
}  // namespace velmora::bar
