#pragma once
// Binds the notch card to the bar panel whose screen has a measured notch:
// watches the pointer over the notch strip and over the card, file drags on
// the bar's drop zones, clicks elsewhere and Escape, feeds them to the
// card's machine and carries out its intents (unfold, leave grace,
// collapse). While open the card's content is rebuilt once a second and on
// every song, workspace or file-stack change.
//
//   auto card = std::make_shared<NotchHoverCardController>(moduleSet);
//   card->reattach(panels);   // after every rebuild of the bar panels
//   card->shutdown();         // with the bar
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notch/notch_card_state.hpp"
#include "notch/notch_hover_card_view.hpp"
#include "platform/ui/window.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::bar {

class ModuleSet;
class BarPanel;

namespace NotchHoverCardSpec {
inline constexpr uint64_t styleMask = ui::stylemask::nonactivatingPanel;
inline constexpr int level = ui::level::floating;
inline constexpr uint64_t collectionBehavior =
    ui::behavior::canJoinAllSpaces | ui::behavior::stationary | ui::behavior::fullScreenAuxiliary;
inline constexpr uint64_t mouseDownMask = 0x200000A;
inline constexpr uint64_t keyDownMask = 0x400;
inline constexpr uint16_t escapeKeyCode = 53;
inline constexpr uint32_t trackingOptions = 0x81;
inline constexpr double reframeThreshold = 0.5;
}  // namespace NotchHoverCardSpec

class NotchHoverCardPanel : public ui::Panel {
 public:
  NotchHoverCardPanel();
  NotchHoverCardView* cardView() const { return dynamic_cast<NotchHoverCardView*>(contentView().get()); }
};

// Owner of a tracking area; placed in no view tree.
class HoverEventRelay : public ui::View {
 public:
  std::function<void()> onEnter, onExit;
  void mouseEntered(const ui::Event&) override {
    if (onEnter) onEnter();
  }
  void mouseExited(const ui::Event&) override {
    if (onExit) onExit();
  }
};

class NotchHoverCardController : public std::enable_shared_from_this<NotchHoverCardController> {
 public:
  // `loop` runs the timers (the main loop unless given).
  explicit NotchHoverCardController(const std::shared_ptr<ModuleSet>& moduleSet, RunLoop* loop = nullptr);
  ~NotchHoverCardController();

  void reattach(const std::vector<std::shared_ptr<BarPanel>>& panels);
  void shutdown() { shutdownPanel(); }

  // The pointer in screen coordinates; tests set their own.
  std::function<ui::Point()> pointerLocation;

  const std::shared_ptr<HoverEventRelay>& notchRelay() const { return notchRelay_; }
  const std::shared_ptr<HoverEventRelay>& cardRelay() const { return cardRelay_; }
  const NotchHoverCardMachine* machine() const { return machine_ ? &*machine_ : nullptr; }
  const std::shared_ptr<NotchHoverCardPanel>& cardPanel() const { return cardPanel_; }
  std::shared_ptr<BarPanel> barPanel() const { return barPanel_.lock(); }
  const std::optional<NotchRange>& notchRange() const { return notchRange_; }
  const ui::Rect& combinedRect() const { return combinedRect_; }
  bool isClosing() const { return isClosing_; }
  bool hasGraceTimer() const { return graceTimer_ != 0; }
  bool hasProgressTimer() const { return progressTimer_ != 0; }
  size_t monitorCount() const { return monitors_.size(); }
  size_t observerCount() const { return fileStackObservers_.size(); }

 private:
  void shutdownPanel();
  void installHooks();
  void open(const std::string& reason);
  void close(const std::string& reason);
  void scheduleGrace();
  void cancelGrace();
  void refresh(NotchHoverCardView& view);
  void resizeIfDue(NotchHoverCardView& view);
  void refreshVisibleCard();
  void applyIntent(NotchHoverCardMachine::Intent intent, const std::string& openReason);
  bool pointerInside() const;
  template <class F>
  std::function<void()> weakly(F f);

  std::weak_ptr<ModuleSet> moduleSet_;
  RunLoop& loop_;
  std::shared_ptr<HoverEventRelay> notchRelay_, cardRelay_;
  std::optional<NotchHoverCardMachine> machine_;
  std::shared_ptr<NotchHoverCardPanel> cardPanel_;
  std::weak_ptr<BarPanel> barPanel_;
  std::optional<NotchRange> notchRange_;
  ui::Rect screenFrame_;
  ui::Rect combinedRect_;
  uint64_t notchTrackingArea_ = 0, cardTrackingArea_ = 0;
  RunLoop::TimerId graceTimer_ = 0, progressTimer_ = 0;
  std::vector<uint64_t> monitors_;
  bool isClosing_ = false;
  std::vector<uint64_t> fileStackObservers_;
  bool hooksInstalled_ = false;
};

}  // namespace velmora::bar
