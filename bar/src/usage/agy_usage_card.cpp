#include "usage/agy_usage_card.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "cards/chip_hover_card.hpp"
#include "design/design_tokens.hpp"
#include "platform/ui/image.hpp"
#include "usage/usage_text.hpp"

namespace velmora::bar {

namespace HC = DesignTokens::HoverCard;
using CodexUsageDisplay::Band;
using CodexUsageDisplay::Reading;

namespace AgyUsageCard {

std::string title(std::optional<int64_t> windowMinutes) {
  if (!windowMinutes || *windowMinutes <= 0) return "한도";
  int64_t m = *windowMinutes;
  if (m == 10080) return "주간";
  if (m == 300) return "5시간";
  if (m >= 1440 && m % 1440 == 0) return std::to_string(m / 1440) + "일";
  if (m < 60 || m % 60 != 0) return std::to_string(m) + "분";
  return std::to_string(m / 60) + "시간";
}

std::string title(const Reading& window) {
  if (window.windowMinutes == 10080) return "주간";
  if (window.windowMinutes == 300) return "5시간";
  if (window.title) {
    std::string t = usage_text::trim(*window.title);
    if (!t.empty()) return t;
  }
  return title(window.windowMinutes);
}

std::string icon(std::optional<int64_t> windowMinutes) {
  if (!windowMinutes) return "tag";
  int64_t m = *windowMinutes;
  if (m == 10080) return "calendar";
  if (m == 300 || (m >= 1 && m <= 1439)) return "clock";
  if (m <= 0) return "tag";
  return "calendar";
}

std::vector<AgyUsageCardRow> rows(const std::vector<Reading>& windows, std::size_t displayedIndex, Instant now) {
  std::set<std::string> groups;
  for (const Reading& w : windows)
    if (w.group) groups.insert(usage_text::lowerAscii(*w.group));
  const bool sections = groups.size() >= 2;
  std::vector<AgyUsageCardRow> out;
  out.reserve(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const Reading& w = windows[i];
    AgyUsageCardRow row;
    if (sections) row.group = w.group ? *w.group : std::string("기타");
    row.icon = icon(w.windowMinutes);
    row.title = title(w);
    if (w.usageKnown) {
      int64_t p = int64_t(std::floor(w.percent));
      row.percent = p;
      row.fraction = double(std::clamp<int64_t>(p, 0, 100)) / 100.0;
      row.band = CodexUsageDisplay::band(w.percent);
      row.resetsIn = CodexUsageDisplay::resetCaption(w.resetsAt, now);
      row.isCurrent = i == displayedIndex;
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> sectionTitles(const std::vector<AgyUsageCardRow>& rows) {
  std::vector<std::string> titles;
  std::optional<std::string> last;  // lower-cased group of the section before
  for (const AgyUsageCardRow& r : rows) {
    if (!r.group) continue;
    std::string key = usage_text::lowerAscii(*r.group);
    if (!last || *last != key) {
      titles.push_back(*r.group);
      last = key;
    }
  }
  return titles;
}

std::string accessibilityLabel(const std::vector<AgyUsageCardRow>& rows) {
  std::string text = "사용량 ";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const AgyUsageCardRow& r = rows[i];
    if (i) text += ", ";
    if (r.group) text += *r.group + " ";
    text += r.title;
    if (!r.percent) {
      text += " 미적용";
      continue;
    }
    text += " " + std::to_string(*r.percent) + "%";
    if (r.isCurrent) text += " 표시 중";
    if (r.resetsIn) text += " 초기화까지 " + *r.resetsIn;
  }
  return text;
}

}  // namespace AgyUsageCard

namespace {
std::shared_ptr<ui::TextField> cardLabel(const ui::Font& font, ui::LineBreakMode mode = ui::LineBreakMode::clipping) {
  auto label = ui::TextField::label("");
  label->setFont(font);
  label->setLineBreakMode(mode);
  return label;
}

bool sameGroup(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return usage_text::lowerAscii(*a) == usage_text::lowerAscii(*b);
}
}  // namespace

AgyUsageCardView::AgyUsageCardView(std::string title)
    : HoverCardSurface(std::move(title)), footerLabel_(cardLabel(HC::footerFont())), gaugeHost_(ui::make<ui::View>()) {
  setWantsLayer(true);
  gaugeHost_->setWantsLayer(true);
  addSubview(gaugeHost_);
  addSubview(footerLabel_);
}

void AgyUsageCardView::addRowViews() {
  auto iconView = HoverCardRowFactory::makeRowIcon();
  auto name = cardLabel(HC::nameFont(), ui::LineBreakMode::truncatingTail);
  auto percent = cardLabel(HC::percentFont());
  auto reset = cardLabel(HC::resetFont(), ui::LineBreakMode::truncatingTail);
  reset->setAlignment(ui::TextAlignment::right);
  auto dot = ui::make<ui::View>();
  dot->setWantsLayer(true);
  dot->layer()->setCornerRadius(HC::currentDotSize / 2);
  auto track = ui::Layer::make();
  auto fill = ui::Layer::make();
  track->setCornerRadius(HC::barHeight / 2);
  fill->setCornerRadius(HC::barHeight / 2);
  track->addSublayer(fill);
  gaugeHost_->layer()->addSublayer(track);
  for (const ui::ViewRef& v : std::vector<ui::ViewRef>{iconView, name, percent, reset, dot}) addSubview(v);
  iconViews_.push_back(iconView);
  iconNames_.emplace_back();
  nameLabels_.push_back(name);
  percentLabels_.push_back(percent);
  resetLabels_.push_back(reset);
  currentDots_.push_back(dot);
  trackLayers_.push_back(track);
  fillLayers_.push_back(fill);
}

void AgyUsageCardView::removeLastRowViews() {
  iconViews_.back()->removeFromSuperview();
  nameLabels_.back()->removeFromSuperview();
  percentLabels_.back()->removeFromSuperview();
  resetLabels_.back()->removeFromSuperview();
  currentDots_.back()->removeFromSuperview();
  trackLayers_.back()->removeFromSuperlayer();
  iconViews_.pop_back();
  iconNames_.pop_back();
  nameLabels_.pop_back();
  percentLabels_.pop_back();
  resetLabels_.pop_back();
  currentDots_.pop_back();
  trackLayers_.pop_back();
  fillLayers_.pop_back();
}

void AgyUsageCardView::render(std::vector<AgyUsageCardRow> rows, std::optional<std::string> footer) {
  ui::ScopedTransaction tx(true);
  rows_ = std::move(rows);
  sectionTitles_ = AgyUsageCard::sectionTitles(rows_);
  footerLabel_->setStringValue(footer.value_or(""));
  footerLabel_->setHidden(!footer);
  while (sectionLabels_.size() < sectionTitles_.size()) {
    sectionLabels_.push_back(cardLabel(HC::sectionFont(), ui::LineBreakMode::truncatingTail));
    addSubview(sectionLabels_.back());
  }
  while (sectionLabels_.size() > sectionTitles_.size()) {
    sectionLabels_.back()->removeFromSuperview();
    sectionLabels_.pop_back();
  }
  for (std::size_t i = 0; i < sectionTitles_.size(); ++i) sectionLabels_[i]->setStringValue(sectionTitles_[i]);
  while (iconViews_.size() < rows_.size()) addRowViews();
  while (iconViews_.size() > rows_.size()) removeLastRowViews();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const AgyUsageCardRow& r = rows_[i];
    if (iconNames_[i] != r.icon) {
      iconViews_[i]->setImage(ui::Image::symbol(r.icon, *iconViews_[i]->symbolConfiguration()));
      iconViews_[i]->setAccessibilityLabel(r.title);
      iconNames_[i] = r.icon;
    }
    nameLabels_[i]->setStringValue(r.title);
    if (!r.percent) {
      percentLabels_[i]->setStringValue("--");
      resetLabels_[i]->setStringValue("미적용");
    } else {
      percentLabels_[i]->setStringValue(std::to_string(*r.percent) + "%");
      resetLabels_[i]->setStringValue(r.resetsIn.value_or(""));
    }
  }
  applyTokens();
  setNeedsLayout();
  setAccessibilityLabel(AgyUsageCard::accessibilityLabel(rows_));
}

ui::Size AgyUsageCardView::cardSize() const {
  return {HC::width, HC::height(int64_t(rows_.size()), int64_t(sectionTitles_.size()), !footerLabel_->stringValue().empty())};
}

void AgyUsageCardView::applyTokens() {
  applyBaseTokens();
  const ui::Appearance& look = effectiveAppearance();
  ui::Color muted = DesignTokens::resolvedColor(DesignTokens::textMuted(), look);
  ui::Color strong = DesignTokens::resolvedColor(DesignTokens::text(), look);
  ui::ScopedTransaction tx(true);
  footerLabel_->setTextColor(muted);
  for (const auto& label : sectionLabels_) label->setTextColor(muted);
  for (std::size_t i = 0; i < rows_.size() && i < iconViews_.size(); ++i) {
    const AgyUsageCardRow& r = rows_[i];
    const ui::Color& main = r.percent && r.isCurrent ? strong : muted;
    iconViews_[i]->setContentTintColor(main);
    nameLabels_[i]->setTextColor(main);
    percentLabels_[i]->setTextColor(main);
    resetLabels_[i]->setTextColor(muted);
    trackLayers_[i]->setBackgroundColor(DesignTokens::cgColor(DesignTokens::edge(), look));
    if (r.band) {
      const ui::Color& c = *r.band == Band::red      ? DesignTokens::alert()
                           : *r.band == Band::yellow ? DesignTokens::warning()
                                                     : DesignTokens::success();
      currentDots_[i]->setHidden(!r.isCurrent);
      currentDots_[i]->layer()->setBackgroundColor(DesignTokens::cgColor(c, look));
      fillLayers_[i]->setBackgroundColor(DesignTokens::cgColor(c, look));
    } else {
      currentDots_[i]->setHidden(true);
      fillLayers_[i]->setBackgroundColor(DesignTokens::cgColor(DesignTokens::textMuted(), look));
    }
  }
}

void AgyUsageCardView::layout() {
  PodView::layout();
  layoutTitle();
  const ui::Rect b = bounds();
  const double w = b.width;
  gaugeHost_->setFrame(b);
  ui::ScopedTransaction tx(true);
  double y = titleBottomY() - HC::titleGap;
  std::size_t section = 0;
  std::optional<std::string> lastGroup;
  const double iconX = HC::padding + HC::currentDotSize + DesignTokens::insetFine;
  const double nameX = iconX + HC::rowIconWidth + DesignTokens::insetFine;
  const double trackX = nameX + HC::nameWidth + DesignTokens::insetFine;
  const double percentX = trackX + HC::barWidth + DesignTokens::insetFine;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const AgyUsageCardRow& r = rows_[i];
    if (r.group && (section == 0 || !sameGroup(r.group, lastGroup))) {
      if (section > 0) y -= HC::sectionTopGap;
      if (section < sectionLabels_.size())
        sectionLabels_[section]->setFrame({HC::padding, y - HC::sectionHeight, w - 2 * HC::padding, HC::sectionHeight});
      y -= HC::sectionHeight + HC::sectionGap;
      ++section;
      lastGroup = r.group;
    } else if (i > 0 && sameGroup(r.group, rows_[i - 1].group)) {
      y -= HC::rowGap;
    }
    y -= HC::rowHeight;
    const double mid = y + HC::rowHeight / 2;
    currentDots_[i]->setFrame({HC::padding, mid - HC::currentDotSize / 2, HC::currentDotSize, HC::currentDotSize});
    iconViews_[i]->setFrame({iconX, mid - HC::rowIconWidth / 2, HC::rowIconWidth, HC::rowIconWidth});
    nameLabels_[i]->setFrame({nameX, y, HC::nameWidth, HC::rowHeight});
    trackLayers_[i]->setFrame({trackX, mid - HC::barHeight / 2, HC::barWidth, HC::barHeight});
    fillLayers_[i]->setFrame({0, 0, r.fraction * HC::barWidth, HC::barHeight});
    percentLabels_[i]->setFrame({percentX, y, HC::percentWidth, HC::rowHeight});
    resetLabels_[i]->setFrame({w - HC::padding - HC::resetWidth, y, HC::resetWidth, HC::rowHeight});
  }
  if (!footerLabel_->stringValue().empty())
    footerLabel_->setFrame({HC::padding, HC::padding, w - 2 * HC::padding, HC::footerHeight});
}

}  // namespace velmora::bar
