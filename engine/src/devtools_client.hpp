#pragma once
// Our side of a browser's debugging pipe: messages are JSON texts, each ended
// by a NUL byte, ours on one descriptor and the browser's on another.
// Commands carry an id that their reply repeats; events carry the session
// (page) they come from, or none for the browser itself. The browser's bytes
// are outside input: a message over the size limit, or one that is not a
// JSON object, ends the connection.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/json.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::engine {

inline constexpr size_t kDevToolsMessageLimit = size_t(64) << 20;

// Splits the browser's bytes into messages at NUL bytes.
class DevToolsReader {
 public:
  explicit DevToolsReader(size_t limit = kDevToolsMessageLimit) : limit_(limit) {}
  // Hands every whole message in `bytes` (with what came before) to
  // `onMessage`, in order; the error that ends the stream otherwise. After an
  // error the reader takes nothing more.
  std::optional<std::string> feed(std::string_view bytes, const std::function<void(json::Object)>& onMessage);

 private:
  size_t limit_;
  std::string pending_;
  bool failed_ = false;
};

struct DevToolsError {
  int64_t code = 0;
  std::string message;
};
// A command's result object, or its error.
using DevToolsReply = std::expected<json::Object, DevToolsError>;

class DevToolsClient {
 public:
  using ReplyHandler = std::function<void(DevToolsReply)>;
  using EventHandler = std::function<void(const std::string& method, const json::Object& params)>;

  // Takes both descriptors (made non-blocking here, closed with the client).
  DevToolsClient(RunLoop& loop, int readFd, int writeFd, size_t limit = kDevToolsMessageLimit);
  ~DevToolsClient();
  DevToolsClient(const DevToolsClient&) = delete;
  DevToolsClient& operator=(const DevToolsClient&) = delete;

  // Queues a command; its reply (or, when the connection ends first, an
  // error) reaches `onReply` on the loop. Returns the command's id.
  int64_t send(std::string_view method, json::Object params = {}, std::optional<std::string> sessionId = {},
               ReplyHandler onReply = {});
  // Events of one session (absent: the browser's own); an empty handler removes it.
  void setEventHandler(const std::optional<std::string>& sessionId, EventHandler handler);
  // Called once when the connection ends by itself (the browser closed its
  // end, a write failed, or it sent something we refuse), with the reason.
  void setClosedHandler(std::function<void(std::string)> handler) { onClosed_ = std::move(handler); }

  bool isOpen() const { return readFd_ >= 0; }
  // Ends the connection without calling the closed handler; pending replies
  // get an error.
  void close();

 private:
  void readable();
  void flush();
  void dispatch(json::Object message);
  void fail(std::string reason);
  void updateInterest();

  RunLoop& loop_;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::optional<RunLoop::FdId> readId_, writeId_;
  bool wantWrite_ = false;
  DevToolsReader reader_;
  std::string outgoing_;
  int64_t nextId_ = 1;
  std::map<int64_t, ReplyHandler> pending_;
  std::map<std::string, EventHandler> sessionHandlers_;
  EventHandler browserHandler_;
  std::function<void(std::string)> onClosed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::engine
