#pragma once
// What the host draws a scene through: a runtime started once in the host's
// window, paused and resumed, fed the pointer while interactive, and stopped
// at the end.
#include <expected>
#include <string>

namespace velmora::ui {
class Window;
}

namespace velmora::scenehost {

enum class SceneHostError { contentViewMissing };

std::string description(SceneHostError error);

class SceneRuntime {
 public:
  virtual ~SceneRuntime() = default;
  // Called once, with the host's window on screen.
  virtual std::expected<void, SceneHostError> start(ui::Window& window) = 0;
  virtual void setPaused(bool paused) = 0;
  // The pointer inside the window, each from 0 to 1: x from the left edge, y from the bottom.
  virtual void injectCursor(double x, double y) = 0;
  // Called once, at the end.
  virtual void stop() = 0;
};

}  // namespace velmora::scenehost
