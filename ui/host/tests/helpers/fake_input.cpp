// A stand-in for VelmoraInput in the keyboard tests. Each start appends one
// JSON line to "<argv[0]>.log" (its start number, argv and the environment
// the keyboard module sets), and in backend mode one line per request it
// reads ({"in": line}). What it does is read from "<argv[0]>.script", a JSON
// object {"starts": [plan, ...]}: start n follows plan n (the last one again
// when there are fewer). A plan:
//   "check": {"stdout": text, "exit": code, "sleep_ms": ms, "hang": bool,
//             "write_file": {"path": p, "text": t}}           --check-config
//   "exit_at_start": code                                      ends at once
//   "enabled": bool, "config_valid": bool, "permissions": {...}
//   "replies": {command: [action, ...]}   the nth request of a command takes
//     the nth action (then the plain reply again). An action may hold
//     "delay_ms", "age" (main_loop_age_ms), "ok", "error", "status" (the
//     whole status value), "raw" (this text instead of a reply), "id" (this
//     id instead of the request's), "exit" (ends without a reply),
//     "twice" (the reply is written twice).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "velmora/json.hpp"

namespace json = velmora::json;

namespace {

std::string g_self;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void log_line(const json::Value& v) {
  int fd = ::open((g_self + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string l = json::write(v) + "\n";
  (void)!::write(fd, l.data(), l.size());
  ::close(fd);
}

void emit(const std::string& line) {
  std::string l = line + "\n";
  const char* p = l.data();
  size_t left = l.size();
  while (left > 0) {
    ssize_t n = ::write(1, p, left);
    if (n <= 0) std::exit(0);
    p += n, left -= size_t(n);
  }
}

const json::Value* member(const json::Value& v, const char* key) { return v.is_object() ? v.find(key) : nullptr; }

}  // namespace

int main(int argc, char** argv) {
  g_self = argv[0];
  int start = std::atoi(slurp(g_self + ".count").c_str());
  { std::ofstream(g_self + ".count") << start + 1; }
  json::Value plan = json::Object{};
  if (auto script = json::parse(slurp(g_self + ".script"))) {
    if (const json::Value* starts = member(*script, "starts"); starts && starts->is_array() && !starts->as_array().empty()) {
      const auto& list = starts->as_array();
      plan = list[std::min(size_t(start), list.size() - 1)];
    }
  }
  json::Array args;
  for (int i = 1; i < argc; ++i) args.push_back(std::string(argv[i]));
  json::Object env;
  for (const char* name : {"QUARN_BS_NAME", "VELMORA_KEYBOARD_STATUS_DIR", "PATH"})
    env.set(name, std::getenv(name) ? json::Value(std::getenv(name)) : json::Value(nullptr));
  log_line(json::Object{{"start", start}, {"argv", args}, {"env", env}});

  if (argc >= 3 && std::string(argv[1]) == "--check-config") {
    const json::Value* check = member(plan, "check");
    json::Value c = check ? *check : json::Value(json::Object{});
    // Another writer changes a file while the check runs.
    if (const json::Value* w = member(c, "write_file")) std::ofstream(member(*w, "path")->as_string()) << member(*w, "text")->as_string();
    if (const json::Value* ms = member(c, "sleep_ms")) std::this_thread::sleep_for(std::chrono::milliseconds(ms->as_double() > 0 ? int64_t(ms->as_double()) : 0));
    std::string out = member(c, "stdout") && member(c, "stdout")->is_string() ? member(c, "stdout")->as_string()
                                                                                : "{\n  \"config_valid\": true\n}";
    (void)!::write(1, out.data(), out.size());
    if (const json::Value* forever = member(c, "hang"); forever && forever->is_bool() && forever->as_bool())
      for (;;) ::pause();
    const json::Value* code = member(c, "exit");
    return code ? int(code->as_double()) : 0;
  }
  if (const json::Value* code = member(plan, "exit_at_start")) return int(code->as_double());

  bool enabled = member(plan, "enabled") && member(plan, "enabled")->as_bool();
  bool config_valid = !member(plan, "config_valid") || member(plan, "config_valid")->as_bool();
  json::Value permissions = member(plan, "permissions") ? *member(plan, "permissions")
                                                        : json::Value(json::Object{{"accessibility", true}, {"input_monitoring", true}});
  std::map<std::string, size_t> seen;
  std::string line;
  while (std::getline(std::cin, line)) {
    log_line(json::Object{{"in", line}});
    auto req = json::parse(line);
    json::Value id = req && member(*req, "id") ? *member(*req, "id") : json::Value(nullptr);
    std::string command = req && member(*req, "command") && member(*req, "command")->is_string()
                              ? member(*req, "command")->as_string()
                              : std::string();
    json::Value action = json::Object{};
    if (const json::Value* replies = member(plan, "replies")) {
      if (const json::Value* list = member(*replies, command.c_str()); list && list->is_array()) {
        size_t n = seen[command]++;
        if (n < list->as_array().size()) action = list->as_array()[n];
      }
    }
    if (const json::Value* ms = member(action, "delay_ms")) std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(ms->as_double())));
    if (const json::Value* code = member(action, "exit")) return int(code->as_double());
    if (const json::Value* raw = member(action, "raw")) {
      emit(raw->as_string());
      continue;
    }
    bool ok = true;
    if (command == "enable") enabled = true, ok = true;
    else if (command == "pause") enabled = false;
    else if (command == "reload") ok = config_valid;
    if (const json::Value* o = member(action, "ok")) ok = o->as_bool();
    json::Object status{{"enabled", enabled},
                        {"config_valid", config_valid},
                        {"config_error", config_valid ? "" : "bad keymap"},
                        {"permissions", permissions},
                        {"main_loop_age_ms", member(action, "age") ? *member(action, "age") : json::Value(0)}};
    json::Object reply{{"id", member(action, "id") ? *member(action, "id") : id}, {"ok", ok}};
    if (const json::Value* e = member(action, "error")) reply.set("error", *e);
    reply.set("status", member(action, "status") ? *member(action, "status") : json::Value(std::move(status)));
    std::string text = json::write(json::Value(std::move(reply)));
    emit(text);
    if (member(action, "twice")) emit(text);
    if (command == "quit") return 0;
  }
  return 0;
}
