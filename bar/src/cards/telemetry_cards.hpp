#pragma once
// The contents of the volume, CPU, memory and network hover cards: fixed sizes from
// the hover-card metrics, one update operation each, and a hand-made layout
// (y up; a row's y is its bottom).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/hover_card_surface.hpp"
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
class TelemetryHoverCardView : public HoverCardSurface {
 public:
  explicit TelemetryHoverCardView(std::string title);
  // 88 + 18 n + 4 max(n - 1, 0) points high for n rows, 280 wide.
  static ui::Size cardSize(size_t rows);
  ui::Size cardSize() const { return cardSize(rows_.size()); }
  void update(std::optional<int> percent, std::vector<HoverCardRow> rows);
  void layout() override;

  const std::string& title() const { return titleLabel()->stringValue(); }
  const std::optional<int>& percentValue() const { return percentValue_; }
  const std::vector<HoverCardRow>& rows() const { return rows_; }
  const std::shared_ptr<ui::TextField>& percentLabel() const { return percentLabel_; }
  const std::vector<std::shared_ptr<ui::ImageView>>& iconViews() const { return iconViews_; }
  const std::vector<std::shared_ptr<ui::TextField>>& rowValues() const { return rowValues_; }
  const ui::LayerRef& track() const { return track_; }
  const ui::LayerRef& fill() const { return fill_; }
  const ui::Color& gaugeColour() const;
  void applyTokens() override;

 private:
  std::shared_ptr<ui::TextField> percentLabel_;
  // Holds the gauge's layers above the card surface's own views.
  ui::ViewRef gaugeHost_;
  ui::LayerRef track_, fill_;
  std::vector<std::shared_ptr<ui::ImageView>> iconViews_;
  std::vector<std::string> iconNames_;
  std::vector<std::shared_ptr<ui::TextField>> rowValues_;
  std::vector<HoverCardRow> rows_;
  std::optional<int> percentValue_;
};

// Received and sent rates over the graph of recent totals.
class NetworkHoverCardView : public HoverCardSurface {
 public:
  NetworkHoverCardView();
  // (280, 180).
  static ui::Size cardSize();
  void update(bool connected, std::optional<double> rx, std::optional<double> tx, std::vector<double> points);
  void layout() override;

  const std::shared_ptr<NetworkGraphView>& graph() const { return graph_; }
  const std::shared_ptr<ui::TextField>& rxLabel() const { return rxLabel_; }
  const std::shared_ptr<ui::TextField>& txLabel() const { return txLabel_; }
  void viewDidChangeEffectiveAppearance() override;

 private:
  std::shared_ptr<NetworkGraphView> graph_;
  std::shared_ptr<ui::ImageView> rxIcon_, txIcon_;
  std::shared_ptr<ui::TextField> rxLabel_, txLabel_;
};

// A slider that also reports the end of a drag.
class DragEndSlider : public ui::Slider {
 public:
  std::function<void(double value)> onDragEnd;
  void mouseDown(const ui::Event& e) override;
  void mouseUp(const ui::Event& e) override;
};

// The output volume as a slider with its percent and the output device.
class VolumeHoverCardView : public HoverCardSurface {
 public:
  explicit VolumeHoverCardView(std::string title = "볼륨");
  // (280, 99).
  static ui::Size cardSize();
  // No fraction: "--" and a disabled slider. Never calls onVolume.
  void update(std::optional<double> fraction, const std::string& deviceName);
  void layout() override;
  void applyTokens() override;

  // (fraction 0...1, drag ended), when the user moves the slider.
  std::function<void(double fraction, bool dragEnded)> onVolume;

  const std::shared_ptr<DragEndSlider>& slider() const { return slider_; }
  const std::shared_ptr<ui::TextField>& percentLabel() const { return percentLabel_; }
  const std::shared_ptr<ui::TextField>& deviceLabel() const { return deviceLabel_; }

 private:
  void sliderMoved();
  void commit(double value, bool dragEnded);
  std::shared_ptr<DragEndSlider> slider_;
  std::shared_ptr<ui::TextField> percentLabel_, deviceLabel_;
  bool suppressEvents_ = false;
};

}  // namespace velmora::bar
