#include "views/module_item_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cards/chip_hover_card.hpp"
#include "cards/presentation_layout.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/window.hpp"

namespace velmora::bar {

namespace {
constexpr const char* kRoleButton = "AXButton";
constexpr const char* kRoleStaticText = "AXStaticText";
constexpr double kShadowOpacity = 0.45;
constexpr double kShadowRadius = 1;

void warn(const std::string& line) {
  std::string out = line + "\n";
  std::fputs(out.c_str(), stderr);
}
}  // namespace

ModuleItemView::ModuleItemView(std::optional<std::string> symbol, ui::Color symbolTint, std::string text,
                               ui::Color textColor)
    : iconView_(ui::make<ui::ImageView>()),
      label_(ui::TextField::label("")),
      captionLabel_(ui::TextField::label("")),
      gaugeView_(ui::make<GaugeBarView>()),
      labelColor_(std::move(textColor)),
      iconSide_(DesignTokens::iconFont().pointSize),
      iconSlotWidth_(DesignTokens::iconFont().pointSize),
      gap_(DesignTokens::insetFine) {
  setWantsLayer(true);
  iconView_->setWantsLayer(true);
  label_->setWantsLayer(true);
  label_->setFont(DesignTokens::textFont());
  refreshTokens();
  iconView_->setSymbolConfiguration(ui::SymbolConfiguration{iconSide_, ui::weight::medium});
  addSubview(iconView_);
  addSubview(gaugeView_);
  gaugeView_->setHidden(true);
  addSubview(label_);
  captionLabel_->setFont(DesignTokens::Usage::captionFont());
  captionLabel_->setHidden(true);
  captionLabel_->setLineBreakMode(ui::LineBreakMode::clipping);
  addSubview(captionLabel_);
  iconView_->setHidden(true);
  if (symbol) setSymbol(*symbol, symbolTint);
  setText(std::move(text));
}

std::shared_ptr<ModuleItemView> ModuleItemView::makeBlank() const {
  return ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "", DesignTokens::text());
}

void ModuleItemView::relayout() { invalidatePresentationLayout(*this); }

void ModuleItemView::mirror() {
  forEachLive(replicas_, [&](ModuleItemView& r) { copyPresentation(r); });
}

// ---- content ----

void ModuleItemView::setSymbol(const std::string& name, std::optional<ui::Color> tint) {
  std::optional<ui::SymbolConfiguration> config = iconView_->symbolConfiguration();
  // An unknown name is the item's own warning below, not the toolkit's.
  std::shared_ptr<ui::Image> image = ui::Image::symbolExists(name) ? ui::Image::symbol(name, config) : nullptr;
  if (!image) {
    for (const char* fallback : kFallbackSymbols) {
      image = ui::Image::symbol(fallback, config);
      if (image) {
        warn(fmt::format("WARN SYMBOL_FALLBACK {} → {}", name, fallback));
        break;
      }
    }
    if (!image) warn(fmt::format("WARN SYMBOL_MISSING {}", name));
  }
  iconView_->setImage(image);
  symbolColor_ = std::move(tint);
  refreshTokens();
  iconView_->setHidden(!image);
  changed();
}

void ModuleItemView::setImage(std::shared_ptr<ui::Image> image, std::optional<ui::Color> tint) {
  bool has = bool(image);
  iconView_->setImage(std::move(image));
  symbolColor_ = std::move(tint);
  refreshTokens();
  iconView_->setHidden(!has);
  changed();
}

void ModuleItemView::setGauge(double fraction, ui::Color tint) {
  gaugeVisible_ = true;
  gaugeView_->setHidden(false);
  iconView_->setHidden(true);
  gaugeView_->setGauge(fraction, std::move(tint));
  changed();
}

void ModuleItemView::clearGauge() {
  if (!gaugeVisible_) return;
  gaugeVisible_ = false;
  gaugeView_->setHidden(true);
  changed();
}

void ModuleItemView::updatePresentedText() {
  bool compact = prefersCompactText_ && compactText_;
  label_->setStringValue(compact ? *compactText_ : fullText_);
}

