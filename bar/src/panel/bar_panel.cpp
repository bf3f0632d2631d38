#include "panel/bar_panel.hpp"

#include "panel/bar_content_view.hpp"
#include "platform/ui/color.hpp"

namespace velmora::bar {

std::vector<std::string> BarPanelSpec::descriptionLines() {
  std::string behaviours;
  const std::pair<uint64_t, const char*> names[] = {{ui::behavior::canJoinAllSpaces, "canJoinAllSpaces"},
                                                    {ui::behavior::fullScreenAuxiliary, "fullScreenAuxiliary"},
                                                    {ui::behavior::stationary, "stationary"}};
  for (const auto& [bit, name] : names) {
    if (!(collectionBehavior & bit)) continue;
    if (!behaviours.empty()) behaviours += "+";
    behaviours += name;
  }
  std::vector<std::string> lines(3);
  lines[0] = "panel styleMask=nonactivatingPanel+borderless level=";
  lines[0] += std::to_string(level);
  lines[0] += "(public floating, system overlays above)";
  lines[1] = "panel collectionBehavior=";
  lines[1] += behaviours;
  lines[2] = "panel isOpaque=false backgroundColor=clear ignoresMouseEvents=";
  lines[2] += ignoresMouseEvents ? "true" : "false";
  return lines;
}

ui::Rect BarPanelGeometry::frame(double minX, double width, double maxY, double topOffset) {
  return {minX, maxY - DesignTokens::barHeight - topOffset, width, DesignTokens::barHeight};
}

ui::Rect BarPanelGeometry::topFrame(const ui::Screen& screen, double topOffset) {
  return frame(screen.frame.minX(), screen.frame.width, screen.frame.maxY(), topOffset);
}

std::optional<BarPanelGeometry::NotchGeometry> BarPanelGeometry::notchGeometry(double screenWidth, double topInset,
                                                                               const std::optional<ui::Rect>& auxLeft,
                                                                               const std::optional<ui::Rect>& auxRight,
                                                                               double minX) {
  if (auxLeft && auxRight && auxLeft->maxX() < auxRight->minX() && auxRight->minX() - minX <= screenWidth)
    return NotchGeometry{{auxLeft->maxX() - minX, auxRight->minX() - minX}, true};
  if (topInset > 0 && DesignTokens::notchWidth < screenWidth) {
    const double half = DesignTokens::notchWidth / 2;
    return NotchGeometry{{screenWidth / 2 - half, screenWidth / 2 + half}, false};
  }
  return std::nullopt;
}

std::optional<BarPanelGeometry::NotchGeometry> BarPanelGeometry::notchGeometry(const ui::Screen& screen) {
  return notchGeometry(screen.frame.width, screen.safeAreaInsets.top, screen.auxiliaryTopLeftArea,
                       screen.auxiliaryTopRightArea, screen.frame.minX());
}

std::shared_ptr<BarPanel> BarPanel::make(const ui::Screen& screen, double topOffset) {
  auto panel = std::make_shared<BarPanel>(Key{}, screen, topOffset);
  // An empty placeholder until the controller installs the real content.
  panel->setContentView(std::make_shared<BarContentView>(nullptr, BarSettings{}, false));
  panel->setLevel(BarPanelSpec::level);
  panel->setTitle(kBarPanelTitle);
  panel->setCollectionBehavior(BarPanelSpec::collectionBehavior);
  panel->setOpaque(false);
  panel->setBackgroundColor(ui::Color::clear());
  panel->setHasShadow(false);
  panel->setIgnoresMouseEvents(BarPanelSpec::ignoresMouseEvents);
  panel->setAcceptsMouseMovedEvents(true);
  panel->setMovable(false);
  panel->applyNotchGeometry();
  return panel;
}

BarPanel::BarPanel(Key, const ui::Screen& screen, double topOffset)
    : ui::Panel(BarPanelGeometry::topFrame(screen, topOffset), BarPanelSpec::styleMask),
      attachedScreen_(screen),
      topOffset_(topOffset) {}

BarContentView* BarPanel::barContent() const { return dynamic_cast<BarContentView*>(contentView().get()); }

void BarPanel::applyNotchGeometry() {
  BarContentView* content = barContent();
  if (!content) return;
  auto g = BarPanelGeometry::notchGeometry(attachedScreen_);
  content->setNotchRange(g ? std::optional<NotchRange>(g->range) : std::nullopt);
  content->setNotchTopInset(g ? std::optional<double>(attachedScreen_.safeAreaInsets.top) : std::nullopt);
}

void BarPanel::reposition(const ui::Screen& screen) {
  attachedScreen_ = screen;
  setFrame(BarPanelGeometry::topFrame(screen, topOffset_), true);
  applyNotchGeometry();
}

void BarPanel::setContent(const std::shared_ptr<BarContentView>& content) {
  setContentView(content);
  applyNotchGeometry();
}

}  // namespace velmora::bar
