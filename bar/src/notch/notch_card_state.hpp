#pragma once
// The notch card's pure logic: the open/close machine that turns pointer,
// drag and key events into intents, the rule that folds or hides sections
// when the card would outgrow its height limit, and the frame arithmetic
// that hangs the card under the notch. No windows or views here.
#include <map>
#include <vector>

#include "design/design_tokens.hpp"
#include "platform/ui/geometry.hpp"
#include "views/notch_collar.hpp"

namespace velmora::bar {

enum class CardSection { media, chips, fileStack, utils };
enum class CardFoldState { visible, folded, hidden };

using CardHeights = std::map<CardSection, double>;
using CardFoldStates = std::map<CardSection, CardFoldState>;

class NotchHoverCardMachine {
 public:
  enum class Phase { closed, open };
  enum class Intent { none, open, close, grace, cancelClose };

  explicit NotchHoverCardMachine(bool notchPresent) : notchPresent_(notchPresent) {}

  Phase phase() const { return phase_; }
  bool notchPresent() const { return notchPresent_; }

  Intent notchEntered() { return enter(); }
  Intent dragEntered() { return enter(); }
  Intent combinedEntered() { return phase_ == Phase::open ? Intent::cancelClose : Intent::none; }
  Intent combinedExited() { return phase_ == Phase::open ? Intent::grace : Intent::none; }
  Intent dragExited() { return combinedExited(); }
  Intent graceExpired(bool pointerInside);
  Intent dismissalRequested();

 private:
  Intent enter();
  Phase phase_ = Phase::closed;
  bool notchPresent_;
};

namespace FoldPolicy {
inline const std::vector<CardSection> foldOrder = {CardSection::utils, CardSection::fileStack};
inline const std::vector<CardSection> immutable = {CardSection::media, CardSection::chips};
inline constexpr double defaultGap = DesignTokens::cardSectionGap + DesignTokens::cardDividerHeight;

// Which sections stay, fold or go so that the card fits in maxHeight; the
// result has exactly the keys of `heights`.
CardFoldStates sections(const CardHeights& heights, const CardHeights& foldedHeights = {},
                        double maxHeight = DesignTokens::cardHeightMax,
                        double edgeInset = DesignTokens::islandInsetX, double gap = defaultGap);
}  // namespace FoldPolicy

namespace NotchHoverCardGeometry {
// Screen coordinates (y up). The card hangs from the bar's bottom edge,
// centred under the notch; notchCenter is measured from the screen's left.
ui::Rect cardFrame(double notchCenter, const ui::Rect& screenFrame, double width, double height);
// The notch strip of the bar joined with the card: where the pointer counts
// as inside the card.
ui::Rect combinedRect(NotchRange notch, const ui::Rect& screenFrame, const ui::Rect& card);
}  // namespace NotchHoverCardGeometry

}  // namespace velmora::bar
