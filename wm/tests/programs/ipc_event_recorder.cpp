// Started by the command-subscription tests: writes what it was started with
// to the file named by IPC_RECORDER_OUT, then exits. Lines: "arg=..." per
// argument, "env=..." per variable, "stdin=<bytes read>", "pgid_is_pid=0|1",
// "fd=N" per descriptor open at start.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  // Descriptors first, before this program opens any of its own.
  std::vector<int> fds;
  for (int fd = 0; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) fds.push_back(fd);
  std::string out;
  for (int i = 0; i < argc; ++i) out += "arg=" + std::string(argv[i]) + "\n";
  for (char** e = environ; *e; ++e) out += "env=" + std::string(*e) + "\n";
  char buf[64];
  ssize_t got = read(0, buf, sizeof buf);
  out += "stdin=" + std::to_string(got) + "\n";
  out += std::string("pgid_is_pid=") + (getpgrp() == getpid() ? "1" : "0") + "\n";
  for (int fd : fds) out += "fd=" + std::to_string(fd) + "\n";
  const char* path = std::getenv("IPC_RECORDER_OUT");
  if (!path) return 2;
  std::string tmp = std::string(path) + ".part";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return 3;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return std::rename(tmp.c_str(), path) == 0 ? 0 : 4;
}
