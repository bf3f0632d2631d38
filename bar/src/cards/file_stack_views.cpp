#include "cards/file_stack_views.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "design/design_tokens.hpp"
#include "platform/ui/drag.hpp"
#include "platform/ui/file_viewer.hpp"
#include "platform/ui/workspace.hpp"

namespace velmora::bar {

namespace file_stack_views {
constexpr double kRowWidth = 240, kRowHeight = 20, kIconSide = 14, kMarkWidth = 14, kDimmedIconAlpha = 0.45;
}

FileStackRowView::FileStackRowView(FileStackEntry entry)
    : ui::View(ui::Rect{0, 0, file_stack_views::kRowWidth, file_stack_views::kRowHeight}),
      entry_(std::move(entry)),
      iconView_(ui::make<ui::ImageView>()),
      nameLabel_(ui::TextField::label(std::filesystem::path(entry_.path).filename().string())),
      removeLabel_(ui::TextField::label(kFileStackRemoveMark)) {
  setWantsLayer(true);
  layer()->setCornerRadius(6);
  iconView_->setImage(ui::Workspace::shared().iconForFile(entry_.path));
  iconView_->setFrameSize({file_stack_views::kIconSide, file_stack_views::kIconSide});
  nameLabel_->setFont(DesignTokens::textFont());
  nameLabel_->setLineBreakMode(ui::LineBreakMode::truncatingMiddle);
  nameLabel_->setMaximumNumberOfLines(1);
  removeLabel_->setFont(DesignTokens::iconFont());
  removeLabel_->setTextColor(DesignTokens::textMuted());
  removeLabel_->setToolTip(kFileStackRemoveTip);
  // Presence is read once: a row is rebuilt on every refresh.
  const bool present = exists();
  nameLabel_->setTextColor(present ? DesignTokens::text() : DesignTokens::textMuted());
  iconView_->setAlphaValue(present ? 1.0 : file_stack_views::kDimmedIconAlpha);
  addSubview(iconView_);
  addSubview(nameLabel_);
  addSubview(removeLabel_);
}

ui::DragOperation FileStackRowView::sourceOperationMask(bool insideBar) {
  return insideBar ? ui::DragOperation(uint64_t(ui::DragOperation::copy) | uint64_t(ui::DragOperation::move))
                   : ui::DragOperation::copy;
}

ui::View* FileStackRowView::hitTest(ui::Point point) {
  return !isHidden() && frame().contains(point) ? this : nullptr;
}

void FileStackRowView::mouseDown(const ui::Event& e) {
  dragStart_ = e.locationInWindow;
  didDrag_ = false;
}

void FileStackRowView::mouseDragged(const ui::Event& e) {
  if (didDrag_ || !dragStart_) return;
  double moved = std::fabs(e.locationInWindow.x - dragStart_->x) + std::fabs(e.locationInWindow.y - dragStart_->y);
  if (moved <= kDragThreshold) return;
  didDrag_ = true;
  ui::beginDraggingSession(*this, {ui::FileURL{entry_.path}}, *dragStart_);
}

void FileStackRowView::mouseUp(const ui::Event& e) {
  if (!didDrag_) {
    ui::Point p = convertPointFrom(e.locationInWindow, nullptr);
    if (removeLabel_->frame().contains(p) && onRemove)
      onRemove(entry_.path);
    else
      ui::activateFileViewerSelecting({entry_.path});
  }
  dragStart_.reset();
  didDrag_ = false;
}

void FileStackRowView::layout() {
  using namespace file_stack_views;
  const ui::Rect b = bounds();
  const double mid = b.height / 2;
  iconView_->setFrame({0, mid - kIconSide / 2, kIconSide, kIconSide});
  const double markHeight = removeLabel_->cellSize().height;
  removeLabel_->setFrame({b.width - kMarkWidth, mid - markHeight / 2, kMarkWidth, markHeight});
  const double nameX = DesignTokens::insetFine + kIconSide;
  const double nameWidth = std::max(0.0, b.width - nameX - kMarkWidth - DesignTokens::insetFine);
  const double nameHeight = nameLabel_->cellSize().height;
  nameLabel_->setFrame({nameX, mid - nameHeight / 2, nameWidth, nameHeight});
}

void FileStackSectionView::refresh(const std::vector<FileStackEntry>& entries) {
  for (const auto& row : rows_) row->removeFromSuperview();
  rows_.clear();
  for (const auto& entry : entries) {
    auto row = ui::make<FileStackRowView>(entry);
    std::weak_ptr<ui::View> weak = weak_from_this();
    row->onRemove = [weak, this](const std::string& path) {
      if (weak.lock() && onRemove) onRemove(path);
    };
    addSubview(row);
    rows_.push_back(row);
  }
  setNeedsLayout();
}

double FileStackSectionView::fittingHeight() const {
  const size_t n = rows_.size();
  if (n == 0) return 0;
  const double h = rows_.front()->frame().height;
  return double(n) * h + DesignTokens::cardRowGap * double(n - 1);
}

void FileStackSectionView::layout() {
  // Rows go down from the top edge (the toolkit's views are not flipped).
  const ui::Rect b = bounds();
  double top = b.height;
  for (const auto& row : rows_) {
    const double h = row->frame().height;
    row->setFrame({0, top - h, b.width, h});
    top -= h + DesignTokens::cardRowGap;
  }
}

}  // namespace velmora::bar
