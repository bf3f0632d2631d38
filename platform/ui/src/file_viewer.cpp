#include "platform/ui/file_viewer.hpp"

namespace velmora::ui {

namespace file_viewer {
std::vector<std::vector<std::string>>& selections() {
  static std::vector<std::vector<std::string>> list;
  return list;
}
}  // namespace file_viewer

void activateFileViewerSelecting(const std::vector<std::string>& paths) { file_viewer::selections().push_back(paths); }

const std::vector<std::vector<std::string>>& recordedFileViewerSelections() { return file_viewer::selections(); }

void clearRecordedFileViewerSelections() { file_viewer::selections().clear(); }

}  // namespace velmora::ui
