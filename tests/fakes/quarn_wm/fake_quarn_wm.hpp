#pragma once
// A stand-in for the window manager's Mach service in client tests
// (quarn-cli, the bar): it registers a service name in the current bootstrap
// namespace, records every request's header and payload, and answers each
// with the next scripted reply, followed by scripted event messages on the
// same reply port (as the window manager does for a subscription).
//
//   auto wm = FakeQuarnWm::start("test.quarn");
//   (*wm)->answer(FakeAnswer::of(nul_terminated(R"({"data":[]})")));
//   ... run the client ...
//   EXPECT_EQ((*wm)->requests().at(0).json(), R"("get_displays")");
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/mach.hpp"
#include "velmora/result.hpp"

namespace velmora::fakes {

struct FakeRequest {
  // The header as the service received it (the stand-in, like Mach, shows
  // the receiver its own view of the rights).
  platform::mach::mach_msg_header_t header{};
  std::string body;  // every payload byte, padding included
  bool had_reply_port = false;
  // The body without its trailing zero bytes.
  std::string json() const;
};

struct FakeAnswer {
  std::string reply;                // payload bytes, sent as given (see nul_terminated)
  std::vector<std::string> events;  // payloads sent after the reply, in order
  bool no_reply = false;            // record the request and answer nothing

  static FakeAnswer of(std::string reply, std::vector<std::string> events = {}) {
    FakeAnswer a;
    a.reply = std::move(reply);
    a.events = std::move(events);
    return a;
  }
};

// The JSON followed by the NUL byte the window manager ends messages with.
std::string nul_terminated(std::string_view json);

class FakeQuarnWm {
 public:
  // What a request without a scripted answer gets.
  static constexpr std::string_view kDefaultReply = "{\"data\":null}";

  static velmora::Result<std::unique_ptr<FakeQuarnWm>> start(std::string service_name);
  ~FakeQuarnWm();
  FakeQuarnWm(const FakeQuarnWm&) = delete;
  FakeQuarnWm& operator=(const FakeQuarnWm&) = delete;

  // Queues the answer for the next request that has none yet.
  void answer(FakeAnswer a);
  // Answers every request that finds the queue empty.
  void answer_all_with(std::function<FakeAnswer(const FakeRequest&)> responder);

  std::vector<FakeRequest> requests() const;
  // Waits until at least n requests have arrived.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;

  // Keeps the reply port of every answered `subscribe` request as a
  // subscriber, as the window manager does (off by default: the port is
  // released after the scripted events).
  void keep_subscribers(bool on);
  // Sends the event's JSON and its NUL to every subscriber; returns how many got it.
  std::size_t publish(std::string_view event_json);
  std::size_t subscriber_count() const;
  bool wait_for_subscribers(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  FakeQuarnWm() = default;
  void serve();

  platform::mach::port_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  mutable std::condition_variable arrived_;
  std::deque<FakeAnswer> script_;
  std::function<FakeAnswer(const FakeRequest&)> responder_;
  std::vector<FakeRequest> requests_;
  bool stopping_ = false;
  bool keep_subscribers_ = false;
  std::vector<platform::mach::port_t> subscribers_;
};

// A window manager's workspaces for the five requests the bar sends:
// `get_workspaces`, `get_workspaces_for_display`, `switch_workspace_for_display`,
// `execute_command` with `switch_to_workspace`, and `subscribe`.
struct FakeWorkspaceWorld {
  struct Window {
    std::string app;
    std::int32_t pid = 0;
    std::int64_t idx = 0;
  };
  struct Workspace {
    std::int64_t index = 0;
    std::string name;
    bool active = false;
    std::vector<Window> windows;
    std::string display;  // the UUID of the display it belongs to
  };
  std::vector<Workspace> workspaces;

  // The `data` array of every workspace, or of one display's.
  std::string data_json(const std::string* display = nullptr) const;
  // Makes `index` the active workspace (of its display, when given); false
  // when no such workspace exists.
  bool switch_to(std::int64_t index, const std::string* display = nullptr);
};

// Serves a world: shared between the test (through with_world) and the
// fake's thread (through responder()).
class FakeWorkspaceService {
 public:
  struct Settings {
    bool silent = false;            // every workspace request goes unanswered
    bool refuse_queries = false;    // the two queries answer an error
    bool refuse_switches = false;   // the two switches answer an error
    bool ignore_switches = false;   // the two switches answer success and change nothing
    bool empty_list = false;        // `get_workspaces` answers {"data":[]}
  };

  explicit FakeWorkspaceService(FakeWorkspaceWorld world = {}) : world_(std::move(world)) {}
  template <class F>
  auto with_world(F&& f) {
    std::lock_guard lock(mu_);
    return f(world_, settings_);
  }
  // For FakeQuarnWm::answer_all_with; the service must outlive the fake.
  std::function<FakeAnswer(const FakeRequest&)> responder();
  FakeAnswer answer(const FakeRequest& request);
  // The switch requests received, as their JSON, in order.
  std::vector<std::string> switches() const;

 private:
  mutable std::mutex mu_;
  FakeWorkspaceWorld world_;
  Settings settings_;
  std::vector<std::string> switches_;
};

// A world of `count` workspaces of `windows` windows each on one display,
// the first active (the benchmark's and the client tests' fixture).
FakeWorkspaceWorld grid_world(int count, int windows, const std::string& display = "DISPLAY-A");

}  // namespace velmora::fakes
