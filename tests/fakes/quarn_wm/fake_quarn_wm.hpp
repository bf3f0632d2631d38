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
};

}  // namespace velmora::fakes
