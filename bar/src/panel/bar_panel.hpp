#pragma once
// One bar per screen: a borderless, non-activating panel along the screen's
// top edge, as wide as the screen and one bar high, floating above ordinary
// windows on every Space. It hosts one content view, which places the
// islands around the screen's notch.
//
//   auto panel = BarPanel::make(screen, settings.topOffset);
//   panel->setContent(content);           // hands the content the notch
//   panel->orderFrontRegardless();
//
// Main thread only; the geometry functions are pure.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "design/design_tokens.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "views/notch_collar.hpp"

namespace velmora::bar {

class BarContentView;

inline constexpr const char* kBarPanelTitle = "Velmora 상단 바";

namespace BarPanelSpec {
inline constexpr uint64_t styleMask = ui::stylemask::nonactivatingPanel | ui::stylemask::borderless;
inline constexpr int level = ui::level::floating;
inline constexpr uint64_t collectionBehavior =
    ui::behavior::canJoinAllSpaces | ui::behavior::stationary | ui::behavior::fullScreenAuxiliary;
inline constexpr bool ignoresMouseEvents = false;
// What the self-check prints about the panel window, three lines.
std::vector<std::string> descriptionLines();
}  // namespace BarPanelSpec

namespace BarPanelGeometry {

struct NotchGeometry {
  NotchRange range;
  // From the screen's reported top areas, not the fallback width.
  bool isMeasured = false;
};

ui::Rect frame(double minX, double width, double maxY, double topOffset = DesignTokens::defaultTopOffset);
ui::Rect topFrame(const ui::Screen& screen, double topOffset = DesignTokens::defaultTopOffset);
// The notch's x range from the screen's left edge; none without a notch.
std::optional<NotchGeometry> notchGeometry(double screenWidth, double topInset, const std::optional<ui::Rect>& auxLeft,
                                           const std::optional<ui::Rect>& auxRight, double minX = 0);
std::optional<NotchGeometry> notchGeometry(const ui::Screen& screen);

}  // namespace BarPanelGeometry

class BarPanel : public ui::Panel {
 public:
  // The only way to make a panel.
  static std::shared_ptr<BarPanel> make(const ui::Screen& screen,
                                        double topOffset = DesignTokens::defaultTopOffset);

  const ui::Screen& attachedScreen() const { return attachedScreen_; }
  double topOffset() const { return topOffset_; }
  // The content view when it is a bar content view, else null.
  BarContentView* barContent() const;

  // Measures the attached screen's notch and hands it to the content view.
  void applyNotchGeometry();
  void reposition(const ui::Screen& screen);
  void setContent(const std::shared_ptr<BarContentView>& content);

  // The bar sits where it is put, over the menu bar and the notch too.
  ui::Rect constrainFrameRect(ui::Rect frame, const std::optional<ui::Screen>&) const override { return frame; }

  struct Key {
    explicit Key() = default;
  };
  BarPanel(Key, const ui::Screen& screen, double topOffset);

 private:
  ui::Screen attachedScreen_;
  double topOffset_;
};

}  // namespace velmora::bar
