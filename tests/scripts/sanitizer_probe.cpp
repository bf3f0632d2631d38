// Starts itself as a child that does one thing a sanitizer reports, waits
// for it and exits 0 whatever the child did, as a program that ignores a
// helper's crash would.
//
//   sanitizer_probe parent <fault|leak|race|clean>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

int counter = 0;  // raced on by the "race" child

[[gnu::noinline]] int use_after_free() {
  int* volatile value = new int(7);
  delete value;
  return *value;
}

[[gnu::noinline]] void* lose_memory() {
  void* volatile block = std::malloc(4096);
  std::memset(block, 1, 4096);
  return nullptr;
}

[[gnu::noinline]] void race() {
  std::thread other([] { ++counter; });
  ++counter;
  other.join();
}

int child(const char* what) {
  if (std::strcmp(what, "fault") == 0) return use_after_free() == 7 ? 0 : 1;
  if (std::strcmp(what, "leak") == 0) return lose_memory() ? 1 : 0;
  if (std::strcmp(what, "race") == 0) race();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "child") == 0) return child(argv[2]);
  if (argc != 3 || std::strcmp(argv[1], "parent") != 0) {
    std::fprintf(stderr, "usage: sanitizer_probe parent <fault|leak|race|clean>\n");
    return 2;
  }
  char child_word[] = "child";
  char* child_argv[] = {argv[0], child_word, argv[2], nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, child_argv, environ) != 0) return 2;
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("child ended\n");
  return 0;
}
