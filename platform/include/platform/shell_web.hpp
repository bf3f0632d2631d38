#pragma once
// The web view of the desktop shell: the page runs in a real browser and
// reaches the host through a loopback HTTP server. It serves the embedded page
// files, carries invoke calls (POST /ipc/<command>), streams events
// (GET /events, server-sent) and serves file addresses (GET /asset/<path>)
// inside their scope. Bound to 127.0.0.1 only; a random token made at each
// start (header, query on /events, or the session cookie it grants) is needed
// for everything but the page's own files, and Host and Origin must name this
// server.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_assets.hpp"
#include "platform/shell_reply.hpp"
#include "velmora/result.hpp"

namespace velmora::shell {

inline constexpr const char* kTokenHeader = "X-Velmora-Token";
inline constexpr const char* kWindowHeader = "X-Velmora-Window";
inline constexpr const char* kMainWindow = "main";
// The shell command that opening the event stream counts as.
inline constexpr const char* kListenCommand = "plugin:event|listen";

inline constexpr const char* kBadTokenText = "접근 토큰이 없거나 올바르지 않습니다";
inline constexpr const char* kBadHostText = "허용되지 않은 Host입니다";
inline constexpr const char* kBadOriginText = "허용되지 않은 Origin입니다";
inline constexpr const char* kOutOfScopeText = "허용 범위 밖의 파일입니다";
inline constexpr const char* kNotUtf8Text = "요청 본문은 UTF-8 JSON이어야 합니다";
inline constexpr const char* kShuttingDownText = "앱이 종료 중입니다";
inline constexpr const char* kBodyTooLargeText = "요청 본문이 너무 큽니다";
inline constexpr const char* kBadBodyText = "요청 본문을 읽을 수 없습니다";
// Requests are served on worker threads, started as requests need them, up
// to this many at once (more wait for a free one), each ending after idling
// for seconds. A connection holds a worker only while one of its requests is
// served, an event stream for as long as it is open; a connection waiting
// for its request, new or kept, holds none.
inline constexpr size_t kMaxWebWorkers = 128;
// Open event streams are limited (the page opens one per window or tab); a
// stream past the limit is answered 503 with this text, the limit in it.
inline constexpr size_t kMaxEventStreams = 16;
inline constexpr const char* kTooManyStreamsFormat = "이벤트 스트림이 너무 많습니다 (최대 {}개)";

// One invoke call as the transport received it.
struct WebCall {
  std::string command;  // decoded from the address, compared exactly later
  std::string body;     // UTF-8 JSON text; "{}" when the request had none
  std::string window;   // label of the calling window ("main" unless named)
};

struct WebServerOptions {
  // Tried first so the page's origin (and its local storage) stays the same
  // between runs; 0 or a taken port falls back to an ephemeral one.
  uint16_t preferred_port = 0;
  AssetTable assets;
  // File addresses are served only for regular files below these folders
  // (after resolving symbolic links). None: no file is served.
  std::vector<std::filesystem::path> file_roots;
  // Runs on a server thread; the transport waits for the responder's answer.
  std::function<void(WebCall, Responder)> on_call;
  // The page's document was served again for a window (it loaded anew).
  std::function<void(std::string window)> on_page_load;
  // Whether a window may run a shell command (used for the event stream).
  std::function<bool(std::string_view window, std::string_view command)> allowed;
  size_t max_body_bytes = 16u << 20;
  // Sent as Content-Security-Policy on every response when not empty.
  std::string content_security_policy;
};

// The fixed port of a user: 20000 + uid % 10000, below the ephemeral range.
uint16_t default_port_for_user(uid_t uid);

class WebServer {
 public:
  static Result<std::unique_ptr<WebServer>> start(WebServerOptions options);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // "http://127.0.0.1:<port>/#token=<hex>": what the user opens.
  std::string page_url() const;
  std::string cookie_name() const;

  // Queues an event for the streams of one window, or of all when window is
  // empty. payload_json is sent as the data lines.
  void emit(std::string_view window, std::string_view event, std::string_view payload_json);
  // Open event streams of a window (all windows when empty).
  size_t stream_count(std::string_view window = {}) const;
  // Ends the event streams, answers waiting calls, stops listening. Idempotent.
  void stop();

  struct Impl;

 private:
  explicit WebServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// JSON text of a string, for the transport's own error answers.
std::string json_quote(std::string_view text);
// Percent-decoding of an address; nothing for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);
// The absolute path a file address names (what follows "/asset"), decoded;
// nothing when it is malformed, relative, holds a NUL or names "." or "..".
std::optional<std::string> file_address_path(std::string_view encoded);

}  // namespace velmora::shell
