#include "devtools_client.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "velmora/os_error.hpp"

namespace velmora::engine {

namespace {

constexpr const char* kReasonClosedByBrowser = "the browser closed its debugging pipe";
constexpr const char* kReasonConnectionClosed = "the debugging connection was closed";

void setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

std::optional<std::string> DevToolsReader::feed(std::string_view bytes,
                                                const std::function<void(json::Object)>& onMessage) {
  if (failed_) return std::string("the debugging stream has already failed");
  while (!bytes.empty()) {
    const size_t end = bytes.find('\0');
    const std::string_view part = bytes.substr(0, end);
    if (pending_.size() + part.size() > limit_) {
      failed_ = true;
      pending_.clear();
      return "a debugging message is larger than " + std::to_string(limit_) + " bytes";
    }
    pending_.append(part);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
    std::string text = std::move(pending_);
    pending_.clear();
    auto value = json::parse(text);
    if (!value || !value->is_object()) {
      failed_ = true;
      return value ? std::string("a debugging message is not a JSON object")
                   : "a debugging message does not parse: " + value.error().text();
    }
    onMessage(std::move(value->as_object()));
  }
  return std::nullopt;
}

DevToolsClient::DevToolsClient(RunLoop& loop, int readFd, int writeFd, size_t limit)
    : loop_(loop), readFd_(readFd), writeFd_(writeFd), reader_(limit) {
  setNonBlocking(readFd_);
  setNonBlocking(writeFd_);
  auto alive = alive_;
  auto id = loop_.add_fd(readFd_, EPOLLIN, [this, alive](uint32_t) {
    if (*alive) readable();
  });
  if (id) readId_ = *id;
}

DevToolsClient::~DevToolsClient() {
  *alive_ = false;
  onClosed_ = nullptr;
  close();
}

int64_t DevToolsClient::send(std::string_view method, json::Object params, std::optional<std::string> sessionId,
                             ReplyHandler onReply) {
  const int64_t id = nextId_++;
  if (!isOpen()) {
    if (onReply) {
      loop_.post([onReply = std::move(onReply)] { onReply(std::unexpected(DevToolsError{-1, kReasonConnectionClosed})); });
    }
    return id;
  }
  json::Object message;
  message.push_back("id", id);
  message.push_back("method", std::string(method));
  message.push_back("params", std::move(params));
  if (sessionId) message.push_back("sessionId", *sessionId);
  json::write_to(outgoing_, json::Value(std::move(message)));
  outgoing_.push_back('\0');
  if (onReply) pending_.emplace(id, std::move(onReply));
  flush();
  return id;
}

void DevToolsClient::setEventHandler(const std::optional<std::string>& sessionId, EventHandler handler) {
  if (!sessionId) {
    browserHandler_ = std::move(handler);
  } else if (handler) {
    sessionHandlers_[*sessionId] = std::move(handler);
  } else {
    sessionHandlers_.erase(*sessionId);
  }
}

void DevToolsClient::flush() {
  while (!outgoing_.empty() && writeFd_ >= 0) {
    const ssize_t n = ::write(writeFd_, outgoing_.data(), outgoing_.size());
    if (n > 0) {
      outgoing_.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return fail("writing to the browser failed: " + last_os_error());
  }
  updateInterest();
}

void DevToolsClient::updateInterest() {
  const bool want = !outgoing_.empty() && writeFd_ >= 0;
  if (want == wantWrite_) return;
  wantWrite_ = want;
  if (want) {
    auto alive = alive_;
    auto id = loop_.add_fd(writeFd_, EPOLLOUT, [this, alive](uint32_t) {
      if (*alive) flush();
    });
    if (id) writeId_ = *id;
  } else if (writeId_) {
    loop_.remove_fd(*writeId_);
    writeId_.reset();
  }
}

void DevToolsClient::readable() {
  char buffer[65536];
  auto alive = alive_;
  while (isOpen()) {
    const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
    if (n == 0) return fail(kReasonClosedByBrowser);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      return fail("reading from the browser failed: " + last_os_error());
    }
    // Handlers may end the connection or the client itself.
    auto error = reader_.feed(std::string_view(buffer, size_t(n)), [&](json::Object m) {
      if (*alive && isOpen()) dispatch(std::move(m));
    });
    if (!*alive) return;
    if (error) return fail(*error);
  }
}

void DevToolsClient::dispatch(json::Object message) {
  if (const json::Value* id = message.find("id")) {
    int64_t number = 0;
    if (!id->get_i64(&number)) return;
    auto it = pending_.find(number);
    if (it == pending_.end()) return;
    ReplyHandler handler = std::move(it->second);
    pending_.erase(it);
    if (const json::Value* error = message.find("error"); error && error->is_object()) {
      DevToolsError e;
      if (const json::Value* code = error->find("code")) (void)code->get_i64(&e.code);
      if (const json::Value* text = error->find("message"); text && text->is_string()) e.message = text->as_string();
      return handler(std::unexpected(std::move(e)));
    }
    const json::Value* result = message.find("result");
    return handler(result && result->is_object() ? result->as_object() : json::Object{});
  }
  const json::Value* method = message.find("method");
  if (!method || !method->is_string()) return;
  static const json::Object kNoParams;
  const json::Value* params = message.find("params");
  const json::Object& p = params && params->is_object() ? params->as_object() : kNoParams;
  const json::Value* session = message.find("sessionId");
  if (session && session->is_string()) {
    auto it = sessionHandlers_.find(session->as_string());
    if (it == sessionHandlers_.end()) return;
    EventHandler handler = it->second;  // it may remove itself
    return handler(method->as_string(), p);
  }
  if (browserHandler_) {
    EventHandler handler = browserHandler_;
    handler(method->as_string(), p);
  }
}

void DevToolsClient::fail(std::string reason) {
  if (!isOpen()) return;
  auto handler = std::move(onClosed_);
  onClosed_ = nullptr;
  auto alive = alive_;
  close();
  if (*alive && handler) handler(std::move(reason));
}

void DevToolsClient::close() {
  if (readId_) loop_.remove_fd(*readId_);
  if (writeId_) loop_.remove_fd(*writeId_);
  readId_.reset();
  writeId_.reset();
  wantWrite_ = false;
  if (readFd_ >= 0) ::close(readFd_);
  if (writeFd_ >= 0) ::close(writeFd_);
  readFd_ = writeFd_ = -1;
  outgoing_.clear();
  auto pending = std::move(pending_);
  pending_.clear();
  auto alive = alive_;
  for (auto& [id, handler] : pending) {
    if (!*alive) return;
    handler(std::unexpected(DevToolsError{-1, kReasonConnectionClosed}));
  }
}

}  // namespace velmora::engine
