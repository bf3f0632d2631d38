#pragma once
// Reading a helper's output to its end without holding more than a limit.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

#include "velmora/os_error.hpp"
#include "velmora/result.hpp"

namespace velmora_ui {

// The bytes on `fd` up to its end, but never more than one byte past
// `limit`: a caller sees an overflow as a size over the limit without
// holding all of it. The descriptor stays open.
inline velmora::Result<std::string> read_bounded(int fd, size_t limit) {
  std::string bytes;
  char buf[16384];
  for (;;) {
    const size_t room = limit + 1 - bytes.size();
    if (room == 0) return bytes;
    const ssize_t n = ::read(fd, buf, std::min(room, sizeof buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return velmora::fail(velmora::last_os_error());
    if (n == 0) return bytes;
    bytes.append(buf, size_t(n));
  }
}

}  // namespace velmora_ui
