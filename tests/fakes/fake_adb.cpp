// A stand-in for adb in the input-sharing tests of what Debian's adb cannot
// be made to show (its 29 has no "pair" and no "mdns"; exit statuses, delays
// and outputs of any size on demand): answers the command lines the suite
// runs from a JSON script, logs every call, and for the helper's start
// replaces itself with the fake helper. The end-to-end tests use the real adb
// with the test device of adb_device.py. Built for tests, never installed.
//
// FAKE_ADB_SCRIPT names a JSON file (every member optional):
//   {"answers": {"<command>": {"output": "...", "exit": 0, "delayMs": 0, "outputBytes": 0}},
//    "deviceDir": "/tmp/x/device",     // the device's file system for push/sha256sum
//    "helper": "/path/to/fake_helper"} // what app_process becomes
// <command> is one of "devices", "devices -l", "mdns services", "pair",
// "getprop", "push", "sha256sum", "app_process". "outputBytes" pads the output
// with 'x' to that many bytes. Without an answer: "devices" lists nothing,
// "getprop" prints the serial, "push" copies the file into deviceDir at the
// remote path, "sha256sum" prints the digest of that copy.
// FAKE_ADB_LOG names a file that gets one JSON line per call:
//   {"argv": [...], "stdin": "..."}   (stdin is read for "pair" only)
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "velmora/json.hpp"

namespace json = velmora::json;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a device's sha256sum prints before the name: the digest in lowercase hex.
std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string readStdin() {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(0, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Which scripted command an argument list is, and its serial.
std::string commandOf(const std::vector<std::string>& a, std::string* serial) {
  size_t i = 0;
  if (a.size() >= 2 && a[0] == "-s") {
    *serial = a[1];
    i = 2;
  }
  auto at = [&](size_t k) { return i + k < a.size() ? a[i + k] : std::string(); };
  if (at(0) == "devices") return at(1) == "-l" ? "devices -l" : "devices";
  if (at(0) == "mdns" && at(1) == "services") return "mdns services";
  if (at(0) == "pair") return "pair";
  if (at(0) == "push") return "push";
  if (at(0) == "shell" && at(1) == "getprop" && at(2) == "ro.serialno") return "getprop";
  if (at(0) == "shell" && at(1) == "sha256sum") return "sha256sum";
  if (at(0) == "shell" && at(1) == "-T" && at(2) == "app_process") return "app_process";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  json::Value script = json::Object{};
  if (const char* path = std::getenv("FAKE_ADB_SCRIPT")) {
    auto v = json::parse(readFile(path));
    if (!v || !v->is_object()) {
      std::fprintf(stderr, "fake adb: unreadable script %s\n", path);
      return 2;
    }
    script = std::move(*v);
  }
  std::string serial;
  const std::string command = commandOf(args, &serial);
  const std::string input = command == "pair" ? readStdin() : std::string();

  if (const char* logPath = std::getenv("FAKE_ADB_LOG")) {
    json::Array argvJson;
    for (const auto& a : args) argvJson.push_back(a);
    std::string line = json::write(json::Object{{"argv", std::move(argvJson)}, {"stdin", input}});
    if (std::FILE* log = std::fopen(logPath, "a")) {
      std::fprintf(log, "%s\n", line.c_str());
      std::fclose(log);
    }
  }
  if (command.empty()) {
    std::fprintf(stderr, "fake adb: unknown command\n");
    return 1;
  }

  const json::Value* answer = nullptr;
  if (const json::Value* answers = script.find("answers")) answer = answers->find(command);
  auto field = [&](const char* key) { return answer ? answer->find(key) : nullptr; };
  if (const json::Value* d = field("delayMs")) {
    uint64_t ms = 0;
    d->get_u64(&ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  const json::Value* dirValue = script.find("deviceDir");
  const fs::path deviceDir = dirValue && dirValue->is_string() ? fs::path(dirValue->as_string()) : fs::path();
  auto onDevice = [&](const std::string& remote) { return deviceDir / fs::path(remote).relative_path(); };

  std::string output;
  if (const json::Value* o = field("output"); o && o->is_string()) {
    output = o->as_string();
  } else if (command == "getprop") {
    output = serial + "\n";
  } else if (command == "push" && args.size() >= 5 && !deviceDir.empty()) {
    const fs::path target = onDevice(args[4]);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (!fs::copy_file(args[3], target, fs::copy_options::overwrite_existing, ec)) {
      std::fprintf(stderr, "adb: error: %s\n", ec.message().c_str());
      return 1;
    }
    output = args[3] + ": 1 file pushed.\n";
  } else if (command == "sha256sum" && args.size() >= 5) {
    const fs::path copy = onDevice(args[4]);
    if (!fs::exists(copy)) {
      std::printf("sha256sum: %s: No such file or directory\n", args[4].c_str());
      return 1;
    }
    output = sha256Hex(readFile(copy)) + "  " + args[4] + "\n";
  } else if (command == "app_process") {
    const json::Value* helper = script.find("helper");
    if (!helper || !helper->is_string()) {
      std::fprintf(stderr, "fake adb: no helper\n");
      return 1;
    }
    ::execl(helper->as_string().c_str(), helper->as_string().c_str(), static_cast<char*>(nullptr));
    std::perror("fake adb: exec");
    return 1;
  }
  uint64_t size = 0;
  if (const json::Value* b = field("outputBytes"); b && b->get_u64(&size) && size > output.size())
    output.append(size - output.size(), 'x');
  std::fwrite(output.data(), 1, output.size(), stdout);
  std::fflush(stdout);
  int64_t code = 0;
  if (const json::Value* e = field("exit")) e->get_i64(&code);
  return static_cast<int>(code);
}
