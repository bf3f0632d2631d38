#include "notch/notch_card_state.hpp"

namespace velmora::bar {

using Intent = NotchHoverCardMachine::Intent;

Intent NotchHoverCardMachine::enter() {
  if (!notchPresent_) return Intent::none;
  if (phase_ == Phase::open) return Intent::cancelClose;
  phase_ = Phase::open;
  return Intent::open;
}

Intent NotchHoverCardMachine::graceExpired(bool pointerInside) {
  if (phase_ != Phase::open || pointerInside) return Intent::none;
  phase_ = Phase::closed;
  return Intent::close;
}

Intent NotchHoverCardMachine::dismissalRequested() {
  if (phase_ != Phase::open) return Intent::none;
  phase_ = Phase::closed;
  return Intent::close;
}

namespace notch_card_state {

double lookup(const CardHeights& map, CardSection s) {
  auto it = map.find(s);
  return it == map.end() ? 0 : it->second;
}

double total(const CardHeights& heights, const CardHeights& folded, const CardFoldStates& states,
             double edgeInset, double gap) {
  double sum = 0;
  int shown = 0;
  for (const auto& [section, height] : heights) {
    CardFoldState st = states.at(section);
    if (st == CardFoldState::hidden) continue;
    sum += st == CardFoldState::folded ? lookup(folded, section) : height;
    ++shown;
  }
  return 2 * edgeInset + sum + (shown > 0 ? gap * (shown - 1) : 0);
}

}  // namespace notch_card_state

CardFoldStates FoldPolicy::sections(const CardHeights& heights, const CardHeights& foldedHeights, double maxHeight,
                                    double edgeInset, double gap) {
  CardFoldStates states;
  for (const auto& [section, height] : heights) states[section] = CardFoldState::visible;
  auto fits = [&] {
    return notch_card_state::total(heights, foldedHeights, states, edgeInset, gap) <= maxHeight;
  };
  if (fits()) return states;
  for (CardSection section : foldOrder) {
    auto it = heights.find(section);
    if (it == heights.end() || states[section] == CardFoldState::hidden) continue;
    if (fits()) break;
    auto folded = foldedHeights.find(section);
    if (folded != foldedHeights.end() && folded->second < it->second) {
      states[section] = CardFoldState::folded;
      if (!fits()) states[section] = CardFoldState::hidden;
    } else {
      states[section] = CardFoldState::hidden;
    }
  }
  if (!fits() && heights.contains(CardSection::media) &&
      notch_card_state::lookup(foldedHeights, CardSection::media) <
          notch_card_state::lookup(heights, CardSection::media))
    states[CardSection::media] = CardFoldState::folded;
  return states;
}

ui::Rect NotchHoverCardGeometry::cardFrame(double notchCenter, const ui::Rect& screenFrame, double width,
                                           double height) {
  return {screenFrame.x + notchCenter - width / 2, screenFrame.maxY() - DesignTokens::barHeight - height, width,
          height};
}

ui::Rect NotchHoverCardGeometry::combinedRect(NotchRange notch, const ui::Rect& screenFrame, const ui::Rect& card) {
  ui::Rect strip{screenFrame.x + notch.lower, screenFrame.maxY() - DesignTokens::barHeight, notch.upper - notch.lower,
                 DesignTokens::barHeight};
  return strip.unionWith(card);
}

}  // namespace velmora::bar
