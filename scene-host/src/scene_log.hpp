#pragma once
// The host's one report channel: lines on standard error, each written whole
// with its newline. Tests take the lines instead.
#include <functional>
#include <string>
#include <string_view>

namespace velmora::scenehost {

void logLine(std::string_view line);

// Replaces where lines go (empty: standard error again) for the life of the object.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(std::function<void(std::string_view)> sink);
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

 private:
  std::function<void(std::string_view)> previous_;
};

}  // namespace velmora::scenehost
