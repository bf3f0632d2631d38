// Stands in for VelmoraShare in the worker tests: reads command lines on its
// standard input and answers by their operation.
//   "status", anything unknown: a reply with ok true and a small status
//   "size": a reply padded so that its line, "\n" included, is `bytes` long
//   "hold": no reply at all
//   "late": a reply after `ms` milliseconds
//   "emit": writes `line` as it is (with "\n" unless `newline` is false),
//           then exits when `end` is true, else replies
//   "shutdown": exits, unless FAKE_SHARE_STUBBORN is set
//   "last": writes a status event and the reply, closes its standard input,
//           creates "<log>.closed" and exits (stubborn: waits for SIGKILL
//           instead); with `keep_output` true it
//           first leaves a process behind that holds its standard output
//           open for a minute ("<log>.holder" gets that one's pid)
// FAKE_SHARE_RULES names a file of lines "<operation> <answer>", read anew
// and whole for every command: the answers of a listed operation are
// written in order in place of the usual reply, "{id}" standing for the
// command's id; the answer HOLD writes nothing, EXIT ends the program with 3.
// FAKE_SHARE_LOG names a file that gets every line read, and "<log>.pid" the
// pid. With FAKE_SHARE_STUBBORN set, SIGTERM and the end of input are
// ignored: only SIGKILL ends it.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "velmora/json.hpp"

namespace json = velmora::json;

namespace {

std::mutex out_mutex;

void write_line(const std::string& text, bool newline = true) {
  std::lock_guard lock(out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (newline) std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string reply(uint64_t id) {
  return R"({"id":)" + std::to_string(id) + R"(,"ok":true,"status":{"state":"local","capabilities":{"pointerRouting":"targeted"}}})";
}

// Writes the rules' answers for this operation; false when none is listed.
// The file is read whole before the first answer: a test that rewrites it
// once it has an answer must not change what this command still gets.
bool scripted(const char* path, const std::string& operation, uint64_t id) {
  std::stringstream in;
  in << std::ifstream(path).rdbuf();
  std::string rule;
  bool any = false;
  while (std::getline(in, rule)) {
    const size_t space = rule.find(' ');
    if (space == std::string::npos || rule.compare(0, space, operation) != 0 || space != operation.size()) continue;
    any = true;
    std::string answer = rule.substr(space + 1);
    if (answer == "HOLD") continue;
    if (answer == "EXIT") std::exit(3);
    for (size_t at; (at = answer.find("{id}")) != std::string::npos;) answer.replace(at, 4, std::to_string(id));
    write_line(answer);
  }
  return any;
}

}  // namespace

int main() {
  const bool stubborn = std::getenv("FAKE_SHARE_STUBBORN") != nullptr;
  if (stubborn) signal(SIGTERM, SIG_IGN);
  const char* log_path = std::getenv("FAKE_SHARE_LOG");
  if (log_path) std::ofstream(std::string(log_path) + ".pid") << getpid();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (log_path) std::ofstream(log_path, std::ios::app) << line << "\n";
    auto v = json::parse(line);
    if (!v || !v->is_object()) continue;
    uint64_t id = 0;
    if (const json::Value* i = v->find("id")) i->get_u64(&id);
    const json::Value* op = v->find("operation");
    const std::string operation = op && op->is_string() ? op->as_string() : "";
    auto number = [&](const char* key) {
      uint64_t n = 0;
      if (const json::Value* x = v->find(key)) x->get_u64(&n);
      return n;
    };
    if (const char* rules = std::getenv("FAKE_SHARE_RULES"); rules && scripted(rules, operation, id)) continue;
    if (operation == "hold") continue;
    if (operation == "shutdown") {
      if (stubborn) continue;
      write_line(reply(id));
      return 0;
    }
    if (operation == "last") {
      write_line(R"({"event":"status","status":{}})");
      write_line(reply(id));
      ::close(STDIN_FILENO);
      const json::Value* keep = v->find("keep_output");
      if (keep && keep->is_bool() && keep->as_bool()) {
        const pid_t holder = ::fork();
        if (holder == 0) {
          ::alarm(60);
          for (;;) ::pause();
        }
        if (log_path) std::ofstream(std::string(log_path) + ".holder") << holder;
      }
      if (log_path) std::ofstream(std::string(log_path) + ".closed") << "";
      if (stubborn)
        for (;;) pause();
      return 0;
    }
    if (operation == "late") {
      const uint64_t ms = number("ms");
      std::thread([id, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        write_line(reply(id));
      }).detach();
      continue;
    }
    if (operation == "size") {
      const std::string head = R"({"id":)" + std::to_string(id) + R"(,"ok":true,"status":{},"pad":")";
      const size_t bytes = number("bytes");
      const size_t fixed = head.size() + 2 + 1;  // the closing quote and brace, then "\n"
      write_line(head + std::string(bytes > fixed ? bytes - fixed : 0, 'x') + "\"}");
      continue;
    }
    if (operation == "emit") {
      const json::Value* text = v->find("line");
      const json::Value* newline = v->find("newline");
      const json::Value* end = v->find("end");
      write_line(text && text->is_string() ? text->as_string() : "",
                 !(newline && newline->is_bool() && !newline->as_bool()));
      if (end && end->is_bool() && end->as_bool()) return 0;
      write_line(reply(id));
      continue;
    }
    write_line(reply(id));
  }
  if (stubborn)
    for (;;) pause();
  return 0;
}
