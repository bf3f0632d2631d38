#include "cards/file_stack_drop_zone.hpp"

#include <algorithm>

#include "design/design_tokens.hpp"
#include "platform/ui/drag.hpp"

namespace velmora::bar {

FileStackDropZone::FileStackDropZone() : hint_(ui::TextField::label(kFileStackDropHint)) {
  setWantsLayer(true);
  registerForDraggedTypes({ui::kFileURLType});
  hint_->setAlphaValue(0);
  hint_->setAlignment(ui::TextAlignment::center);
  hint_->setFont(DesignTokens::textFont());
  hint_->setTextColor(DesignTokens::accent());
  addSubview(hint_);
}

bool FileStackDropZone::accepts(const std::vector<std::string>& pasteboardTypes) {
  return std::find(pasteboardTypes.begin(), pasteboardTypes.end(), ui::kFileURLType) != pasteboardTypes.end();
}

void FileStackDropZone::showHint(bool on) {
  hint_->setAlphaValue(on ? 1 : 0);
  if (on) {
    layer()->setBackgroundColor(DesignTokens::cgColor(DesignTokens::fill(), effectiveAppearance()));
    surfaceShown_ = true;
  } else if (surfaceShown_) {
    layer()->setBackgroundColor(std::nullopt);
  }
  setNeedsLayout();
}

ui::DragOperation FileStackDropZone::draggingEntered(const ui::DraggingInfo& info) {
  if (!info.pasteboard || !accepts(info.pasteboard->types())) return ui::DragOperation::none;
  showHint(true);
  if (onDragEntered) onDragEntered();
  return ui::DragOperation::copy;
}

void FileStackDropZone::draggingExited(const ui::DraggingInfo*) {
  showHint(false);
  if (onDragExited) onDragExited();
}

ui::DragOperation FileStackDropZone::draggingUpdated(const ui::DraggingInfo& info) {
  return info.pasteboard && accepts(info.pasteboard->types()) ? ui::DragOperation::copy : ui::DragOperation::none;
}

bool FileStackDropZone::performDragOperation(const ui::DraggingInfo& info) {
  std::vector<std::string> paths;
  if (info.pasteboard)
    for (const auto& url : info.pasteboard->readFileURLs(true)) paths.push_back(url.path);
  if (!paths.empty()) {
    if (onDrop) onDrop(paths);
  } else if (onDragExited) {
    onDragExited();
  }
  showHint(false);
  return !paths.empty();
}

void FileStackDropZone::layout() {
  const ui::Size s = hint_->fittingSize();
  const ui::Rect b = bounds();
  hint_->setFrame({0, b.midY() - s.height / 2, b.width, s.height});
}

}  // namespace velmora::bar
