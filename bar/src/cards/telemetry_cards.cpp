#include "cards/telemetry_cards.hpp"

#include <algorithm>

#include "cards/chip_hover_card.hpp"
#include "cards/sparkline_view.hpp"
#include "design/design_tokens.hpp"
#include "platform/ui/image.hpp"
#include "telemetry/readouts.hpp"

namespace velmora::bar {

namespace HC = DesignTokens::HoverCard;

namespace {
std::shared_ptr<ui::ImageView> rowIcon(const std::string& symbol, const std::string& description) {
  auto icon = HoverCardRowFactory::makeRowIcon();
  if (!symbol.empty()) icon->setImage(ui::Image::symbol(symbol, *icon->symbolConfiguration()));
  icon->setAccessibilityLabel(description);
  return icon;
}
}  // namespace

TelemetryHoverCardView::TelemetryHoverCardView(std::string title)
    : HoverCardSurface(std::move(title)),
      percentLabel_(ui::TextField::label("--%")),
      gaugeHost_(ui::make<ui::View>()),
      track_(ui::Layer::make()),
      fill_(ui::Layer::make()) {
  setWantsLayer(true);
  percentLabel_->setFont(HC::bigFont());
  ui::ScopedTransaction tx(true);
  track_->setCornerRadius(HC::barHeight / 2);
  fill_->setCornerRadius(HC::barHeight / 2);
  track_->addSublayer(fill_);
  gaugeHost_->setWantsLayer(true);
  gaugeHost_->layer()->addSublayer(track_);
  addSubview(gaugeHost_);
  addSubview(percentLabel_);
  applyTokens();
}

ui::Size TelemetryHoverCardView::cardSize(size_t n) {
  double rows = HC::detailRowHeight * double(n) + HC::detailRowGap * double(n > 0 ? n - 1 : 0);
  return {HC::width, rows + 2 * HC::padding + HC::titleHeight + HC::titleGap + HC::sliderRowHeight + HC::titleGap};
}

const ui::Color& TelemetryHoverCardView::gaugeColour() const {
  if (!percentValue_) return DesignTokens::text();
  switch (bandOf(*percentValue_)) {
    case ReadingBand::alert: return DesignTokens::alert();
    case ReadingBand::warning: return DesignTokens::warning();
    case ReadingBand::normal: break;
  }
  return DesignTokens::text();
}

void TelemetryHoverCardView::update(std::optional<int> percent, std::vector<HoverCardRow> rows) {
  ui::ScopedTransaction tx(true);
  percentValue_ = percent;
  std::string percentText = percent ? std::to_string(*percent) + "%" : "--%";
  percentLabel_->setStringValue(percentText);
  rows_ = std::move(rows);
  // Row views are reused; only a changed count adds or removes views.
  while (iconViews_.size() < rows_.size()) {
    iconViews_.push_back(rowIcon("", ""));
    iconNames_.emplace_back();
    auto value = ui::TextField::label("");
    value->setFont(HC::resetFont());
    value->setAlignment(ui::TextAlignment::right);
    rowValues_.push_back(value);
    addSubview(iconViews_.back());
    addSubview(value);
  }
  while (iconViews_.size() > rows_.size()) {
    iconViews_.back()->removeFromSuperview();
    rowValues_.back()->removeFromSuperview();
    iconViews_.pop_back();
    iconNames_.pop_back();
    rowValues_.pop_back();
  }
  std::string ax = title() + " " + percentText + " ";
  for (size_t i = 0; i < rows_.size(); ++i) {
    const HoverCardRow& r = rows_[i];
    if (iconNames_[i] != r.icon) {
      iconViews_[i]->setImage(ui::Image::symbol(r.icon, *iconViews_[i]->symbolConfiguration()));
      iconViews_[i]->setAccessibilityLabel(r.label);
      iconNames_[i] = r.icon;
    }
    rowValues_[i]->setStringValue(r.value);
    ax += (i ? ", " : "") + r.label + " " + r.value;
  }
  applyTokens();
  setAccessibilityLabel(ax);
  setNeedsLayout();
}

void TelemetryHoverCardView::applyTokens() {
  const ui::Color& gauge = gaugeColour();
  percentLabel_->setTextColor(gauge);
  ui::ScopedTransaction tx(true);
  fill_->setBackgroundColor(DesignTokens::cgColor(gauge, effectiveAppearance()));
  track_->setBackgroundColor(DesignTokens::cgColor(DesignTokens::edge(), effectiveAppearance()));
  for (const auto& icon : iconViews_) icon->setContentTintColor(DesignTokens::textMuted());
  for (const auto& value : rowValues_) value->setTextColor(DesignTokens::text());
}

void TelemetryHoverCardView::layout() {
  PodView::layout();
  ui::Rect b = bounds();
  layoutTitle();
  double rowY = b.maxY() - HC::padding - HC::titleHeight - HC::titleGap - HC::sliderRowHeight;
  percentLabel_->sizeToFit();
  ui::Size p = percentLabel_->frame().size();
  percentLabel_->setFrame({HC::padding, rowY + (HC::sliderRowHeight - p.height) / 2, p.width, p.height});
  gaugeHost_->setFrame(b);
  double w = b.width - 2 * HC::padding - HC::valueWidth - DesignTokens::insetFine;
  double f = percentValue_ ? DesignTokens::Gauge::fraction(*percentValue_) : 0;
  ui::ScopedTransaction tx(true);
  track_->setFrame({HC::padding + HC::valueWidth + DesignTokens::insetFine,
                    rowY + (HC::sliderRowHeight - HC::barHeight) / 2, w, HC::barHeight});
  fill_->setFrame({0, 0, w * f, HC::barHeight});
  double y = rowY - HC::titleGap - HC::detailRowHeight;
  for (size_t i = 0; i < iconViews_.size(); ++i, y -= HC::detailRowHeight + HC::detailRowGap) {
    iconViews_[i]->setFrame(
        {HC::padding, y + (HC::detailRowHeight - HC::rowIconWidth) / 2, HC::rowIconWidth, HC::rowIconWidth});
    rowValues_[i]->setFrame({b.width - HC::padding - HC::detailValueWidth, y, HC::detailValueWidth, HC::detailRowHeight});
  }
}

NetworkHoverCardView::NetworkHoverCardView()
    : HoverCardSurface("네트워크"),
      graph_(ui::make<NetworkGraphView>()),
      rxIcon_(rowIcon("arrow.down", "수신")),
      txIcon_(rowIcon("arrow.up", "송신")),
      rxLabel_(ui::TextField::label(SparklineSpec::pendingText)),
      txLabel_(ui::TextField::label(SparklineSpec::pendingText)) {
  setWantsLayer(true);
  rxLabel_->setFont(HC::percentFont());
  txLabel_->setFont(HC::percentFont());
  for (const ui::ViewRef& v : std::vector<ui::ViewRef>{graph_, rxIcon_, txIcon_, rxLabel_, txLabel_})
    addSubview(v);
}

ui::Size NetworkHoverCardView::cardSize() {
  return {HC::width, 2 * HC::rowHeight + HC::rowGap + 2 * HC::padding + HC::titleHeight + HC::titleGap +
                         HC::networkGraphHeight + HC::titleGap};
}

void NetworkHoverCardView::update(bool connected, std::optional<double> rx, std::optional<double> tx,
                                  std::vector<double> points) {
  bool live = connected && (rx || tx);
  const ui::Color& value = live ? DesignTokens::text() : DesignTokens::textMuted();
  auto text = [](const std::optional<double>& r) {
    return r ? NetworkThroughput::label(*r) : std::string(SparklineSpec::pendingText);
  };
  rxLabel_->setStringValue(text(rx));
  txLabel_->setStringValue(text(tx));
  rxLabel_->setTextColor(value);
  txLabel_->setTextColor(value);
  rxIcon_->setContentTintColor(DesignTokens::textMuted());
  txIcon_->setContentTintColor(DesignTokens::textMuted());
  if (live)
    graph_->setPoints(std::move(points), DesignTokens::text());
  else
    graph_->setPoints({}, DesignTokens::textMuted());
  setAccessibilityLabel("네트워크 " + std::string(connected ? "연결됨" : "오프라인") + " 수신 " + text(rx) + " 송신 " +
                        text(tx));
  setNeedsLayout();
}

void NetworkHoverCardView::viewDidChangeEffectiveAppearance() {
  HoverCardSurface::viewDidChangeEffectiveAppearance();
  setNeedsLayout();
}

void NetworkHoverCardView::layout() {
  PodView::layout();
  ui::Rect b = bounds();
  layoutTitle();
  double graphY = b.maxY() - HC::padding - HC::titleHeight - HC::titleGap - HC::networkGraphHeight;
  graph_->setFrame({HC::padding, graphY, b.width - 2 * HC::padding, HC::networkGraphHeight});
  double rowY = graphY - HC::titleGap - HC::rowHeight;
  for (auto [icon, label] : {std::pair{rxIcon_, rxLabel_}, std::pair{txIcon_, txLabel_}}) {
    icon->setFrame({HC::padding, rowY + (HC::rowHeight - HC::rowIconWidth) / 2, HC::rowIconWidth, HC::rowIconWidth});
    label->sizeToFit();
    double h = label->frame().height;
    label->setFrame({HC::padding + HC::rowIconWidth + DesignTokens::insetFine, rowY + (HC::rowHeight - h) / 2,
                     b.width - 2 * HC::padding - HC::rowIconWidth - DesignTokens::insetFine, h});
    rowY -= HC::rowHeight + HC::rowGap;
  }
}

// ---- volume ----

void DragEndSlider::mouseDown(const ui::Event& e) {
  ui::Slider::mouseDown(e);  // tracks the drag until the release
  if (onDragEnd) onDragEnd(doubleValue());
}

void DragEndSlider::mouseUp(const ui::Event& e) {
  ui::Slider::mouseUp(e);
  if (onDragEnd) onDragEnd(doubleValue());
}

VolumeHoverCardView::VolumeHoverCardView(std::string title)
    : HoverCardSurface(std::move(title)),
      slider_(ui::make<DragEndSlider>()),
      percentLabel_(ui::TextField::label("")),
      deviceLabel_(ui::TextField::label("")) {
  slider_->setRange(0, 100);
  slider_->setContinuous(true);
  slider_->setAction([this](ui::Control&) { sliderMoved(); });
  slider_->onDragEnd = [this](double value) { commit(value, /*dragEnded=*/true); };
  percentLabel_->setFont(HC::percentFont());
  deviceLabel_->setFont(HC::footerFont());
  addSubview(slider_);
  addSubview(percentLabel_);
  addSubview(deviceLabel_);
  applyTokens();
}

ui::Size VolumeHoverCardView::cardSize() {
  return {HC::width, 2 * HC::padding + HC::titleHeight + HC::titleGap + HC::sliderRowHeight + HC::footerGap +
                         HC::footerHeight};
}

void VolumeHoverCardView::update(std::optional<double> fraction, const std::string& deviceName) {
  if (!fraction) {
    percentLabel_->setStringValue("--");
    slider_->setEnabled(false);
    deviceLabel_->setStringValue(deviceName);
    return;
  }
  suppressEvents_ = true;
  slider_->setDoubleValue(*fraction * 100);
  slider_->setEnabled(true);
  suppressEvents_ = false;
  percentLabel_->setStringValue(std::to_string(VolumeDisplay::percent(*fraction)) + "%");
  deviceLabel_->setStringValue(deviceName);
  setNeedsLayout();
}

void VolumeHoverCardView::sliderMoved() {
  if (suppressEvents_) return;
  commit(slider_->doubleValue(), /*dragEnded=*/false);
}

void VolumeHoverCardView::commit(double value, bool dragEnded) {
  percentLabel_->setStringValue(std::to_string(VolumeDisplay::percent(value / 100)) + "%");
  if (onVolume) onVolume(value / 100, dragEnded);
}

void VolumeHoverCardView::layout() {
  PodView::layout();
  layoutTitle();
  ui::Rect b = bounds();
  double rowY = b.maxY() - HC::padding - HC::titleHeight - HC::titleGap - HC::sliderRowHeight;
  slider_->setFrame({HC::padding, rowY + (HC::sliderRowHeight - HC::sliderHeight) / 2, HC::sliderWidth, HC::sliderHeight});
  percentLabel_->setFrame({HC::padding + HC::sliderWidth + DesignTokens::insetFine, rowY, HC::valueWidth, HC::sliderRowHeight});
  deviceLabel_->setFrame({HC::padding, HC::padding, b.width - 2 * HC::padding, HC::footerHeight});
}

void VolumeHoverCardView::applyTokens() {
  percentLabel_->setTextColor(DesignTokens::text());
  deviceLabel_->setTextColor(DesignTokens::textMuted());
}

}  // namespace velmora::bar