void ModuleItemView::setText(std::string text) {
  fullText_ = std::move(text);
  updatePresentedText();
  label_->setHidden(fullText_.empty());
  if (fullText_.empty() && titleViewport_) titleViewport_->setHidden(true);
  changed();
}

void ModuleItemView::setCompactText(std::optional<std::string> text) {
  compactText_ = std::move(text);
  updatePresentedText();
  changed();
}

void ModuleItemView::setPrefersCompactText(bool on) {
  if (on == prefersCompactText_) return;
  prefersCompactText_ = on;
  updatePresentedText();
  relayout();
}

void ModuleItemView::setTextCapWidth(std::optional<double> cap) {
  if (cap == textCapWidth_) return;
  textCapWidth_ = cap;
  label_->setLineBreakMode(cap ? ui::LineBreakMode::truncatingTail : ui::LineBreakMode::wordWrapping);
  changed();
}

void ModuleItemView::setScrollingTextEnabled(bool on) {
  if (on == scrollingTextEnabled_) return;
  scrollingTextEnabled_ = on;
  changed();
}

void ModuleItemView::setLabelFont(std::optional<ui::Font> font) {
  labelFont_ = std::move(font);
  label_->setFont(labelFont_ ? *labelFont_ : DesignTokens::textFont());
  changed();
}

void ModuleItemView::setTextColor(ui::Color color) {
  labelColor_ = std::move(color);
  refreshTokens();
  mirror();
}

void ModuleItemView::setCaption(std::optional<std::string> text) {
  captionLabel_->setStringValue(text.value_or(""));
  captionLabel_->setHidden(!text || text->empty());
  refreshTokens();
  changed();
}

std::optional<std::string> ModuleItemView::captionText() const {
  if (captionLabel_->isHidden()) return std::nullopt;
  return captionLabel_->stringValue();
}

void ModuleItemView::setIconSlotWidth(double width) {
  if (width == iconSlotWidth_) return;
  iconSlotWidth_ = width;
  changed();
}

void ModuleItemView::setInlinePlayback(bool playing, bool enabled, std::function<void()> onToggle,
                                       std::function<void()> onNext) {
  if (!inlinePlayback_) {
    inlinePlayback_ = ui::make<InlineMediaControlsView>();
    addSubview(inlinePlayback_);
    updateTrackingAreas();
  }
  inlinePlayback_->setOnToggle(std::move(onToggle));
  inlinePlayback_->setOnNext(std::move(onNext));
  inlinePlayback_->configure(playing, enabled);
  inlinePlayback_->setHovered(mediaHovered_);
  iconView_->setHidden(true);
  changed();
}

void ModuleItemView::clearInlinePlayback() {
  if (!inlinePlayback_) return;
  inlinePlayback_->removeFromSuperview();
  inlinePlayback_.reset();
  mediaHovered_ = false;
  updateTrackingAreas();
  changed();
}

void ModuleItemView::setToolTip(std::string tip) {
  ui::View::setToolTip(std::move(tip));
  mirror();
}

void ModuleItemView::setAccessibilityLabel(std::string label) {
  ui::View::setAccessibilityLabel(std::move(label));
  mirror();
}

ui::Color ModuleItemView::resolvedTextColor() const { return label_->textColor().value_or(DesignTokens::text()); }

void ModuleItemView::refreshTokens() {
  ui::Appearance appearance = effectiveAppearance();
  label_->setTextColor(labelColor_);
  captionLabel_->setTextColor(DesignTokens::textMuted());
  if (titleViewport_) titleViewport_->setTextColor(resolvedTextColor());
  if (inlinePlayback_) inlinePlayback_->refreshTokens();
  iconView_->setContentTintColor(symbolColor_ ? std::optional(DesignTokens::resolvedColor(*symbolColor_, appearance))
                                              : std::nullopt);
  bool dark = appearance.bestMatch({ui::Appearance::aqua, ui::Appearance::darkAqua}) == ui::Appearance::darkAqua;
  for (const ui::View* v : {static_cast<ui::View*>(label_.get()), static_cast<ui::View*>(captionLabel_.get()),
                            static_cast<ui::View*>(iconView_.get())}) {
    const ui::LayerRef& l = v->layer();
    l->setShadowColor(dark ? ui::Color::black() : ui::Color::whiteColor());
    l->setShadowOpacity(kShadowOpacity);
    l->setShadowRadius(kShadowRadius);
    l->setShadowOffset({0, 0});
  }
  label_->setNeedsDisplay();
  iconView_->setNeedsDisplay();
}

