// The notch card's machine, fold rule and frame arithmetic.
#include <gtest/gtest.h>

#include "notch/notch_card_state.hpp"

namespace velmora::bar {
namespace notch_card_state_test {

using S = CardSection;
using F = CardFoldState;
using Intent = NotchHoverCardMachine::Intent;
using Phase = NotchHoverCardMachine::Phase;

TEST(FoldPolicyTest, FoldsUtilitiesThenFileStackThenMediaUntilTheCardFits) {
  struct Case {
    const char* name;
    CardHeights heights, folded;
    CardFoldStates expected;
  } cases[] = {
      {"empty", {}, {}, {}},
      // 16 + 28 + 35 + 200 + 24 + 3 × 11 = 336: fits, folded heights unread.
      {"fits", {{S::media, 35}, {S::chips, 28}, {S::fileStack, 200}, {S::utils, 24}}, {{S::fileStack, 500}},
       {{S::media, F::visible}, {S::chips, F::visible}, {S::fileStack, F::visible}, {S::utils, F::visible}}},
      // 16 + 28 + 35 + 204 + 24 + 33 = 340 exactly.
      {"exactly the limit", {{S::media, 35}, {S::chips, 28}, {S::fileStack, 204}, {S::utils, 24}}, {},
       {{S::media, F::visible}, {S::chips, F::visible}, {S::fileStack, F::visible}, {S::utils, F::visible}}},
      // 341: utilities go, which suffices; the file stack stays.
      {"one point over", {{S::media, 35}, {S::chips, 28}, {S::fileStack, 205}, {S::utils, 24}},
       {{S::fileStack, 20}, {S::media, 26}},
       {{S::media, F::visible}, {S::chips, F::visible}, {S::fileStack, F::visible}, {S::utils, F::hidden}}},
      {"the card's 368 case", {{S::media, 67}, {S::chips, 28}, {S::fileStack, 200}, {S::utils, 24}},
       {{S::media, 58}, {S::fileStack, 20}},
       {{S::media, F::visible}, {S::chips, F::visible}, {S::fileStack, F::visible}, {S::utils, F::hidden}}},
      {"file stack folds to its summary", {{S::media, 67}, {S::chips, 28}, {S::fileStack, 260}, {S::utils, 24}},
       {{S::media, 58}, {S::fileStack, 20}},
       {{S::media, F::visible}, {S::chips, F::visible}, {S::fileStack, F::folded}, {S::utils, F::hidden}}},
      {"folded equal to full is hidden", {{S::chips, 28}, {S::fileStack, 400}}, {{S::fileStack, 400}},
       {{S::chips, F::visible}, {S::fileStack, F::hidden}}},
      // Even the summary does not fit: the stack is hidden, then media folds.
      {"media folds last", {{S::media, 67}, {S::chips, 300}, {S::fileStack, 100}, {S::utils, 24}},
       {{S::media, 58}, {S::fileStack, 20}},
       {{S::media, F::folded}, {S::chips, F::visible}, {S::fileStack, F::hidden}, {S::utils, F::hidden}}},
      {"media without a smaller fold stays", {{S::media, 67}, {S::chips, 400}}, {{S::media, 67}},
       {{S::media, F::visible}, {S::chips, F::visible}}},
  };
  for (const Case& c : cases) EXPECT_EQ(FoldPolicy::sections(c.heights, c.folded), c.expected) << c.name;
}

TEST(FoldPolicyTest, TheLimitAndGapAreTheCallers) {
  CardHeights h{{S::chips, 28}, {S::utils, 24}};
  EXPECT_EQ(FoldPolicy::sections(h, {}, 2 * 8 + 28 + 24 + 11)[S::utils], F::visible);
  EXPECT_EQ(FoldPolicy::sections(h, {}, 2 * 8 + 28 + 24 + 11 - 0.5)[S::utils], F::hidden);
  EXPECT_EQ(FoldPolicy::sections(h, {}, 51, 0, 0)[S::utils], F::hidden);
  EXPECT_EQ(FoldPolicy::sections(h, {}, 52, 0, 0)[S::utils], F::visible);
}

TEST(NotchHoverCardMachineTest, Transitions) {
  struct Step {
    Intent (*input)(NotchHoverCardMachine&);
    Intent intent;
    Phase phase;
  };
  auto notch = +[](NotchHoverCardMachine& m) { return m.notchEntered(); };
  auto drag = +[](NotchHoverCardMachine& m) { return m.dragEntered(); };
  auto enter = +[](NotchHoverCardMachine& m) { return m.combinedEntered(); };
  auto exit = +[](NotchHoverCardMachine& m) { return m.combinedExited(); };
  auto dragOut = +[](NotchHoverCardMachine& m) { return m.dragExited(); };
  auto graceOut = +[](NotchHoverCardMachine& m) { return m.graceExpired(false); };
  auto graceIn = +[](NotchHoverCardMachine& m) { return m.graceExpired(true); };
  auto dismiss = +[](NotchHoverCardMachine& m) { return m.dismissalRequested(); };
  struct Sequence {
    const char* name;
    std::vector<Step> steps;
  } sequences[] = {
      {"closed ignores all but opening",
       {{enter, Intent::none, Phase::closed}, {exit, Intent::none, Phase::closed},
        {dragOut, Intent::none, Phase::closed}, {graceOut, Intent::none, Phase::closed},
        {graceIn, Intent::none, Phase::closed}, {dismiss, Intent::none, Phase::closed},
        {notch, Intent::open, Phase::open}}},
      {"grace, cancel, and the machine forgets the cancel",
       {{notch, Intent::open, Phase::open}, {exit, Intent::grace, Phase::open},
        {enter, Intent::cancelClose, Phase::open}, {graceOut, Intent::close, Phase::closed}}},
      {"pointer inside when grace fires",
       {{drag, Intent::open, Phase::open}, {dragOut, Intent::grace, Phase::open},
        {graceIn, Intent::none, Phase::open}, {notch, Intent::cancelClose, Phase::open},
        {drag, Intent::cancelClose, Phase::open}, {dismiss, Intent::close, Phase::closed},
        {dismiss, Intent::none, Phase::closed}}},
  };
  for (const auto& seq : sequences) {
    NotchHoverCardMachine m(true);
    int i = 0;
    for (const auto& st : seq.steps) {
      EXPECT_EQ(st.input(m), st.intent) << seq.name << " step " << i;
      EXPECT_EQ(m.phase(), st.phase) << seq.name << " step " << i;
      ++i;
    }
  }
  NotchHoverCardMachine inert(false);
  for (auto input : {notch, drag, enter, exit, dragOut, graceOut, graceIn, dismiss}) {
    EXPECT_EQ(input(inert), Intent::none);
    EXPECT_EQ(inert.phase(), Phase::closed);
  }
}

TEST(NotchHoverCardGeometryTest, HangsTheCardUnderTheNotchAndJoinsTheStrip) {
  ui::Rect screen{1512, 0, 1512, 982};
  ui::Rect card = NotchHoverCardGeometry::cardFrame(756, screen, 300, 120);
  EXPECT_EQ(card, (ui::Rect{1512 + 606, 982 - 38 - 120, 300, 120}));
  ui::Rect joined = NotchHoverCardGeometry::combinedRect({656, 856}, screen, card);
  EXPECT_EQ(joined, (ui::Rect{2118, 824, 300, 158}));
  // A card narrower than the notch: the strip decides the width.
  ui::Rect narrow = NotchHoverCardGeometry::cardFrame(756, screen, 100, 50);
  EXPECT_EQ(NotchHoverCardGeometry::combinedRect({656, 856}, screen, narrow), (ui::Rect{2168, 894, 200, 88}));
}

}  // namespace notch_card_state_test
}  // namespace velmora::bar
