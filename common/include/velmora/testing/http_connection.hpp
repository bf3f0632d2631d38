#pragma once
// A kept-alive HTTP/1.1 connection to 127.0.0.1 for tests: answers one after
// another on it, requests sent in pieces, bodies sent without end, streams
// held open.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::testing {

struct HttpAnswer {
  int status = 0;
  std::string head, body;
};

class HttpConnection {
 public:
  // `from`: the loopback address the connection comes from (127.0.0.2 ...
  // are this machine's too), the system's choice when null.
  explicit HttpConnection(uint16_t port, const char* from = nullptr)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (from) {
      if (::inet_pton(AF_INET, from, &addr.sin_addr) != 1 ||
          ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return;
    }
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~HttpConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  HttpConnection(HttpConnection&& o) noexcept
      : got(std::move(o.got)), fd_(std::exchange(o.fd_, -1)), connected_(o.connected_) {}
  HttpConnection& operator=(HttpConnection&&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Reads until `text` has arrived (true), the peer closed, or the time ran out.
  bool read_until(std::string_view text, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (got.find(text) == std::string::npos)
      if (read_some(until) <= 0) return false;
    return true;
  }
  // Reads until the peer closes (true) or the time runs out.
  bool read_to_close(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      const ssize_t n = read_some(until);
      if (n == 0) return true;
      if (n < 0) return errno != ETIMEDOUT;
    }
  }
  // One answer with a Content-Length, taken off what arrived.
  HttpAnswer answer(std::chrono::milliseconds limit) {
    HttpAnswer r;
    const auto until = std::chrono::steady_clock::now() + limit;
    size_t end;
    while ((end = got.find("\r\n\r\n")) == std::string::npos)
      if (read_some(until) <= 0) return r;
    const auto at = got.find("Content-Length: ");
    const size_t length = at < end ? std::stoul(got.substr(at + 16, end - at - 16)) : 0;
    while (got.size() < end + 4 + length)
      if (read_some(until) <= 0) return r;
    if (got.size() > 12) r.status = std::stoi(got.substr(9, 3));
    r.head = got.substr(0, end);
    r.body = got.substr(end + 4, length);
    got.erase(0, end + 4 + length);
    return r;
  }

  // The status of the answer that arrived first, 0 before one did.
  int status() const { return got.size() > 12 && got.starts_with("HTTP/1.") ? std::stoi(got.substr(9, 3)) : 0; }

  std::string got;  // what arrived and was not taken as an answer

 private:
  // >0 bytes read, 0 at the end, <0 on a failure (ETIMEDOUT: time ran out).
  ssize_t read_some(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    return n;
  }

  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace velmora::testing
