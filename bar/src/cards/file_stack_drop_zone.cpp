#include "cards/file_stack_drop_zone.hpp"

#include <algorithm>

#include "design/design_tokens.hpp"
#include "platform/ui/drag.hpp"

namespace velmora::bar {

FileStackDropZone::FileStackDropZone() : hint_(ui::TextField::label(kFileStackDropHint)) {
  setWantsLayer(true);
  registerForDraggedTypes({ui::kFileURLType});
  hint_->setHidden(true);
  hint_->setAlignment(ui::TextAlignment::center);
  hint_->setTextColor(DesignTokens::text());
  addSubview(hint_);
}

bool FileStackDropZone::accepts(const std::vector<std::string>& pasteboardTypes) {
  return std::find(pasteboardTypes.begin(), pasteboardTypes.end(), ui::kFileURLType) != pasteboardTypes.end();
}

void FileStackDropZone::showHint(bool on) { hint_->setHidden(!on); }

ui::DragOperation FileStackDropZone::draggingEntered(const ui::DraggingInfo& info) {
  if (!info.pasteboard || !accepts(info.pasteboard->types())) return ui::DragOperation::none;
  if (hint_->isHidden()) {
    showHint(true);
    if (onDragEntered) onDragEntered();
  }
  return ui::DragOperation::copy;
}

void FileStackDropZone::draggingExited(const ui::DraggingInfo*) {
  showHint(false);
  if (onDragExited) onDragExited();
}

bool FileStackDropZone::performDragOperation(const ui::DraggingInfo& info) {
  showHint(false);
  if (!info.pasteboard || !onDrop) return false;
  std::vector<std::string> paths;
  for (const auto& url : info.pasteboard->readFileURLs(true)) paths.push_back(url.path);
  return !paths.empty() && onDrop(paths);
}

void FileStackDropZone::layout() {
  const ui::Size s = hint_->fittingSize();
  const ui::Rect b = bounds();
  hint_->setFrame({0, b.midY() - s.height / 2, b.width, s.height});
}

}  // namespace velmora::bar
