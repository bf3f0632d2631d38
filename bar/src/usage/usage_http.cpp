#include "usage/usage_http.hpp"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora::bar::UsageHttp {

namespace {

std::atomic<int> g_inFlight{0};

void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlState {
  std::atomic<bool> cancelled{false};
};

class CurlTransfer final : public Transfer {
 public:
  explicit CurlTransfer(std::shared_ptr<CurlState> state) : state_(std::move(state)) {}
  void cancel() override { state_->cancelled = true; }

 private:
  std::shared_ptr<CurlState> state_;
};

struct Sink {
  std::string body;
  bool tooLong = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (n > kAnswerLimit - sink->body.size()) {
    sink->tooLong = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<CurlState*>(user)->cancelled.load() ? 1 : 0;
}

struct SlistCloser {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistCloser>;

Slist slistOf(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) list = curl_slist_append(list, line.c_str());
  return Slist(list);
}

// One transfer on the calling thread. Only what the caller may see comes
// back: the status and the body, never curl's error text.
Answer runCurl(const Request& request, const CurlTransport::Options& options, CurlState& state) {
  Answer answer;
  if (!request.url.starts_with("https://")) return answer;
  CURL* c = curl_easy_init();
  if (!c) return answer;
  Sink sink;
  std::vector<std::string> headerLines{"Expect:"};
  for (const auto& [name, value] : request.headers) headerLines.push_back(name + ": " + value);
  Slist headers = slistOf(headerLines);
  Slist connectTo = slistOf(options.connectTo);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  if (request.timeoutSeconds > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(request.timeoutSeconds * 1000));
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(request.body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (connectTo) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo.get());
  if (options.caFile) curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile->c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
  const CURLcode rc = curl_easy_perform(c);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(c);
  if (code > 0 && (rc == CURLE_OK || sink.tooLong)) {
    answer.responded = true;
    answer.status = code;
    answer.tooLong = sink.tooLong;
    if (!sink.tooLong) answer.body = std::move(sink.body);
  }
  return answer;
}

struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Answer> answer;
};

}  // namespace

std::string cursorOrigin() { return "https://" + std::string(kCursorHost); }
std::string cursorURL(std::string_view path) { return cursorOrigin() + std::string(path); }
std::string zaiURL(std::string_view path) { return "https://" + std::string(kZaiHost) + std::string(path); }

std::shared_ptr<Transfer> CurlTransport::start(const Request& request, std::function<void(Answer)> done) {
  curlGlobalInit();
  auto state = std::make_shared<CurlState>();
  ++g_inFlight;
  // The thread owns copies of everything it reads; a caller that gave up
  // waiting leaves it to end on its own.
  std::thread([state, request, options = options_, done = std::move(done)] {
    Answer answer = runCurl(request, options, *state);
    done(std::move(answer));
    --g_inFlight;
  }).detach();
  return std::make_shared<CurlTransfer>(state);
}

int CurlTransport::inFlight() { return g_inFlight.load(); }

Transport& sharedTransport() {
  static CurlTransport transport;
  return transport;
}

Outcome perform(const Request& request, Transport& transport, std::chrono::nanoseconds extraWait) {
  auto waiter = std::make_shared<Waiter>();
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::duration<double>(request.timeoutSeconds)) +
                        extraWait;
  auto transfer = transport.start(request, [waiter](Answer answer) {
    std::lock_guard<std::mutex> g(waiter->m);
    waiter->answer = std::move(answer);
    waiter->cv.notify_all();
  });
  std::unique_lock<std::mutex> g(waiter->m);
  if (!waiter->cv.wait_until(g, deadline, [&] { return waiter->answer.has_value(); })) {
    g.unlock();
    if (transfer) transfer->cancel();
    return {};
  }
  return {std::move(waiter->answer)};
}

}  // namespace velmora::bar::UsageHttp
