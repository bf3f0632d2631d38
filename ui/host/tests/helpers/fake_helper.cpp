// A stand-in for VelmoraEngine and VelmoraBar in the supervision tests. Each
// start appends one JSON line to "<argv[0]>.log": its argv, the environment
// variables the supervisor sets and where its standard streams lead. What it
// does then is read from "<argv[0]>.mode": "exit <code>" ends at once, "wait"
// runs until SIGTERM, "ignore-term" notes SIGTERM in the log and runs on.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string g_log;

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string stream_target(int fd) {
  char buf[256];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
  return n < 0 ? "" : std::string(buf, size_t(n));
}

void append(const std::string& line) {
  int fd = ::open(g_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string l = line + "\n";
  (void)!::write(fd, l.data(), l.size());
  ::close(fd);
}

void on_term(int) {
  static const char kLine[] = "{\"signal\":\"TERM\"}\n";
  int fd = ::open(g_log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    (void)!::write(fd, kLine, sizeof kLine - 1);
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  g_log = self + ".log";
  std::string mode = "wait";
  std::ifstream(self + ".mode") >> mode;
  // Set before the start is logged, so a test that saw the line may signal.
  if (mode == "ignore-term") {
    struct sigaction sa {};
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, nullptr);
  }
  std::ostringstream line;
  line << "{\"pid\":" << ::getpid() << ",\"argv\":[";
  for (int i = 0; i < argc; ++i) line << (i ? "," : "") << quoted(argv[i]);
  line << "],\"env\":{";
  const char* names[] = {"VELMORA_SUPPORT_DIR", "QUARN_BS_NAME", "VELMORA_BAR_GUARD_SOCK", "VELMORA_BAR_SOCK",
                         "VELMORA_HOST_APP", "FAKE_HELPER_INHERITED"};
  bool first = true;
  for (const char* n : names)
    if (const char* v = std::getenv(n)) {
      line << (first ? "" : ",") << quoted(n) << ":" << quoted(v);
      first = false;
    }
  line << "},\"streams\":[" << quoted(stream_target(0)) << "," << quoted(stream_target(1)) << ","
       << quoted(stream_target(2)) << "]}";
  append(line.str());

  if (mode == "exit") {
    int code = 0;
    std::ifstream f(self + ".mode");
    f >> mode >> code;
    return code;
  }
  for (;;) ::pause();
}
