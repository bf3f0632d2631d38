#pragma once
// The direct probes' HTTP: the two services' hosts (fixed here, never read
// from a file or the environment), one request with a time limit, and the
// transport that carries it. The probes go through `perform`, which waits
// for the answer until the limit plus a grace period and cancels a transfer
// that runs past it. Answers are read to at most 1 MiB.
//
// Requests carry a cookie or an API key: nothing here logs, shows or keeps
// a header, and no error text carries a header or a body.
//
//   UsageHttp::Request r{"GET", UsageHttp::zaiURL("/api/x"), {{"Accept", "application/json"}}, {}, 8};
//   auto answer = UsageHttp::perform(r, UsageHttp::sharedTransport(), std::chrono::seconds(2));
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::bar::UsageHttp {

// The Cursor dashboard service and the z.ai API.
inline constexpr std::string_view kCursorHost = "cursor.com";
inline constexpr std::string_view kZaiHost = "api.z.ai";
// "https://cursor.com": the Origin of the dashboard's requests.
std::string cursorOrigin();
std::string cursorURL(std::string_view path);
std::string zaiURL(std::string_view path);

// Bytes of an answer read at most; a longer answer is cut off and marked.
inline constexpr std::size_t kAnswerLimit = std::size_t(1) << 20;

struct Request {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  double timeoutSeconds = 0;  // the request's own limit
};

struct Answer {
  bool responded = false;  // an HTTP response came (status and body are set)
  int64_t status = 0;
  std::string body;
  bool tooLong = false;  // the body passed kAnswerLimit and was not read further
};

// One transfer in flight; cancel() from any thread makes it end soon, its
// completion still called (or already called) once.
class Transfer {
 public:
  virtual ~Transfer() = default;
  virtual void cancel() = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Starts the request; `done` runs once, on a thread of the transport's.
  virtual std::shared_ptr<Transfer> start(const Request& request, std::function<void(Answer)> done) = 0;
};

// libcurl, https only, no redirects followed, each transfer on a thread of
// its own. Tests point the two hosts at a loopback server that holds a
// certificate of their own; the bar never sets either.
class CurlTransport final : public Transport {
 public:
  struct Options {
    std::optional<std::string> caFile;       // trusted besides the system's
    std::vector<std::string> connectTo;      // curl's "HOST:443:ADDRESS:PORT"
  };
  CurlTransport() = default;
  explicit CurlTransport(Options options) : options_(std::move(options)) {}
  std::shared_ptr<Transfer> start(const Request& request, std::function<void(Answer)> done) override;
  // Transfers whose thread has not ended yet, over every curl transport.
  static int inFlight();

 private:
  Options options_;
};

// The bar's transport.
Transport& sharedTransport();

// What `perform` gives: the answer, or that none came in time.
struct Outcome {
  std::optional<Answer> answer;  // none: the wait ran out and the transfer was cancelled
};

// Starts the request and waits until its limit plus `extraWait`; past it the
// transfer is cancelled and the outcome has no answer.
Outcome perform(const Request& request, Transport& transport, std::chrono::nanoseconds extraWait);

}  // namespace velmora::bar::UsageHttp