// ---- interaction ----

void ModuleItemView::updateAccessibility() {
  bool interactive = onActivate_ || onHover_;
  setAccessibilityElement(interactive);
  setAccessibilityRole(interactive ? kRoleButton : kRoleStaticText);
}

void ModuleItemView::setOnActivate(ActivateHandler handler) {
  onActivate_ = std::move(handler);
  updateAccessibility();
  invalidateCursorRects();
  mirror();
}

void ModuleItemView::setOnHover(HoverHandler handler) {
  onHover_ = std::move(handler);
  bool wanted = bool(onHover_);
  if (wanted == hoverTrackingWanted_) return;
  hoverTrackingWanted_ = wanted;
  updateTrackingAreas();
  updateAccessibility();
  mirror();
}

void ModuleItemView::keyDown(const ui::Event& e) {
  if (onActivate_ && (e.keyCode == kReturnKey || e.keyCode == kSpaceKey)) {
    onActivate_(*this);
    return;
  }
  ui::View::keyDown(e);
}

void ModuleItemView::tellButtonsHovered(bool inside) {
  mediaHovered_ = inside;
  inlinePlayback_->setHovered(inside);
  setNeedsLayout();
}

void ModuleItemView::mouseDown(const ui::Event& e) {
  lastPress_ = e.timestamp;
  ui::View::mouseDown(e);
}

void ModuleItemView::mouseUp(const ui::Event& e) {
  bool inside = bounds().contains(convertPointFrom(e.locationInWindow, nullptr));
  if (inlinePlayback_ && inside != mediaHovered_) tellButtonsHovered(inside);
  if (inside && onActivate_) onActivate_(*this);
}

bool ModuleItemView::accessibilityPerformPress() {
  if (!onActivate_) return false;
  onActivate_(*this);
  return true;
}

void ModuleItemView::resetCursorRects() {
  if (onActivate_) addCursorRect(bounds(), ui::Cursor::pointingHand());
}

ui::View* ModuleItemView::hitTest(ui::Point point) {
  ui::Point local{point.x - frame().x, point.y - frame().y};
  if (inlinePlayback_) {
    if (ui::View* button = inlinePlayback_->hitTest(local)) return button;
  }
  if (onActivate_) return bounds().contains(local) ? this : nullptr;
  return ui::View::hitTest(point);
}

void ModuleItemView::updateTrackingAreas() {
  removeAllTrackingAreas();
  using namespace ui::tracking;
  if (inlinePlayback_)
    addTrackingArea(visibleRect(), mouseEnteredAndExited | ui::tracking::mouseMoved | activeAlways | inVisibleRect |
                                       enabledDuringMouseDrag);
  else if (onHover_)
    addTrackingArea(visibleRect(), mouseEnteredAndExited | activeAlways | inVisibleRect);
}

std::string ModuleItemView::address() const { return fmt::format("{}", static_cast<const void*>(this)); }

void ModuleItemView::mouseEntered(const ui::Event&) {
  HoverDebugLog::write("chip-enter self=" + address());
  if (inlinePlayback_) {
    if (!mediaHovered_) tellButtonsHovered(true);
    return;
  }
  if (onHover_) onHover_(true, *this);
}

void ModuleItemView::mouseMoved(const ui::Event&) {
  if (inlinePlayback_ && !mediaHovered_) tellButtonsHovered(true);
}

void ModuleItemView::mouseExited(const ui::Event& e) {
  HoverDebugLog::write("chip-exit self=" + address());
  if (inlinePlayback_) {
    if (mediaHovered_) tellButtonsHovered(false);
    return;
  }
  if (onHover_) onHover_(retainsCursor(*this, e), *this);
}

void ModuleItemView::viewDidChangeEffectiveAppearance() {
  ui::View::viewDidChangeEffectiveAppearance();
  refreshTokens();
}

// ---- measuring ----

