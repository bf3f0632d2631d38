// Starts itself as a child that does one thing a sanitizer reports, waits
// for it and exits 0 whatever the child did, as a program that ignores a
// helper's crash would.
//
//   sanitizer_probe parent <fault|leak|race|clean|unreadable|unreadable-leak>
//
// "unreadable" leaves what LeakSanitizer's exit-time check writes when it
// cannot read one of the threads (a program killed as it ends): that note
// alone; "unreadable-leak" the note followed by a finding.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

volatile long counters[8] = {};  // raced on by the "race" child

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

// Two threads write one counter with nothing to order them, once for each
// counter: ThreadSanitizer lets a single such race pass unreported about
// once in a hundred runs, so the check races eight times.
[[gnu::noinline]] void race() {
  for (volatile long& counter : counters) {
    std::thread other([&counter] { counter = counter + 1; });
    counter = counter + 1;
    other.join();
  }
}

// Writes `text` into this process's report file, where the sanitizers'
// log_path option says the reports go.
void write_report(const std::string& text) {
  const char* options = std::getenv("ASAN_OPTIONS");
  if (!options) options = std::getenv("TSAN_OPTIONS");
  const std::string all = options ? options : "";
  const size_t at = all.find("log_path=");
  if (at == std::string::npos) return;
  const size_t from = at + std::strlen("log_path=");
  const std::string path = all.substr(from, all.find(':', from) - from);
  std::ofstream(path + ".sanitizer_probe." + std::to_string(::getpid())) << text;
}

int child(const char* what) {
  const std::string pid = std::to_string(::getpid());
  const std::string note = "==sanitizer_probe==" + pid + "==Unable to get registers from thread " + pid + ".\n";
  if (std::strcmp(what, "unreadable") == 0) write_report(note);
  if (std::strcmp(what, "unreadable-leak") == 0)
    write_report(note + "\n=================================================================\n==sanitizer_probe==" + pid +
                 "==ERROR: LeakSanitizer: detected memory leaks\n");
  if (std::strcmp(what, "fault") == 0) return use_after_free() == 7 ? 0 : 1;
  if (std::strcmp(what, "leak") == 0) return lose_memory() ? 1 : 0;
  if (std::strcmp(what, "race") == 0) race();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "child") == 0) return child(argv[2]);
  if (argc != 3 || std::strcmp(argv[1], "parent") != 0) {
    std::fprintf(stderr, "usage: sanitizer_probe parent <fault|leak|race|clean|unreadable|unreadable-leak>\n");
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
