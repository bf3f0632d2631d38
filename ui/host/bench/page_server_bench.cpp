// The page server's round trip for a small command: `read_appearance`
// (which reads appearance.json) posted on a kept-alive loopback connection
// and answered, beside a bare HTTP server on a plain socket that answers the
// very bytes the page server answered, in one write, read by the same
// client in the same run. The goal is at most twice the bare server's time
// on one connection; more connections at once show whether the rate grows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "desktop/appearance.hpp"
#include "platform/shell_web.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

int connect_to(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  return fd;
}

// Reads one answer (head and Content-Length body) into `out`; false when
// the connection ended first.
bool read_answer(int fd, std::string& out) {
  out.clear();
  char buf[8192];
  size_t need = std::string::npos;
  while (need == std::string::npos || out.size() < need) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    if (need != std::string::npos) continue;
    auto head_end = out.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    auto at = out.find("Content-Length: ");
    size_t length = 0;
    if (at != std::string::npos && at < head_end) std::from_chars(out.data() + at + 16, out.data() + head_end, length);
    need = head_end + 4 + length;
  }
  return true;
}

// A kept-alive client that asks the same request again and again, and
// connects again when an answer ends the connection (the page server ends
// one after 1,000 requests).
class Client {
 public:
  Client(uint16_t port, std::string request) : port_(port), fd_(open()), request_(std::move(request)) {}
  ~Client() { ::close(fd_); }
  // A kept connection the server closed meanwhile (it closes one idle for
  // 2 s, as a loaded machine may leave it between runs) is opened again.
  const std::string& ask() {
    if (!exchange()) {
      ::close(fd_);
      fd_ = open();
      if (!exchange()) throw std::runtime_error("the connection ended");
    }
    if (answer_.find("\r\nConnection: close\r\n") < answer_.find("\r\n\r\n")) {
      ::close(fd_);
      fd_ = open();
    }
    return answer_;
  }

 private:
  bool exchange() {
    return ::send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request_.size()) &&
           read_answer(fd_, answer_);
  }
  int open() const {
    int fd = connect_to(port_);
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
  }

  uint16_t port_;
  int fd_;
  std::string request_, answer_;
};

// A thread per connection that reads a request head and its body and
// answers `answer` in one write.
class BareServer {
 public:
  explicit BareServer(std::string answer) : answer_(std::move(answer)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("bare server");
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] {
      while (true) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        connections_.emplace_back([this, fd] { serve(fd); });
      }
    });
  }
  ~BareServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    acceptor_.join();
    for (auto& t : connections_) t.join();
  }
  uint16_t port() const { return port_; }

 private:
  void serve(int fd) {
    std::string got;
    char buf[8192];
    while (true) {
      auto head_end = got.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        auto at = got.find("Content-Length: ");
        size_t length = 0;
        if (at != std::string::npos && at < head_end) std::from_chars(got.data() + at + 16, got.data() + head_end, length);
        if (got.size() >= head_end + 4 + length) {
          got.erase(0, head_end + 4 + length);
          if (::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL) < 0) break;
          continue;
        }
      }
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
  }

  std::string answer_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // joined at the end: they end when their client does
};

// The page server answering read_appearance as velmora_ui's command table
// does, from a support folder of its own, and a bare server answering what
// it answered.
struct Servers {
  velmora::testing::TempDir support;
  std::unique_ptr<velmora::shell::WebServer> page;
  std::string request;
  std::unique_ptr<BareServer> bare;

  Servers() {
    std::ofstream(support / "appearance.json") << "{\n  \"mode\": \"dark\"\n}";
    // Measured as a settings file mostly is, unchanged for a while: one
    // changed within the last two seconds is read whole each time.
    struct stat st {};
    if (::stat((support / "appearance.json").c_str(), &st) != 0) throw std::runtime_error("appearance.json");
    std::this_thread::sleep_until(std::chrono::system_clock::from_time_t(st.st_ctim.tv_sec + 4));
    velmora::shell::WebServerOptions opt;
    opt.on_call = [this](velmora::shell::WebCall call, velmora::shell::Responder r) {
      if (call.command == "fixed_answer") {
        r.ok("\"dark\"");
        return;
      }
      if (call.command != "read_appearance") return;
      auto text = velmora::serde::to_json_text(velmora_ui::read_appearance_at(support.path()));
      r.ok(text ? *text : std::string("null"));
    };
    page = std::move(*velmora::shell::WebServer::start(std::move(opt)));
    request = "POST /ipc/read_appearance HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(page->port()) +
              "\r\n" + velmora::shell::kTokenHeader + ": " + page->token() +
              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    Client probe(page->port(), request);
    std::string answer = probe.ask();
    if (answer.find("\"dark\"") == std::string::npos) throw std::runtime_error("unexpected answer: " + answer);
    bare = std::make_unique<BareServer>(answer);
  }
};

Servers& servers() {
  static Servers s;
  return s;
}

enum class Way { read_appearance, fixed_answer, bare };

void round_trips(benchmark::State& state, Way way) {
  Servers& s = servers();
  std::string request = s.request;
  if (way == Way::fixed_answer) request.replace(request.find("read_appearance"), 15, "fixed_answer");
  Client client(way == Way::bare ? s.bare->port() : s.page->port(), request);
  for (auto _ : state) benchmark::DoNotOptimize(client.ask().size());
  state.SetItemsProcessed(state.iterations());
}

void BM_PageServerReadAppearance(benchmark::State& state) { round_trips(state, Way::read_appearance); }
// The same server and answer without the command's file read: the transport alone.
void BM_PageServerFixedAnswer(benchmark::State& state) { round_trips(state, Way::fixed_answer); }
void BM_BareServerSameAnswer(benchmark::State& state) { round_trips(state, Way::bare); }
// The command's own work, appearance.json read and its answer written.
void BM_ReadAppearanceAlone(benchmark::State& state) {
  Servers& s = servers();
  for (auto _ : state)
    benchmark::DoNotOptimize(velmora::serde::to_json_text(velmora_ui::read_appearance_at(s.support.path())));
}

}  // namespace

BENCHMARK(BM_PageServerReadAppearance)->UseRealTime()->ThreadRange(1, 16);
BENCHMARK(BM_PageServerFixedAnswer)->UseRealTime()->Threads(1);
BENCHMARK(BM_BareServerSameAnswer)->UseRealTime()->ThreadRange(1, 16);
BENCHMARK(BM_ReadAppearanceAlone)->UseRealTime();
