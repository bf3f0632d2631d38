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


int main(int argc, char** argv) {
  const std::string self = argv[0];
  fake_record::g_log = self + ".log";
  std::string mode = "wait";
  std::ifstream(self + ".mode") >> mode;
  // Set before the start is logged, so a test that saw the line may signal.
  if (mode == "ignore-term") fake_record::ignore_term();
  fake_record::append_start(argc, argv,
                            {"VELMORA_SUPPORT_DIR", "QUARN_BS_NAME", "VELMORA_BAR_GUARD_SOCK", "VELMORA_BAR_SOCK",
                             "VELMORA_HOST_APP", "FAKE_HELPER_INHERITED"});

  if (mode == "exit") {
    int code = 0;
    std::ifstream f(self + ".mode");
    f >> mode >> code;
    return code;
  }
  for (;;) ::pause();
}
