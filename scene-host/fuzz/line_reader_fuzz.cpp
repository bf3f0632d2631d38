// The scene host's command pipe: any bytes through a pipe, read as lines with
// a small limit. Every line keeps at most the limit; a line within it is the
// bytes up to its newline, so the lines read and newlines rebuild the input.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "line_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kLimit = 16;
  if (size > 60000) return 0;  // within one pipe buffer, so one thread can write it all first
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  if (size > 0 && ::write(fds[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fds[1]);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  velmora::scenehost::LineReader reader(fds[0], kLimit);
  size_t at = 0;
  while (auto line = reader.next()) {
    if (line->text.size() > kLimit) std::abort();
    const size_t nl = input.find('\n', at);
    const std::string_view expected = input.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    if (line->overLimit != (expected.size() > kLimit)) std::abort();
    if (line->text != expected.substr(0, kLimit)) std::abort();
    at = nl == std::string_view::npos ? input.size() : nl + 1;
  }
  if (at != input.size()) std::abort();
  ::close(fds[0]);
  return 0;
}
