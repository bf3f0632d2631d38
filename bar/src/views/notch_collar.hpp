#pragma once
// The collar: a thin ring drawn along a notch's sides and rounded bottom
// corners. Dark at rest, lit in the accent colour while media plays, and a
// short pulse in an attention colour when a badge asks for attention. The
// ring state machine and the rule that picks a mode live here too; the panel
// controller turns modes into collar calls.
//
//   auto outline = NotchCollarGeometry::outline({656, 856}, 32, 38);  // (656, 6, 200, 31.25), r 12
//   collar->setOutline(outline.rect, outline.notchSideRadius);
//   collar->setLit(true);                       // fades in over the collar fade
//   collar->setAttention(true, "#FF7B72");      // "collar-attention-pulse"
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/layer.hpp"
#include "platform/ui/view.hpp"

namespace velmora::bar {

namespace ui = velmora::ui;

// A closed range of x positions, lower ≤ upper.
struct NotchRange {
  double lower = 0, upper = 0;
};

namespace NotchCollarGeometry {
struct Outline {
  ui::Rect rect;  // the ring's centre line, in the content view's coordinates (y up)
  double notchSideRadius = 0;
  bool operator==(const Outline&) const = default;
};
Outline outline(NotchRange notch, double topInset, double barHeight);
}  // namespace NotchCollarGeometry

inline constexpr const char* kCollarPulseKey = "collar-attention-pulse";

class NotchCollarView : public ui::View {
 public:
  NotchCollarView();

  // `rect` in the superview's coordinates; the view grows around it so that
  // the stroke fits.
  void setOutline(ui::Rect rect, double notchSideRadius);
  void setLit(bool on);
  // The colour matters only when switching attention on.
  void setAttention(bool on, const std::string& colorHex);
  void refreshTokens();

  // Writing these directly changes no drawing.
  bool isLit = false;
  bool isAttention = false;

  const std::shared_ptr<ui::ShapeLayer>& ringLayer() const { return ringLayer_; }

  // Clicks fall through to whatever lies below.
  ui::View* hitTest(ui::Point) override { return nullptr; }
  void viewDidChangeEffectiveAppearance() override;

 private:
  std::shared_ptr<ui::ShapeLayer> ringLayer_;
};

namespace CollarRingPriority {
enum class Mode { idle, playing, pausedOff, attention };
// Attention outranks a paused engine, which outranks playing.
Mode resolve(bool playing, bool enginePaused, bool badgeAttention);
}  // namespace CollarRingPriority

// What the controller derives the ring's mode from. It has no timer: the
// attention ends at the first expireIfDue at or after its deadline.
class CollarRingMachine {
 public:
  bool playing = false;
  bool enginePaused = false;
  std::optional<std::string> attentionColorHex;
  int64_t attentionUntilMs = 0;

  void setPlaying(bool on) { playing = on; }
  void setEnginePaused(bool on) { enginePaused = on; }
  CollarRingPriority::Mode mode() const;
  void beginAttention(const std::string& colorHex, int64_t nowMs, int64_t holdMs);
  // True when a held attention has just expired (and is now cleared).
  bool expireIfDue(int64_t nowMs);
};

}  // namespace velmora::bar
