#pragma once
// Pasteboards and drags. Another program's file drag arrives over the
// control socket's `drag` command (runFileDrag); the views registered for
// the file-URL type get dragging entered, updated, exited and perform.
// Drags this program starts are recorded for tests. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.hpp"
#include "platform/ui/view.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::ui {

inline constexpr const char* kFileURLType = "public.file-url";
inline constexpr const char* kStringType = "public.utf8-plain-text";

struct FileURL {
  std::string path;  // absolute
  // "file://" and the path, percent-encoded where a URL needs it.
  std::string absoluteString() const;
  bool operator==(const FileURL&) const = default;
};

class Pasteboard {
 public:
  static Pasteboard& general();
  static Pasteboard& drag();

  struct Item {
    std::string type;
    std::string value;  // a file URL's absolute string, or the text
  };
  void clearContents() { items_.clear(), ++changeCount_; }
  void writeFileURLs(const std::vector<FileURL>& urls);
  void setString(std::string text, std::string type = kStringType);
  const std::vector<Item>& items() const { return items_; }
  std::vector<std::string> types() const;
  // The file URLs held; with `fileURLsOnly` other URLs (none here) are left out.
  std::vector<FileURL> readFileURLs(bool fileURLsOnly = true) const;
  std::optional<std::string> string(std::string_view type = kStringType) const;
  int changeCount() const { return changeCount_; }

 private:
  std::vector<Item> items_;
  int changeCount_ = 0;
};

struct DraggingInfo {
  Point draggingLocation;  // in the destination's window, y up
  Pasteboard* pasteboard = nullptr;
  DragOperation sourceOperationMask = DragOperation::every;
  uint64_t sequenceNumber = 0;
  uint32_t windowNumber = 0;
};

// A drag this program started with file items.
struct DraggingSession {
  std::vector<FileURL> items;
  std::string sourceView;  // the source view's class name
  uint32_t windowNumber = 0;
  Point origin;  // in the window
};
void beginDraggingSession(View& source, std::vector<FileURL> items, Point origin);
const std::vector<DraggingSession>& recordedDraggingSessions();
void clearRecordedDraggingSessions();

// Carries `paths` (absolute) along `points` (global, top-left origin) as a
// file drag from another program; at the end drops (or leaves). True when a
// destination took the drop.
bool runFileDrag(const std::vector<std::string>& paths, const std::vector<Point>& points, bool drop);

// The control command: {"paths": [...], "points": [[x, y], ...], "drop": true}
// answers {"dropped": bool}. Runs on the main loop.
Result<json::Object> dragCommand(const json::Object& command);

}  // namespace velmora::ui
