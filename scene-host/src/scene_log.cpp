#include "scene_log.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

namespace velmora::scenehost {

namespace {

std::mutex& sinkLock() {
  static std::mutex m;
  return m;
}

std::function<void(std::string_view)>& sink() {
  static std::function<void(std::string_view)> s;
  return s;
}

// One write per line where it fits, so lines from two threads never interleave.
void writeStandardError(std::string_view line) {
  std::string out(line);
  out += '\n';
  const char* p = out.data();
  size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void logLine(std::string_view line) {
  std::lock_guard lock(sinkLock());
  if (sink())
    sink()(line);
  else
    writeStandardError(line);
}

ScopedLogCapture::ScopedLogCapture(std::function<void(std::string_view)> s) {
  std::lock_guard lock(sinkLock());
  previous_ = std::exchange(sink(), std::move(s));
}

ScopedLogCapture::~ScopedLogCapture() {
  std::lock_guard lock(sinkLock());
  sink() = std::move(previous_);
}

}  // namespace velmora::scenehost
