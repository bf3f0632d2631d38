#pragma once
// What the host tests' fake programs share: a start record appended as one
// JSON line to "<argv[0]>.log", where a standard stream leads, and a SIGTERM
// handler that notes the signal in the log and runs on.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>

namespace fake_record {

inline std::string g_log;

inline std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

inline std::string stream_target(int fd) {
  char buf[512];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
  return n < 0 ? "" : std::string(buf, size_t(n));
}

inline void append(const std::string& line) {
  int fd = ::open(g_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string l = line + "\n";
  (void)!::write(fd, l.data(), l.size());
  ::close(fd);
}

// The start record: the pid, the arguments, those of the variables `names`
// that are set, and where the three standard streams lead.
inline void append_start(int argc, char** argv, std::initializer_list<const char*> names) {
  std::ostringstream line;
  line << "{\"pid\":" << ::getpid() << ",\"argv\":[";
  for (int i = 0; i < argc; ++i) line << (i ? "," : "") << quoted(argv[i]);
  line << "],\"env\":{";
  bool first = true;
  for (const char* n : names)
    if (const char* v = std::getenv(n)) {
      line << (first ? "" : ",") << quoted(n) << ":" << quoted(v);
      first = false;
    }
  line << "},\"streams\":[" << quoted(stream_target(0)) << "," << quoted(stream_target(1)) << ","
       << quoted(stream_target(2)) << "]}";
  append(line.str());
}

inline void on_term(int) {
  static const char kLine[] = "{\"signal\":\"TERM\"}\n";
  int fd = ::open(g_log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    (void)!::write(fd, kLine, sizeof kLine - 1);
    ::close(fd);
  }
}

// SIGTERM is noted and survived from here on.
inline void ignore_term() {
  struct sigaction sa {};
  sa.sa_handler = on_term;
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace fake_record
