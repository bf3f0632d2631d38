#pragma once
// A drop target for files over the bar: a view registered for file-URL
// drags with a hint label that says where to let go. The content view shows
// two of them (over the notch and over the right island); what happens on a
// drop is whoever sets the callbacks'.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.hpp"
#include "platform/ui/view.hpp"

namespace velmora::bar {

inline constexpr const char* kFileStackDragEnteredNotification = "dev.brackmoor.velmora-bar.filestack.drag-entered";
inline constexpr const char* kFileStackDragExitedNotification = "dev.brackmoor.velmora-bar.filestack.drag-exited";
inline constexpr const char* kFileStackDropHint = "놓기";
inline constexpr const char* kFileStackChangedNotification = "dev.brackmoor.velmora-bar.filestack.changed";

class FileStackDropZone : public ui::View {
 public:
  FileStackDropZone();

  static bool accepts(const std::vector<std::string>& pasteboardTypes);
  void showHint(bool on);
  bool hintShown() const { return hint_->alphaValue() > 0; }

  std::function<void()> onDragEntered, onDragExited;
  std::function<void(const std::vector<std::string>& paths)> onDrop;

  ui::DragOperation draggingEntered(const ui::DraggingInfo& info) override;
  ui::DragOperation draggingUpdated(const ui::DraggingInfo& info) override;
  void draggingExited(const ui::DraggingInfo*) override;
  bool performDragOperation(const ui::DraggingInfo& info) override;
  void layout() override;
  // Drags find the zone; clicks pass through it to the island it covers.
  ui::View* hitTest(ui::Point) override { return nullptr; }

 private:
  std::shared_ptr<ui::TextField> hint_;
  bool surfaceShown_ = false;
};

}  // namespace velmora::bar