bool ModuleItemView::hasLeadingVisual() const { return inlinePlayback_ || !iconView_->isHidden() || gaugeVisible_; }

double ModuleItemView::leadingWidth() const { return gaugeVisible_ ? DesignTokens::Gauge::barWidth : iconSlotWidth_; }

double ModuleItemView::captionWidth() const {
  if (captionLabel_->isHidden()) return 0;
  return std::max(DesignTokens::Usage::columnWidth, std::ceil(captionLabel_->cellSize().width));
}

double ModuleItemView::titleSpaceWidth() const {
  double w = std::max(std::ceil(label_->cellSize().width), captionWidth());
  if (textCapWidth_) w = std::min(w, *textCapWidth_);
  if (inlinePlayback_) w = std::max(w, DesignTokens::Media::inlineTitleMinWidth);
  return w;
}

double ModuleItemView::fittingWidth() const {
  bool emptyTitle = label_->stringValue().empty();
  if (!hasLeadingVisual()) return emptyTitle ? 0 : titleSpaceWidth();
  return emptyTitle ? leadingWidth() : leadingWidth() + gap_ + titleSpaceWidth();
}

double ModuleItemView::measuredWidth(bool compact, std::optional<double> cap) const {
  const std::string& text = compact && compactText_ ? *compactText_ : fullText_;
  double textWidth = ui::textMeasurer()->measure(text, label_->font()).width;
  double leading = 0;
  if (hasLeadingVisual()) leading = leadingWidth() + (text.empty() ? 0 : gap_);
  double title = std::max(std::ceil(textWidth), captionWidth());
  if (cap && *cap < title) title = *cap;
  if (scrollingTextEnabled_ && !text.empty()) title = std::max(title, kScrollingTitleFloor);
  return leading + title;
}

// ---- layout ----

void ModuleItemView::layout() {
  ui::View::layout();
  ui::Window* w = window();
  if (inlinePlayback_ && w && w->isVisible()) {
    ui::Point mouse = w->convertPointFromScreen(ui::Application::shared().mouseLocation());
    bool inside = bounds().contains(convertPointFrom(mouse, nullptr));
    mediaHovered_ = inside;
    inlinePlayback_->setHovered(inside);
  }
  ui::Rect b = bounds();
  double midY = b.midY();
  double titleX = 0;
  if (inlinePlayback_) {
    inlinePlayback_->setFrame(b);
    inlinePlayback_->setNeedsLayout();
    titleX = iconSide_ + gap_;
  } else if (gaugeVisible_) {
    gaugeView_->setFrame({0, midY - DesignTokens::Gauge::barHeight / 2, DesignTokens::Gauge::barWidth,
                          DesignTokens::Gauge::barHeight});
    titleX = DesignTokens::Gauge::barWidth + gap_;
  } else if (!iconView_->isHidden()) {
    iconView_->setFrame({0, midY - iconSide_ / 2, iconSlotWidth_, iconSide_});
    titleX = iconSlotWidth_ + gap_;
  }
  label_->sizeToFit();
  double contentWidth = label_->frame().width, h = label_->frame().height;
  double reserve = mediaHovered_ ? iconSide_ + gap_ : 0;
  double titleWidth = std::max(0.0, titleSpaceWidth() - reserve);
  label_->setFrame({titleX, midY - h / 2, titleWidth, h});
  if (!captionLabel_->isHidden()) {
    double base = midY - (DesignTokens::Usage::percentHeight + DesignTokens::Usage::captionHeight) / 2;
    label_->setFrame({titleX, base + DesignTokens::Usage::captionHeight, titleWidth, DesignTokens::Usage::percentHeight});
    captionLabel_->setFrame({titleX, base, titleWidth, DesignTokens::Usage::captionHeight});
  }
  bool emptyTitle = label_->stringValue().empty();
  auto plan = TitleMarqueePlan::make(contentWidth, titleWidth, DesignTokens::Media::titleLoopGap,
                                     DesignTokens::Media::titleScrollSpeed);
  if (scrollingTextEnabled_ && DesignTokens::Animation::motionEnabled() && plan && !emptyTitle) {
    if (!titleViewport_) {
      titleViewport_ = ui::make<TitleMarqueeView>();
      addSubview(titleViewport_);
    }
    label_->setHidden(true);
    titleViewport_->setFrame(label_->frame());
    titleViewport_->setHidden(false);
    titleViewport_->configure(label_->stringValue(), label_->font(), resolvedTextColor(), true);
  } else {
    label_->setHidden(emptyTitle);
    if (titleViewport_) titleViewport_->setHidden(true);
  }
}

