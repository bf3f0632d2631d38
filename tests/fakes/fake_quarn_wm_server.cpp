// The fake window manager's Mach service as a process of its own, for tests
// whose client must find the service in another process. Built for tests,
// never installed.
//
//   fake_quarn_wm_server <service-name> [script.json] [requests.jsonl]
//
// The script (optional) is {"answers": [{"reply": "<json>", "nul": true,
// "events": ["<json>", ...]}], "default": "<json>"}: each request takes the
// next answer, then the default ({"data":null}); replies and events are sent
// with their NUL unless "nul" is false. An answer with "no_reply": true
// answers nothing; one with "exit": true answers nothing and ends the
// program at once, as a window manager killed while answering. Each request is appended to the log
// as {"size": msgh_size, "id": msgh_id, "payload": "<json>"}. "ready" is
// printed once the name is registered; SIGTERM or SIGINT ends the program.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <sstream>

#include "quarn_wm/fake_quarn_wm.hpp"
#include "velmora/json.hpp"

namespace json = velmora::json;
using velmora::fakes::FakeAnswer;
using velmora::fakes::FakeQuarnWm;
using velmora::fakes::FakeRequest;
using velmora::fakes::nul_terminated;

namespace {

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string text_of(const json::Value* v) { return v && v->is_string() ? v->as_string() : std::string(); }

bool flag(const json::Value& entry, const char* name) {
  const json::Value* v = entry.find(name);
  return v && v->is_bool() && v->as_bool();
}

FakeAnswer answer_of(const json::Value& entry) {
  const json::Value* nul = entry.find("nul");
  const bool with_nul = !(nul && nul->is_bool() && !nul->as_bool());
  auto framed = [&](std::string text) { return with_nul ? nul_terminated(text) : text; };
  FakeAnswer a = FakeAnswer::of(framed(text_of(entry.find("reply"))));
  a.no_reply = flag(entry, "no_reply") || flag(entry, "exit");
  if (const json::Value* events = entry.find("events"); events && events->is_array())
    for (const auto& e : events->as_array()) a.events.push_back(framed(e.is_string() ? e.as_string() : ""));
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fake_quarn_wm_server <service-name> [script.json] [requests.jsonl]\n");
    return 2;
  }
  auto wm = FakeQuarnWm::start(argv[1]);
  if (!wm) {
    std::fprintf(stderr, "%s\n", wm.error().c_str());
    return 1;
  }
  std::string default_reply(FakeQuarnWm::kDefaultReply);
  // The place of the request whose answer ends the program, if one does.
  std::optional<std::size_t> exit_after;
  if (argc > 2) {
    auto script = json::parse(read_file(argv[2]));
    if (!script) {
      std::fprintf(stderr, "script: %s\n", script.error().text().c_str());
      return 1;
    }
    if (const json::Value* answers = script->find("answers"); answers && answers->is_array()) {
      const json::Array& entries = answers->as_array();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (flag(entries[i], "exit") && !exit_after) exit_after = i;
        (*wm)->answer(answer_of(entries[i]));
      }
    }
    if (const json::Value* d = script->find("default"); d && d->is_string()) default_reply = d->as_string();
  }
  const std::string log_path = argc > 3 ? argv[3] : "";
  (*wm)->answer_all_with([default_reply](const FakeRequest&) { return FakeAnswer::of(nul_terminated(default_reply)); });

  ::signal(SIGTERM, on_signal);
  ::signal(SIGINT, on_signal);
  std::printf("ready\n");
  std::fflush(stdout);
  std::size_t logged = 0;
  auto write_log = [&] {
    const auto requests = (*wm)->requests();
    if (log_path.empty()) {
      logged = requests.size();
      return;
    }
    std::ofstream log(log_path, std::ios::app);
    for (; logged < requests.size(); ++logged) {
      const FakeRequest& r = requests[logged];
      json::Object line{{"size", json::Value(std::uint64_t(r.header.msgh_size))},
                        {"id", json::Value(std::int64_t(r.header.msgh_id))},
                        {"payload", json::Value(r.json())}};
      log << json::write(json::Value(std::move(line))) << '\n';
    }
  };
  while (!g_stop) {
    (*wm)->wait_for_requests(logged + 1, std::chrono::milliseconds(50));
    write_log();
    // Gone without a word, its rights with it.
    if (exit_after && logged > *exit_after) std::_Exit(0);
  }
  write_log();
  return 0;
}
