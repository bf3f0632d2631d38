#pragma once
// The bar item of a telemetry line: a symbol, a tiny line graph of recent
// values and a text. Like item views, the module's own sparkline is a master:
// each screen shows a replica made by makeReplica(), which the master keeps
// weakly and updates on every change.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/view.hpp"
#include "design/design_tokens.hpp"
#include "views/weak_presentation.hpp"

namespace velmora::bar {

namespace SparklineSpec {
inline constexpr double graphWidth = 34;
inline constexpr double graphHeight = 13;
inline constexpr double lineWidth = 1.5;
inline constexpr const char* pendingText = "--";
// The item's text: monospaced digits, 11 pt, regular (made once).
const ui::Font& labelFont();
}  // namespace SparklineSpec

class SparklineView : public ui::View {
 public:
  explicit SparklineView(std::string symbol = "wifi", ui::Color tint = DesignTokens::text());

  const std::string& symbolName() const { return symbolName_; }
  const ui::Color& symbolTint() const { return symbolTint_; }
  const std::string& text() const { return label_->stringValue(); }
  const std::shared_ptr<ui::TextField>& label() const { return label_; }
  const std::vector<double>& points() const { return points_; }
  const ui::Color& strokeTint() const { return strokeTint_; }
  // The normalised values (each clamped to 0...1) and the text to show.
  void show(std::vector<double> points, std::string text);
  // The points and the line's colour; the text alone ("--" shows muted).
  void setPoints(std::vector<double> points, ui::Color tint);
  void setText(std::string text);
  // An empty or unknown name hides the icon.
  void setSymbol(std::string name, ui::Color tint);
  bool iconShown() const { return !iconView_->isHidden(); }
  const std::shared_ptr<ui::ShapeLayer>& graphLayer() const { return graphLayer_; }

  // The line through the points from the left edge to the right edge, y
  // growing downwards (a value of 1 on the top edge); nothing for fewer than
  // two points or an empty size. Graph layers that show it are flipped.
  static std::optional<ui::Path> path(const std::vector<double>& points, double width, double height);

  using HoverHandler = std::function<void(bool inside, ui::View& anchor)>;
  const HoverHandler& onHover() const { return onHover_; }
  // Hover tracking is installed exactly while a handler is set. A replica
  // forwards to its source's handler with itself as the anchor.
  void setOnHover(HoverHandler handler);
  bool hoverTrackingWanted() const { return hoverTrackingWanted_; }
  void updateTrackingAreas() override;
  void mouseEntered(const ui::Event& e) override;
  void mouseExited(const ui::Event& e) override;

  std::shared_ptr<SparklineView> makeReplica();
  size_t liveReplicaCount() const;

  ui::Size intrinsicContentSize() const override;
  void layout() override;

 private:
  void copyPresentation(SparklineView& to) const;
  void mirror();
  void redrawGraph();
  void applyTextColour();
  void applySymbol();

  std::shared_ptr<ui::ImageView> iconView_;
  std::shared_ptr<ui::TextField> label_;
  std::shared_ptr<ui::ShapeLayer> graphLayer_;
  std::string symbolName_;
  ui::Color symbolTint_;
  std::vector<double> points_;
  ui::Color strokeTint_ = DesignTokens::text();
  std::vector<WeakPresentation<SparklineView>> replicas_;
  HoverHandler onHover_;
  bool hoverTrackingWanted_ = false;
};

}  // namespace velmora::bar