// ---- replicas ----

void ModuleItemView::copyPresentation(ModuleItemView& r) const {
  r.labelColor_ = labelColor_;
  r.symbolColor_ = symbolColor_;
  r.iconView_->setImage(iconView_->image());
  r.iconView_->setSymbolConfiguration(iconView_->symbolConfiguration());
  r.iconView_->setHidden(iconView_->isHidden());
  r.iconSlotWidth_ = iconSlotWidth_;
  r.gaugeVisible_ = gaugeVisible_;
  r.gaugeView_->setGauge(gaugeView_->fraction(), gaugeView_->tint());
  r.gaugeView_->setHidden(gaugeView_->isHidden());
  r.fullText_ = fullText_;
  r.compactText_ = compactText_;
  r.updatePresentedText();
  r.label_->setHidden(label_->isHidden());
  r.labelFont_ = labelFont_;
  r.label_->setFont(label_->font());
  r.captionLabel_->setStringValue(captionLabel_->isHidden() ? "" : captionLabel_->stringValue());
  r.captionLabel_->setHidden(captionLabel_->isHidden() || captionLabel_->stringValue().empty());
  if (r.textCapWidth_ != textCapWidth_) {
    r.textCapWidth_ = textCapWidth_;
    r.label_->setLineBreakMode(textCapWidth_ ? ui::LineBreakMode::truncatingTail : ui::LineBreakMode::wordWrapping);
  }
  r.scrollingTextEnabled_ = scrollingTextEnabled_;
  if (inlinePlayback_) {
    if (!r.inlinePlayback_) {
      r.inlinePlayback_ = ui::make<InlineMediaControlsView>();
      r.addSubview(r.inlinePlayback_);
    }
    r.inlinePlayback_->setOnToggle(inlinePlayback_->onToggle());
    r.inlinePlayback_->setOnNext(inlinePlayback_->onNext());
    r.inlinePlayback_->configure(inlinePlayback_->playing(), inlinePlayback_->enabled());
    r.inlinePlayback_->setHovered(r.mediaHovered_);
    r.iconView_->setHidden(true);
  } else if (r.inlinePlayback_) {
    r.inlinePlayback_->removeFromSuperview();
    r.inlinePlayback_.reset();
    r.mediaHovered_ = false;
  }
  r.ui::View::setToolTip(toolTip());
  r.setHidden(isHidden());

  std::weak_ptr<ui::View> master = const_cast<ModuleItemView*>(this)->weak_from_this();
  if (onActivate_) {
    r.onActivate_ = [master](ui::View& v) {
      auto m = std::static_pointer_cast<ModuleItemView>(master.lock());
      if (m && m->onActivate_) m->onActivate_(v);
    };
  } else {
    r.onActivate_ = nullptr;
  }
  if (onHover_) {
    r.onHover_ = [master](bool inside, ui::View& v) {
      auto m = std::static_pointer_cast<ModuleItemView>(master.lock());
      if (m && m->onHover_) m->onHover_(inside, v);
    };
  } else {
    r.onHover_ = nullptr;
  }
  r.hoverTrackingWanted_ = bool(r.onHover_);
  r.updateTrackingAreas();
  r.invalidateCursorRects();
  r.setAccessibilityElement(isAccessibilityElement());
  r.setAccessibilityRole(accessibilityRole());
  r.ui::View::setAccessibilityLabel(accessibilityLabel());
  r.refreshTokens();
  r.relayout();
}

std::shared_ptr<ModuleItemView> ModuleItemView::makeReplica() {
  std::shared_ptr<ModuleItemView> replica = makeBlank();
  copyPresentation(*replica);
  dropDead(replicas_);
  replicas_.emplace_back(replica);
  return replica;
}

}  // namespace velmora::bar
