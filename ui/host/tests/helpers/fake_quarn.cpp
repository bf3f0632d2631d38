// A stand-in for VelmoraWM and quarn-cli in the window-manager supervision
// tests, after the fake helper: every start appends one JSON line to
// "<argv[0]>.log" with its argv, the variables the supervisor sets and where
// its standard streams lead. What it does then depends on its arguments:
//
// - "execute ...": quarn-cli. Ends at once with 0, or runs until killed when
//   "<argv[0]>.mode" says "hang".
// - "--velmora-diagnose" / "--check-config": prints a diagnosis. The file
//   "<argv[0]>.diagnose" (or ".check") scripts it: an optional first line
//   "exit N", then either "sleep" (print nothing, never end), "pad N" (a valid
//   diagnosis of exactly N bytes) or the text to print. Without a script the
//   configuration file itself decides: one that holds the word "invalid" is
//   reported invalid with the error "fake: invalid".
// - anything else: the managed window manager. "<argv[0]>.mode" holds words:
//   "exit N" (end at once), "ignore-term", "status READY AT_MS" (write
//   status.json once, with its own pid, READY 0 or 1, AT_MS or "now" as
//   updated_at_ms); then it runs until a signal ends it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fake_record.hpp"

namespace fake_quarn {

using fake_record::quoted;

std::string slurp(const std::string& path, bool* found = nullptr) {
  std::ifstream f(path, std::ios::binary);
  if (found) *found = bool(f);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void record(int argc, char** argv) {
  fake_record::append_start(argc, argv,
                            {"QUARN_BS_NAME", "VELMORA_QUARN_DATA_DIR", "VELMORA_QUARN_STATUS_DIR",
                             "VELMORA_QUARN_MANAGED", "QUARN_LOG", "PATH"});
}

[[noreturn]] void wait_forever() {
  for (;;) ::pause();
}

std::string valid_diagnosis(bool valid, const std::string& error) {
  return std::string("{\"config_valid\":") + (valid ? "true" : "false") + ",\"config_error\":" + quoted(error) +
         ",\"permissions\":{\"accessibility\":true,\"input_monitoring\":true},\"ready\":false,"
         "\"remapping_activated\":false,\"permission_prompted\":false}";
}

int diagnose(const std::string& self, const std::string& script_name, const std::string& config) {
  bool scripted = false;
  std::string script = slurp(self + script_name, &scripted);
  if (!scripted) {
    const bool invalid = slurp(config).find("invalid") != std::string::npos;
    std::string out = valid_diagnosis(!invalid, invalid ? "fake: invalid" : "");
    std::fwrite(out.data(), 1, out.size(), stdout);
    return invalid ? 2 : 0;
  }
  int code = 0;
  if (script.rfind("exit ", 0) == 0) {
    size_t nl = script.find('\n');
    code = std::atoi(script.substr(5, nl).c_str());
    script = nl == std::string::npos ? "" : script.substr(nl + 1);
  }
  if (script.rfind("sleep", 0) == 0) wait_forever();
  if (script.rfind("pad ", 0) == 0) {
    size_t n = std::strtoul(script.c_str() + 4, nullptr, 10);
    std::string head = "{\"config_valid\":true,\"permissions\":{\"accessibility\":true},\"pad\":\"";
    std::string out = head + std::string(n > head.size() + 2 ? n - head.size() - 2 : 0, 'x') + "\"}";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return code;
  }
  std::fwrite(script.data(), 1, script.size(), stdout);
  return code;
}

void write_status(const std::vector<std::string>& words, size_t i) {
  const char* dir = std::getenv("VELMORA_QUARN_STATUS_DIR");
  if (!dir || i + 2 >= words.size()) return;
  const bool ready = words[i + 1] == "1";
  std::string at = words[i + 2];
  if (at == "now")
    at = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
  const std::string text = "{\"permissions\":{\"accessibility\":true,\"input_monitoring\":false},\"pid\":" +
                           std::to_string(::getpid()) + ",\"ready\":" + (ready ? "true" : "false") +
                           ",\"updated_at_ms\":" + at + "}";
  const std::string folder = dir;
  const std::string tmp = folder + "/.status-" + std::to_string(::getpid()) + ".tmp";
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text;
  std::rename(tmp.c_str(), (folder + "/status.json").c_str());
}

}  // namespace fake_quarn

int main(int argc, char** argv) {
  namespace f = fake_quarn;
  const std::string self = argv[0];
  fake_record::g_log = self + ".log";
  std::vector<std::string> words;
  {
    std::istringstream in(f::slurp(self + ".mode"));
    for (std::string w; in >> w;) words.push_back(w);
  }
  auto has = [&](const std::string& w) {
    for (const auto& x : words)
      if (x == w) return true;
    return false;
  };
  // Set before the start is logged, so a test that saw the line may signal.
  if (has("ignore-term")) fake_record::ignore_term();
  f::record(argc, argv);
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "execute") {
    if (has("hang")) f::wait_forever();
    return 0;
  }
  if (first == "--check-config") return f::diagnose(self, ".check", argc > 2 ? argv[2] : "");
  if (first == "--velmora-diagnose") {
    std::string config;
    for (int i = 1; i + 1 < argc; ++i)
      if (std::string(argv[i]) == "--config") config = argv[i + 1];
    return f::diagnose(self, ".diagnose", config);
  }
  std::printf("fake window manager %d\n", int(::getpid()));
  std::fflush(stdout);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "exit" && i + 1 < words.size()) return std::atoi(words[i + 1].c_str());
    if (words[i] == "status" && i + 2 < words.size()) f::write_status(words, i);
  }
  f::wait_forever();
}
