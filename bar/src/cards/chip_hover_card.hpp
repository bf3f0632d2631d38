#pragma once
// The one hover card of the bar: a floating panel that opens under an item
// the pointer rests on. A module hands it a content view, the card's size and
// the item to hang under:
//
//   ChipHoverCard::shared().present(card, card->cardSize(), item);  // hover on
//   ChipHoverCard::shared().scheduleDismiss();                       // hover off
//
// A first open waits 0.12 s (a skeleton shows meanwhile), moving to another
// item 0.08 s, presenting again for the same item refreshes at once; the card
// stays while the pointer travels from the item into it and closes after a
// grace period once the pointer is on neither. Timers run on a run loop and
// the pointer is read through a function, so tests drive both by hand.
// Main thread only, except HoverDebugLog::write.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/geometry.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/view.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::ui {
class Panel;
class Window;
class ImageView;
}  // namespace velmora::ui

namespace velmora::bar {

namespace ChipHoverCardSpec {
// Delay before a card opens while none is visible.
inline constexpr double openIntentDelay = 0.12;
// Delay before a visible card moves to another item.
inline constexpr double switchIntentDelay = 0.08;
// Points outside an item's frame that still count as on the item.
inline constexpr double edgeSlop = 3;
// A non-activating panel at the bar panel's level and spaces.
extern const uint64_t styleMask;
extern const int level;
extern const uint64_t collectionBehavior;
}  // namespace ChipHoverCardSpec

namespace HoverDebugLog {
inline constexpr const char* kPath = "/tmp/velmora-hover-debug.log";
inline constexpr const char* kEnabledKey = "hoverDebugLog";
// The user default "hoverDebugLog", read once per process.
bool enabled();
// When enabled, appends "<seconds since 2001 mod 1000> [main|bg] <message>"
// to the trace file; otherwise does nothing. Any thread; errors are ignored.
void write(std::string_view message);
// Appends one line to the trace file at `path`: created 0600, never through a
// symbolic link, never into a file owned by another user. False when refused.
bool appendLine(const char* path, std::string_view line);
}  // namespace HoverDebugLog

namespace HoverCardRowFactory {
// A layer-backed image view for a card row's symbol: the icon font's size
// less 1, medium weight.
std::shared_ptr<ui::ImageView> makeRowIcon();
}  // namespace HoverCardRowFactory

// Steps one animation on a run loop at display rate: `step` gets the eased
// progress 0...1, `done` runs after the last step. A new run or cancel()
// ends the previous one without its `done`.
class LoopTween {
 public:
  explicit LoopTween(RunLoop& loop) : loop_(loop) {}
  ~LoopTween() { cancel(); }
  LoopTween(const LoopTween&) = delete;
  LoopTween& operator=(const LoopTween&) = delete;
  void run(double duration, ui::TimingFunction timing, std::function<void(double)> step,
           std::function<void()> done = {});
  void cancel();
  bool running() const { return timer_ != 0; }
  // The timing curve at `t` (0...1).
  static double eased(ui::TimingFunction timing, double t);

 private:
  RunLoop& loop_;
  RunLoop::TimerId timer_ = 0;
};

class ChipHoverCard;

// The panel's content view: the card shown now pinned to its top left, and
// while a crossfade runs the previous card fading out above it. The pointer
// entering it keeps the card; leaving it asks for a dismissal.
class CardTrackingView : public ui::View {
 public:
  CardTrackingView(ChipHoverCard* owner, RunLoop& loop);
  const ui::ViewRef& currentContent() const { return current_; }
  const ui::ViewRef& retiringContent() const { return retiring_; }
  void setContent(const ui::ViewRef& view, ui::Size size);
  void crossfade(const ui::ViewRef& view, ui::Size size, double duration);
  void clearContent();

  void setFrame(ui::Rect frame) override;
  void updateTrackingAreas() override;
  void mouseEntered(const ui::Event& e) override;
  void mouseExited(const ui::Event& e) override;

 private:
  friend class ChipHoverCard;
  void pin(const ui::ViewRef& view, ui::Size size);
  ChipHoverCard* owner_;
  ui::ViewRef current_, retiring_;
  LoopTween fade_;
};

class ChipHoverCard {
 public:
  struct Environment {
    RunLoop* loop = nullptr;                     // null: the application's main loop
    std::function<ui::Point()> pointer;          // null: the application's pointer (screen, y up)
    std::function<void(std::string_view)> trace;  // null: HoverDebugLog::write
  };

  static ChipHoverCard& shared();
  // The shared instance when it has been made (the bar's shutdown closes it).
  static ChipHoverCard* sharedIfMade();
  // Tests: the instance shared() answers from now on (null: a fresh default one).
  static void setSharedForTesting(std::unique_ptr<ChipHoverCard> card);

  ChipHoverCard();
  explicit ChipHoverCard(Environment env);
  ~ChipHoverCard();
  ChipHoverCard(const ChipHoverCard&) = delete;
  ChipHoverCard& operator=(const ChipHoverCard&) = delete;

  void present(const ui::ViewRef& content, ui::Size size, ui::View& anchor);
  void scheduleDismiss();
  void scheduleDismissCancelOnly();
  void close(const ui::View* content);
  void closeNow();
  void shutdown() { closeNow(); }
  bool isShown() const;
  bool isShowing(const ui::View* content) const;

  // Centred under the anchor with the chip gap, kept inside the visible
  // frame of the window's screen.
  static ui::Rect cardTarget(const ui::View& anchor, ui::Size size, const ui::Window& window);

  const std::shared_ptr<ui::Panel>& panel() const { return panel_; }
  const std::shared_ptr<CardTrackingView>& wrapper() const { return wrapper_; }
  ui::View* currentAnchor() const { return currentAnchor_.lock().get(); }
  bool hasStoredRequest() const { return next_.has_value(); }
  bool intentArmed() const { return intentTimer_ != 0; }
  bool graceArmed() const { return graceTimer_ != 0; }

 private:
  friend class CardTrackingView;
  struct Request {
    ui::ViewRef content;
    ui::Size size;
    ui::ViewRef anchor;
  };
  void showPendingPresentation();
  void armGrace();
  void stopGrace();
  void stopIntent();
  void fadeInPanel(double duration);
  void setFrameWithoutAnimation(ui::Rect frame);
  ui::Point pointer() const;
  void trace(std::string_view message) const;
  static std::optional<ui::Rect> anchorRect(const ui::View& anchor);

  Environment env_;
  RunLoop& loop_;
  std::shared_ptr<ui::Panel> panel_;
  std::shared_ptr<CardTrackingView> wrapper_;
  RunLoop::TimerId graceTimer_ = 0, intentTimer_ = 0;
  std::optional<Request> next_;
  std::weak_ptr<ui::View> currentAnchor_;
  LoopTween alphaTween_, frameTween_;
};

}  // namespace velmora::bar
