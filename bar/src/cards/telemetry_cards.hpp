#pragma once
// The contents of the CPU, memory and network hover cards: fixed sizes from
// the hover-card metrics, one update operation each, and a hand-made layout
// (y up; a row's y is its bottom).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/network_graph_view.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/view.hpp"

namespace velmora::bar {

struct HoverCardRow {
  std::string icon, label, value;
  bool operator==(const HoverCardRow&) const = default;
};

// A percent with a gauge and detail rows (symbol, label, value).
class TelemetryHoverCardView : public ui::View {
 public:
  explicit TelemetryHoverCardView(std::string title);
  // 88 + 18 n + 4 max(n - 1, 0) points high for n rows, 280 wide.
  static ui::Size cardSize(size_t rows);
  ui::Size cardSize() const { return cardSize(rows_.size()); }
  void update(std::optional<int> percent, std::vector<HoverCardRow> rows);
  void layout() override;

  const std::string& title() const { return title_; }
  const std::optional<int>& percentValue() const { return percentValue_; }
  const std::vector<HoverCardRow>& rows() const { return rows_; }
  const std::shared_ptr<ui::TextField>& percentLabel() const { return percentLabel_; }
  const std::vector<std::shared_ptr<ui::ImageView>>& iconViews() const { return iconViews_; }
  const std::vector<std::shared_ptr<ui::TextField>>& rowValues() const { return rowValues_; }
  const ui::LayerRef& track() const { return track_; }
  const ui::LayerRef& fill() const { return fill_; }
  const ui::Color& gaugeColour() const;

 private:
  void applyTokens();
  std::string title_;
  std::shared_ptr<ui::TextField> titleLabel_, percentLabel_;
  ui::LayerRef track_, fill_;
  std::vector<std::shared_ptr<ui::ImageView>> iconViews_;
  std::vector<std::string> iconNames_;
  std::vector<std::shared_ptr<ui::TextField>> rowValues_;
  std::vector<HoverCardRow> rows_;
  std::optional<int> percentValue_;
};

// Received and sent rates over the graph of recent totals.
class NetworkHoverCardView : public ui::View {
 public:
  NetworkHoverCardView();
  // (280, 180).
  static ui::Size cardSize();
  void update(bool connected, std::optional<double> rx, std::optional<double> tx, std::vector<double> points);
  void layout() override;

  const std::shared_ptr<NetworkGraphView>& graph() const { return graph_; }
  const std::shared_ptr<ui::TextField>& rxLabel() const { return rxLabel_; }
  const std::shared_ptr<ui::TextField>& txLabel() const { return txLabel_; }

 private:
  std::shared_ptr<ui::TextField> titleLabel_;
  std::shared_ptr<NetworkGraphView> graph_;
  std::shared_ptr<ui::ImageView> rxIcon_, txIcon_;
  std::shared_ptr<ui::TextField> rxLabel_, txLabel_;
};

}  // namespace velmora::bar
