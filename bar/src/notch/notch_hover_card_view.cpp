#include "notch/notch_hover_card_view.hpp"

#include <algorithm>

#include "modules/media_module.hpp"
#include "platform/ui/gesture.hpp"
#include "views/without_animation.hpp"

namespace velmora::bar {

namespace notch_hover_card_view {

constexpr double kDividerGap = DesignTokens::cardSectionGap + DesignTokens::cardDividerHeight;

ui::ViewRef layered() {
  auto v = ui::make<ui::View>();
  v->setWantsLayer(true);
  return v;
}

}  // namespace notch_hover_card_view

NotchHoverCardView::NotchHoverCardView()
    : mediaItem_(ui::make<ModuleItemView>("play.fill", DesignTokens::textMuted(), "", DesignTokens::textMuted())),
      progressTrack_(notch_hover_card_view::layered()),
      progressFill_(ui::make<NotchHoverCardProgressFill>()),
      workspaceStrip_(ui::make<WorkspaceStripView>()),
      fileStackSection_(ui::make<FileStackSectionView>()),
      fileStackSummary_(ui::make<ModuleItemView>("doc.on.doc", DesignTokens::textMuted(), "", DesignTokens::textMuted())),
      engineItem_(ui::make<ModuleItemView>("pause.fill", DesignTokens::text(), kEnginePauseText, DesignTokens::text())),
      captureItem_(ui::make<ModuleItemView>("camera", DesignTokens::text(), kCaptureText, DesignTokens::text())),
      pomodoroItem_(ui::make<ModuleItemView>("timer", DesignTokens::accent(), kPomodoroText, DesignTokens::text())),
      utilsRow_(ui::make<ui::View>()),
      sheet_(notch_hover_card_view::layered()) {
  addSubview(sheet_);
  for (const ui::ViewRef& v : std::vector<ui::ViewRef>{mediaItem_, progressTrack_, progressFill_, workspaceStrip_,
                                                        fileStackSection_, fileStackSummary_, utilsRow_})
    sheet_->addSubview(v);
  utilsRow_->addSubview(engineItem_);
  utilsRow_->addSubview(captureItem_);
  utilsRow_->addSubview(pomodoroItem_);
  for (int i = 0; i < 3; ++i) {
    dividers_.push_back(notch_hover_card_view::layered());
    sheet_->addSubview(dividers_.back());
  }
  // Each utility recognises a click (a drag is none) and hands it to the card's owner.
  auto clickTo = [this](std::function<void()> NotchHoverCardView::*action) {
    return ui::ClickGestureRecognizer::make([this, action](ui::GestureRecognizer&) {
      if (this->*action) (this->*action)();
    });
  };
  engineItem_->addGestureRecognizer(clickTo(&NotchHoverCardView::onEngineToggle));
  captureItem_->addGestureRecognizer(clickTo(&NotchHoverCardView::onCapture));
  pomodoroItem_->addGestureRecognizer(clickTo(&NotchHoverCardView::onPomodoroToggle));
  materialView()->setMaterial(DesignTokens::Native::cardMaterial);
  layer()->setCornerRadius(DesignTokens::popupRadius);
  setSurfaceColor(DesignTokens::surfaceIsland());
  refreshTokens();
}

void NotchHoverCardView::attach(std::shared_ptr<MediaControlsControlling> media) {
  if (mediaControls_ || !media) return;
  mediaControls_ = ui::make<MediaControlsView>(std::move(media));
  sheet_->addSubview(mediaControls_);
  computeFold();
  setNeedsLayout();
}

void NotchHoverCardView::refresh(const NowPlayingSnapshot& media, const QuarnWorkspaceList& workspaces,
                                 const std::vector<FileStackEntry>& fileStackEntries,
                                 const std::optional<UtilsSectionSnapshot>& utils) {
  isMediaSectionVisible_ = !media.title.empty();
  mediaItem_->setHidden(!isMediaSectionVisible_);
  if (isMediaSectionVisible_) {
    mediaItem_->setText(media.title);
    mediaItem_->setSymbol("play.fill", DesignTokens::accent());
    mediaItem_->setTextColor(DesignTokens::text());
  }
  const bool usable = media.progress && media.progress->second > 0;
  if (usable) progressFraction_ = std::clamp(media.progress->first / media.progress->second, 0.0, 1.0);
  progressFill_->setHidden(!usable);
  workspaceStrip_->update(workspaces);
  stackCount_ = int(fileStackEntries.size());
  fileStackSection_->refresh(fileStackEntries);
  utilsSnapshot_ = utils;
  if (utils) {
    utilsRow_->setHidden(false);
    engineItem_->setHidden(!utils->engineVisible);
    if (utils->engineVisible && utils->engineEnabled) {
      engineItem_->setText(utils->enginePaused ? kEngineResumeText : kEnginePauseText);
      engineItem_->setSymbol(utils->enginePaused ? "play.fill" : "pause.fill", DesignTokens::text());
      engineItem_->setTextColor(DesignTokens::text());
      engineItem_->setToolTip("");
    } else if (utils->engineVisible) {
      engineItem_->setSymbol("pause.fill", DesignTokens::textMuted());
      engineItem_->setText(kEnginePauseText);
      engineItem_->setTextColor(DesignTokens::textMuted());
      engineItem_->setToolTip(kEngineNoWallpaperTip);
    }
    pomodoroItem_->setText(utils->pomodoroText);
  } else {
    utilsRow_->setHidden(true);
  }
  computeFold();
  setNeedsLayout();
}

void NotchHoverCardView::refreshMediaControls(bool playing) {
  if (!mediaControls_) return;
  mediaControls_->refresh(playing);
  mediaControls_->syncEnabledState();
}

double NotchHoverCardView::mediaFullHeight() const {
  return DesignTokens::cardMediaRowHeight + DesignTokens::cardRowGap + DesignTokens::cardProgressHeight +
         DesignTokens::cardRowGap + (mediaControls_ ? MediaControlsSpec::buttonHit : 0);
}

double NotchHoverCardView::mediaCompactHeight() const {
  return DesignTokens::cardMediaRowHeight + DesignTokens::cardRowGap + (mediaControls_ ? MediaControlsSpec::buttonHit : 0);
}

double NotchHoverCardView::fileStackFullHeight() const {
  return std::max(fileStackSection_->fittingHeight(), DesignTokens::cardFileStackSummaryHeight);
}

void NotchHoverCardView::computeFold() {
  CardHeights heights, folded;
  if (isMediaSectionVisible_) {
    heights[CardSection::media] = mediaFullHeight();
    folded[CardSection::media] = mediaCompactHeight();
  }
  heights[CardSection::chips] = DesignTokens::islandHeight;
  if (stackCount_ > 0) {
    heights[CardSection::fileStack] = fileStackFullHeight();
    folded[CardSection::fileStack] = DesignTokens::cardFileStackSummaryHeight;
  }
  if (utilsSnapshot_) heights[CardSection::utils] = DesignTokens::cardUtilRowHeight;
  foldStates_ = FoldPolicy::sections(heights, folded, DesignTokens::cardHeightMax, DesignTokens::islandInsetX,
                                     notch_hover_card_view::kDividerGap);
}

double NotchHoverCardView::fittingHeight() const {
  std::vector<double> shown;
  auto state = [&](CardSection s) -> std::optional<CardFoldState> {
    auto it = foldStates_.find(s);
    return it == foldStates_.end() ? std::nullopt : std::optional(it->second);
  };
  if (isMediaSectionVisible_)
    shown.push_back(state(CardSection::media) == CardFoldState::folded ? mediaCompactHeight() : mediaFullHeight());
  shown.push_back(DesignTokens::islandHeight);
  if (auto st = state(CardSection::fileStack)) {
    if (*st == CardFoldState::visible) shown.push_back(fileStackFullHeight());
    if (*st == CardFoldState::folded) shown.push_back(DesignTokens::cardFileStackSummaryHeight);
  }
  if (auto st = state(CardSection::utils); st && *st != CardFoldState::hidden)
    shown.push_back(DesignTokens::cardUtilRowHeight);
  double sum = 0;
  for (double h : shown) sum += h;
  return 2 * padding + sum + (shown.empty() ? 0 : notch_hover_card_view::kDividerGap * double(shown.size() - 1));
}

double NotchHoverCardView::fittingWidth() const {
  std::vector<double> candidates{workspaceStrip_->fittingWidth(),
                                 fileStackSummary_->fittingWidth() + 2 * DesignTokens::insetFine};
  if (isMediaSectionVisible_) {
    candidates.push_back(mediaItem_->fittingWidth());
    if (mediaControls_) candidates.push_back(mediaControls_->fittingWidth());
  }
  if (utilsSnapshot_) {
    candidates.push_back(engineItem_->isHidden() ? 0 : engineItem_->fittingWidth());
    candidates.push_back(captureItem_->fittingWidth());
    candidates.push_back(pomodoroItem_->fittingWidth());
  }
  const double widest = *std::max_element(candidates.begin(), candidates.end()) + 2 * padding;
  return std::clamp(widest, DesignTokens::cardWidthMin, DesignTokens::cardWidthMax);
}

void NotchHoverCardView::layout() {
  PodView::layout();
  withoutAnimation([&] {
    const ui::Rect b = bounds();
    sheet_->setFrame(b);
    const double W = b.width - 2 * padding;
    double y = b.height - padding;
    size_t nextDivider = 0;
    auto divider = [&] {
      if (nextDivider >= dividers_.size()) return;
      const ui::ViewRef& d = dividers_[nextDivider++];
      d->setHidden(false);
      d->setFrame({padding, y - DesignTokens::cardSectionGap / 2 - DesignTokens::cardDividerHeight, W,
                   DesignTokens::cardDividerHeight});
      y -= notch_hover_card_view::kDividerGap;
    };
    auto state = [&](CardSection s) {
      auto it = foldStates_.find(s);
      return it == foldStates_.end() ? CardFoldState::hidden : it->second;
    };
    if (isMediaSectionVisible_) {
      mediaItem_->setHidden(false);
      mediaItem_->setFrame({padding, y - DesignTokens::cardMediaRowHeight, mediaItem_->fittingWidth(),
                            DesignTokens::cardMediaRowHeight});
      y -= DesignTokens::cardMediaRowHeight;
      if (state(CardSection::media) == CardFoldState::folded) {
        progressTrack_->setHidden(true);
        progressFill_->setHidden(true);
      } else {
        const double barY = y - DesignTokens::cardRowGap - DesignTokens::cardProgressHeight;
        progressTrack_->setHidden(false);
        progressTrack_->setFrame({padding, barY, W, DesignTokens::cardProgressHeight});
        progressTrack_->layer()->setCornerRadius(1.5);
        progressFill_->setHidden(progressFraction_ <= 0);
        progressFill_->setFrame({padding, barY, W * progressFraction_, DesignTokens::cardProgressHeight});
        y -= DesignTokens::cardRowGap + DesignTokens::cardProgressHeight;
      }
      if (mediaControls_) {
        const double h = MediaControlsSpec::buttonHit;
        mediaControls_->setHidden(false);
        mediaControls_->setFrame({padding, y - DesignTokens::cardRowGap - h, std::min(mediaControls_->fittingWidth(), W), h});
        y -= DesignTokens::cardRowGap + h;
      }
      divider();
    } else {
      mediaItem_->setHidden(true);
      progressTrack_->setHidden(true);
      progressFill_->setHidden(true);
      if (mediaControls_) mediaControls_->setHidden(true);
    }
    workspaceStrip_->setFrame({padding, y - DesignTokens::islandHeight, std::min(workspaceStrip_->fittingWidth(), W),
                               DesignTokens::islandHeight});
    y -= DesignTokens::islandHeight;
    const CardFoldState stack = state(CardSection::fileStack);
    if (stack != CardFoldState::hidden) {
      divider();
      if (stack == CardFoldState::visible) {
        const double h = fileStackSection_->fittingHeight();
        fileStackSummary_->setHidden(true);
        fileStackSection_->setHidden(false);
        fileStackSection_->setFrame({padding, y - h, W, h});
        y -= h;
      } else {
        fileStackSection_->setHidden(true);
        fileStackSummary_->setHidden(false);
        fileStackSummary_->setText(kStackSummaryPrefix + std::to_string(stackCount_));
        fileStackSummary_->setFrame({padding, y - DesignTokens::cardFileStackSummaryHeight,
                                     fileStackSummary_->fittingWidth(), DesignTokens::cardFileStackSummaryHeight});
        y -= DesignTokens::cardFileStackSummaryHeight;
      }
    } else {
      fileStackSection_->setHidden(true);
      fileStackSummary_->setHidden(true);
    }
    if (state(CardSection::utils) != CardFoldState::hidden) {
      divider();
      utilsRow_->setHidden(false);
      utilsRow_->setFrame({padding, y - DesignTokens::cardUtilRowHeight, W, DesignTokens::cardUtilRowHeight});
      double x = 0;
      for (const auto& item : {engineItem_, captureItem_, pomodoroItem_}) {
        if (item->isHidden()) continue;
        const double w = item->fittingWidth();
        item->setFrame({x, 0, w, DesignTokens::cardUtilRowHeight});
        x += w + DesignTokens::segmentGap;
      }
    } else {
      utilsRow_->setHidden(true);
    }
    for (size_t i = nextDivider; i < dividers_.size(); ++i) dividers_[i]->setHidden(true);
  });
}

void NotchHoverCardView::refreshTokens() {
  PodView::refreshTokens();
  if (!progressTrack_) return;
  const ui::Appearance a = effectiveAppearance();
  withoutAnimation([&] {
    progressTrack_->layer()->setBackgroundColor(DesignTokens::cgColor(DesignTokens::edge(), a));
    for (const auto& d : dividers_) d->layer()->setBackgroundColor(DesignTokens::cgColor(DesignTokens::edge(), a));
    progressFill_->fillLayer()->setBackgroundColor(DesignTokens::cgColor(DesignTokens::accent(), a));
  });
}

void NotchHoverCardView::prepareUnfold() {
  const ui::LayerRef& layer = sheet_->layer();
  layer->removeAllAnimations();
  withoutAnimation([&] {
    const ui::Rect b = bounds();
    sheet_->setFrame({0, b.height, b.width, 0});
    layer->setOpacity(0);
  });
}

void NotchHoverCardView::performUnfold() {
  layoutSubtreeIfNeeded();
  // The layout may have been done already with the collapsed frame in place.
  withoutAnimation([&] { sheet_->setFrame(bounds()); });
  const ui::LayerRef& layer = sheet_->layer();
  const double duration = DesignTokens::Animation::cardOpenReducedMotion();
  const ui::Rect b = bounds();
  if (DesignTokens::Animation::motionEnabled()) {
    auto position = std::make_shared<ui::BasicAnimation>("position");
    position->fromValue = ui::Point{b.midX(), b.height};
    position->duration = duration;
    position->timingFunction = DesignTokens::Animation::timingFunction;
    auto grow = std::make_shared<ui::BasicAnimation>("bounds");
    grow->fromValue = ui::Rect{0, 0, b.width, 0};
    grow->duration = duration;
    grow->timingFunction = DesignTokens::Animation::timingFunction;
    layer->addAnimation(position, "position");
    layer->addAnimation(grow, "bounds");
  }
  ui::ScopedTransaction tx(false, duration);
  layer->setOpacity(1);
}

void NotchHoverCardView::performCollapse(std::function<void()> completion) {
  const ui::LayerRef& layer = sheet_->layer();
  if (!layer) {
    if (completion) completion();
    return;
  }
  layer->removeAllAnimations();
  ui::Transaction::begin();
  ui::Transaction::setAnimationDuration(DesignTokens::Animation::cardCloseReducedMotion());
  ui::Transaction::setAnimationTimingFunction(DesignTokens::Animation::timingFunction);
  ui::Transaction::setCompletionBlock(std::move(completion));
  const ui::Rect b = bounds();
  sheet_->setFrame({0, b.height, b.width, 0});
  layer->setOpacity(0);
  ui::Transaction::commit();
}

void NotchHoverCardView::cancelCollapse() {
  sheet_->layer()->removeAllAnimations();
  withoutAnimation([&] {
    sheet_->setFrame(bounds());
    sheet_->layer()->setOpacity(1);
  });
}

}  // namespace velmora::bar
