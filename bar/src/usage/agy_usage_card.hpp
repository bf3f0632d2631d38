#pragma once
// The usage hover card: one row per usage window of a provider (a dot for
// the window the bar item shows, an icon for the window's length, its name,
// a gauge, the used percent and the countdown), optionally grouped into
// model-family sections, with an optional footer.
//
//   auto rows = AgyUsageCard::rows(windows, selection.baseIndex(), now);
//   auto card = std::make_shared<AgyUsageCardView>("Antigravity");
//   card->render(rows, "클릭으로 창 전환");
//   card->setFrame({{0, 0}, card->cardSize()});
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/hover_card_surface.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/layer.hpp"
#include "usage/codex_usage_display.hpp"

namespace velmora::bar {

struct AgyUsageCardRow {
  std::optional<std::string> group;  // the section's model family; none without sections
  std::string icon;                  // "tag", "clock" or "calendar"
  std::string title;
  std::optional<int64_t> percent;  // rounded down; none when the usage is not known
  double fraction = 0;             // the gauge's filled share, 0...1
  std::optional<CodexUsageDisplay::Band> band;
  std::optional<std::string> resetsIn;
  bool isCurrent = false;
  bool operator==(const AgyUsageCardRow&) const = default;
};

namespace AgyUsageCard {
std::string title(std::optional<int64_t> windowMinutes);
std::string title(const CodexUsageDisplay::Reading& window);
std::string icon(std::optional<int64_t> windowMinutes);
std::vector<AgyUsageCardRow> rows(const std::vector<CodexUsageDisplay::Reading>& windows, std::size_t displayedIndex,
                                  Instant now);
std::vector<std::string> sectionTitles(const std::vector<AgyUsageCardRow>& rows);
std::string accessibilityLabel(const std::vector<AgyUsageCardRow>& rows);
}  // namespace AgyUsageCard

class AgyUsageCardView : public HoverCardSurface {
 public:
  explicit AgyUsageCardView(std::string title);
  void render(std::vector<AgyUsageCardRow> rows, std::optional<std::string> footer);
  ui::Size cardSize() const;
  void applyTokens() override;
  void layout() override;

  const std::shared_ptr<ui::TextField>& footerLabel() const { return footerLabel_; }
  const std::vector<std::shared_ptr<ui::TextField>>& sectionLabels() const { return sectionLabels_; }
  const std::vector<std::shared_ptr<ui::ImageView>>& iconViews() const { return iconViews_; }
  const std::vector<std::string>& iconNames() const { return iconNames_; }
  const std::vector<std::shared_ptr<ui::TextField>>& nameLabels() const { return nameLabels_; }
  const std::vector<std::shared_ptr<ui::TextField>>& percentLabels() const { return percentLabels_; }
  const std::vector<std::shared_ptr<ui::TextField>>& resetLabels() const { return resetLabels_; }
  const std::vector<ui::ViewRef>& currentDots() const { return currentDots_; }
  const std::vector<ui::LayerRef>& trackLayers() const { return trackLayers_; }
  const std::vector<ui::LayerRef>& fillLayers() const { return fillLayers_; }
  const std::vector<AgyUsageCardRow>& rows() const { return rows_; }
  const std::vector<std::string>& sectionTitles() const { return sectionTitles_; }

 private:
  void addRowViews();
  void removeLastRowViews();

  std::shared_ptr<ui::TextField> footerLabel_;
  std::vector<std::shared_ptr<ui::TextField>> sectionLabels_;
  std::vector<std::shared_ptr<ui::ImageView>> iconViews_;
  std::vector<std::string> iconNames_;
  std::vector<std::shared_ptr<ui::TextField>> nameLabels_, percentLabels_, resetLabels_;
  std::vector<ui::ViewRef> currentDots_;
  std::vector<ui::LayerRef> trackLayers_, fillLayers_;
  std::vector<AgyUsageCardRow> rows_;
  std::vector<std::string> sectionTitles_;
  // The gauges' layers sit on this view, laid over the surface, so the
  // surface's own drawing never covers them.
  ui::ViewRef gaugeHost_;
};

}  // namespace velmora::bar
