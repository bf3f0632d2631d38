#pragma once
// "Reveal in file viewer": selecting files in a file viewer window. Here a
// recorded request (nothing is opened); tests and the views query read the
// record. Main thread only.
#include <string>
#include <vector>

namespace velmora::ui {

void activateFileViewerSelecting(const std::vector<std::string>& paths);
const std::vector<std::vector<std::string>>& recordedFileViewerSelections();
void clearRecordedFileViewerSelections();

}  // namespace velmora::ui
