#pragma once
// What the engine needs of the desktop: the screen list with its display
// numbers and UUIDs, and windows to show. The program's implementation sits on
// the simulated desktop; tests use their own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::engine {

// A rectangle in screen points, origin at the bottom left of the main screen.
struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Frame&) const = default;
  Frame united(const Frame& o) const;
};

struct Screen {
  std::optional<uint32_t> number;  // absent: the screen reports no display number
  Frame frame;
};

// Everything a desktop needs to show one window.
struct WindowDescription {
  Frame frame;
  int level = 0;
  bool opaque = true;
  bool blackBackground = false;
  bool ignoresMouseEvents = false;
  uint64_t collectionBehavior = 0;
  std::string content;  // what the window holds ("video", "web"), for observers
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // In the system's order: the first is the screen with the menu bar.
  virtual std::vector<Screen> screens() = 0;
  virtual std::optional<std::string> displayUuid(uint32_t number) = 0;
  // Puts a window on screen, in front of the other windows of its level
  // (whether or not the application is active); 0 when it cannot.
  virtual uint64_t showWindow(const WindowDescription& window) = 0;
  virtual void updateWindow(uint64_t id, const WindowDescription& window) = 0;
  virtual void removeWindow(uint64_t id) = 0;
};

}  // namespace velmora::engine
