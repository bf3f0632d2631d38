#include "line_reader.hpp"

#include <unistd.h>

#include <cerrno>

namespace velmora::scenehost {

bool LineReader::fill() {
  if (ended_) return false;
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

std::optional<LineReader::Line> LineReader::next() {
  Line line;
  bool any = false;
  for (;;) {
    const size_t nl = buffer_.find('\n', pos_);
    const size_t end = nl == std::string::npos ? buffer_.size() : nl;
    if (end > pos_) any = true;
    const size_t room = limit_ - line.text.size();
    const size_t take = std::min(end - pos_, room);
    line.text.append(buffer_, pos_, take);
    if (end - pos_ > take) line.overLimit = true;
    if (nl != std::string::npos) {
      pos_ = nl + 1;
      return line;
    }
    pos_ = buffer_.size();
    if (!fill()) {
      if (any) return line;
      return std::nullopt;
    }
  }
}

}  // namespace velmora::scenehost
