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

#include "fake_record.hpp"

using fake_record::append;
using fake_record::quoted;
using fake_record::stream_target;

int main(int argc, char** argv) {
  const std::string self = argv[0];
  fake_record::g_log = self + ".log";
  std::string mode = "wait";
  std::ifstream(self + ".mode") >> mode;
  // Set before the start is logged, so a test that saw the line may signal.
  if (mode == "ignore-term") fake_record::ignore_term();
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
