#pragma once
// The file stack's rows: one per stacked file, with its icon, its name and a
// remove mark. A press that moves more than 4 points drags the file out; a
// release without a drag reveals it in the file viewer, or, on the "✕",
// asks the owner to remove it. The section lists the rows from the top.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/file_stack_model.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/view.hpp"

namespace velmora::bar {

inline constexpr const char* kFileStackRemoveMark = "✕";
inline constexpr const char* kFileStackRemoveTip = "스택에서 제거";

class FileStackRowView : public ui::View {
 public:
  static constexpr double kDragThreshold = 4;
  explicit FileStackRowView(FileStackEntry entry);

  const FileStackEntry& entry() const { return entry_; }
  // Whether the file is there now.
  bool exists() const { return fileExistsAtPath(entry_.path); }
  std::function<void(const std::string& path)> onRemove;

  const std::shared_ptr<ui::ImageView>& iconView() const { return iconView_; }
  const std::shared_ptr<ui::TextField>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<ui::TextField>& removeLabel() const { return removeLabel_; }

  // What a drop may do with the dragged file: inside the bar copy or move,
  // elsewhere only copy.
  static ui::DragOperation sourceOperationMask(bool insideBar);

  ui::View* hitTest(ui::Point point) override;
  void mouseDown(const ui::Event& e) override;
  void mouseDragged(const ui::Event& e) override;
  void mouseUp(const ui::Event& e) override;
  void layout() override;

 private:
  FileStackEntry entry_;
  std::shared_ptr<ui::ImageView> iconView_;
  std::shared_ptr<ui::TextField> nameLabel_, removeLabel_;
  std::optional<ui::Point> dragStart_;
  bool didDrag_ = false;
};

class FileStackSectionView : public ui::View {
 public:
  FileStackSectionView() = default;
  explicit FileStackSectionView(ui::Rect frame) : ui::View(frame) {}

  std::function<void(const std::string& path)> onRemove;
  const std::vector<std::shared_ptr<FileStackRowView>>& rows() const { return rows_; }

  void refresh(const std::vector<FileStackEntry>& entries);
  double fittingHeight() const;
  void layout() override;

 private:
  std::vector<std::shared_ptr<FileStackRowView>> rows_;
};

}  // namespace velmora::bar
