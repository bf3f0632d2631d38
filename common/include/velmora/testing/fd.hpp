#pragma once
// Reads a descriptor (a pipe a test gave to a writer) to its end.
#include <unistd.h>

#include <string>

namespace velmora::testing {

inline std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  return s;
}

}  // namespace velmora::testing
