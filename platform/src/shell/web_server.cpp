#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/shell_pool.hpp"
#include "platform/shell_web.hpp"
#include "velmora/json.hpp"
#include "velmora/thread_name.hpp"
#include "velmora/utf8.hpp"
#include "velmora/uuid.hpp"

namespace velmora::shell {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kHeartbeat = std::chrono::seconds(15);
constexpr size_t kMaxQueuedEvents = 4096;  // a stream that falls this far behind is dropped
// How often a waiting stream looks whether its reader hung up.
constexpr auto kHangUpCheck = milliseconds(500);
// A request's line and headers must be in within this time of its first
// byte; an idle connection, new or kept alive, is closed after kIdle.
constexpr auto kHeadTime = std::chrono::seconds(5);
constexpr auto kIdle = std::chrono::seconds(2);
// A started body, or a reader of the answer, may pause this long.
constexpr auto kIoTimeout = std::chrono::seconds(5);
constexpr size_t kMaxRequestsPerConnection = 1000;
// After a refusal whose body stays unread: what is still read and dropped
// before closing, so the client reads the answer rather than a reset.
constexpr size_t kDrainBytes = 256u << 10;
constexpr auto kDrainTime = milliseconds(500);
// Waits are cut into slices so a stopping server ends its connections soon.
constexpr auto kSlice = milliseconds(100);
// What the process may open is shared: the page server's connections keep
// clear of a quarter of it (at least kKeptDescriptors) and of one file for
// each worker, so the rest of the program still opens its files, sockets and
// children however many connections come. Past the budget a new connection
// is refused at once.
constexpr size_t kKeptDescriptors = 64;
constexpr size_t kMinConnections = 16, kMaxConnections = 4096;

class ConnectionStream;

// The connection the current server thread serves (set for the length of
// one connection), so handlers can reach its socket and state.
struct Connection {
  int fd = -1;
  const std::atomic<bool>* stopped = nullptr;
  Clock::time_point head_deadline{};
  bool head_read = false;
  // A request on it carried the token (or the session cookie).
  bool trusted = false;
  size_t served = 0;
  uint32_t peer = 0;  // the peer's IPv4 address, as it came
  // The request was refused with its body unread: no next request on it.
  bool close_after = false;
  // What is written to the connection; flushed to send an event as it goes.
  ConnectionStream* stream = nullptr;
};
thread_local Connection* current = nullptr;

// Ends the current connection after this answer, and says so in it.
void close_after_answer(httplib::Response& res) {
  if (current) current->close_after = true;
  res.set_header("Connection", "close");
}

// Waits until fd is ready for `events` (or hung up), the server stops, or
// the time is out. True when ready.
bool wait_ready(const Connection& c, short events, Clock::time_point until) {
  while (!c.stopped->load(std::memory_order_relaxed)) {
    auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{c.fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

// The socket as the server library reads and writes it: every read waits
// with a limit (the request head's deadline while the head is read), every
// write too, and small reads come from a buffer.
class ConnectionStream final : public httplib::Stream {
 public:
  explicit ConnectionStream(Connection& c) : c_(c) {}

  // What is written waits here until the next read, the end of the
  // answer or a check whether the socket takes more: the library writes an
  // answer's head and body apart, and they leave in one send.
  bool is_readable() const override { return pos_ < have_ || (flush() && wait_ready(c_, POLLIN, read_until())); }
  bool is_writable() const override { return flush(); }

  // What was received and not read yet.
  std::string_view buffered() const { return {buf_.data() + pos_, have_ - pos_}; }
  // The peer ended, or a read failed or timed out.
  bool ended() const { return ended_ <= 0; }
  // A whole request head is buffered, or as much as the buffer holds (the
  // library then answers a head too long).
  bool head_buffered() const { return have_ == buf_.size() || buffered().find("\r\n\r\n") != std::string_view::npos; }
  static constexpr size_t capacity() { return kBufferSize; }
  void consume(size_t n) { pos_ += std::min(n, have_ - pos_); }

  // Receives more behind what is buffered: what is there already, or with
  // `wait` what comes within the read's time. A failed or timed-out wait,
  // or the peer's end, is kept: every later read meets it at once.
  bool fill(bool wait) {
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, have_ - pos_);
      have_ -= pos_;
      pos_ = 0;
    }
    if (have_ == buf_.size()) return false;
    ssize_t n = wait ? recv_some(buf_.data() + have_, buf_.size() - have_)
                     : ::recv(c_.fd, buf_.data() + have_, buf_.size() - have_, MSG_DONTWAIT);
    if (n > 0) {
      have_ += static_cast<size_t>(n);
      return true;
    }
    if (wait || n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ended_ = n < 0 ? -1 : 0;
    return false;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ < have_) return take(ptr, size);
    if (!flush()) return -1;
    if (size >= buf_.size()) return recv_some(ptr, size);
    ssize_t n = recv_some(buf_.data(), buf_.size());
    if (n <= 0) return n;
    pos_ = 0;
    have_ = static_cast<size_t>(n);
    return take(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    out_.append(ptr, size);
    if (out_.size() >= kSendAt && !flush()) return -1;
    return static_cast<ssize_t>(size);
  }

  // Sends what was written; false once the socket failed or timed out.
  bool flush() const {
    for (size_t done = 0; !failed_ && done < out_.size();) {
      ssize_t n = ::send(c_.fd, out_.data() + done, out_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) done += static_cast<size_t>(n);
      else if (n < 0 && errno == EINTR) continue;
      else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(c_, POLLOUT, Clock::now() + kIoTimeout))
        continue;
      else failed_ = true;
    }
    out_.clear();
    return !failed_;
  }

  // Asked for every request; looked up once a connection.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (remote_.second == 0) address(false, remote_.first, remote_.second);
    ip = remote_.first, port = remote_.second;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (local_.second == 0) address(true, local_.first, local_.second);
    ip = local_.first, port = local_.second;
  }
  socket_t socket() const override { return c_.fd; }

 private:
  Clock::time_point read_until() const {
    auto io = Clock::now() + kIoTimeout;
    return c_.head_read ? io : std::min(io, c_.head_deadline);
  }
  ssize_t take(char* ptr, size_t size) {
    size_t n = std::min(size, have_ - pos_);
    std::memcpy(ptr, buf_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  // Waits (within the read's time) only when nothing is there yet. A
  // client that sent part of a request may hold the rest back until that
  // part is acknowledged (Nagle's algorithm, as a client that writes a head
  // and its body apart does): it is acknowledged at once, not 40 ms later.
  ssize_t recv_some(char* ptr, size_t size) {
    if (ended_ <= 0) return ended_;
    while (true) {
      ssize_t n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      int yes = 1;
      ::setsockopt(c_.fd, IPPROTO_TCP, TCP_QUICKACK, &yes, sizeof yes);
      if (!wait_ready(c_, POLLIN, read_until())) return -1;
    }
  }
  void address(bool local, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    int r = local ? ::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&a), &len)
                  : ::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0 || a.ss_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
  }

  static constexpr size_t kSendAt = 64u << 10;
  static constexpr size_t kBufferSize = 8192;

  Connection& c_;
  std::array<char, kBufferSize> buf_{};
  size_t pos_ = 0, have_ = 0;
  ssize_t ended_ = 1;  // 0: the peer ended; -1: failed or timed out
  mutable std::string out_;
  mutable bool failed_ = false;
  mutable std::pair<std::string, int> remote_{{}, 0}, local_{{}, 0};
};

// A request answered in memory: what the library reads comes from a
// string, what it writes is dropped.
class MemoryStream final : public httplib::Stream {
 public:
  explicit MemoryStream(std::string_view in) : in_(in) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, in_.size());
    std::memcpy(ptr, in_.data(), n);
    in_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 0; }
  void get_local_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 0; }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  std::string_view in_;
};

// A connection as it passes between the gate and the workers. `open` counts
// the connections alive; `serving`, when set, counts it among those without
// the token that a worker has.
struct Link {
  Link(int fd, const std::atomic<bool>& stopped, std::atomic<size_t>& open) : open_(open) {
    c.fd = fd;
    c.stopped = &stopped;
    c.stream = &strm;
    open_.fetch_add(1);
  }
  ~Link() {
    ::shutdown(c.fd, SHUT_RDWR);
    ::close(c.fd);
    served_untrusted(nullptr);
    open_.fetch_sub(1);
  }
  void served_untrusted(std::atomic<size_t>* serving) {
    if (serving_) serving_->fetch_sub(1);
    if ((serving_ = serving)) serving_->fetch_add(1);
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  Connection c;
  ConnectionStream strm{c};

 private:
  std::atomic<size_t>& open_;
  std::atomic<size_t>* serving_ = nullptr;
};

// Connections waiting for a request: new ones, and kept ones between their
// requests. One thread watches them all, and a connection gets a worker only
// once a whole request head is in, so a client that sends its head slowly,
// or keeps its connection open idle, holds no worker anyone needs. A head
// must be in within kHeadTime of its first byte, the first byte within kIdle.
//
// Connections that have not yet sent a request with the token (or the
// session cookie) are bounded over all peers, those waiting here and those a
// worker has alike, so however slow the workers are they leave the page its
// place in the budget of connections. Past the bound a waiting one is
// closed: from the peer address that holds the most of them waiting, its
// longest waiting one. Each address so keeps a fair share, and a flood from
// other addresses, however many, never closes a connection of an address
// that holds fewer, such as the page's, whose head may lag behind on a busy
// machine. Among addresses holding as many, one that has never sent the
// token goes first, then the one whose connection has waited longest. What
// a connection sent is read before it is closed: one whose head, as far as
// it is in, shows the token counts as the page's and stays. A connection
// with the token is never closed to make room. However many the workers
// have, a few may still wait here, so a connection just come in has its
// moment to send its head; a whole head without the token finds no worker
// past the bound, and its connection is closed.
class Gate {
 public:
  using Serve = std::function<void(std::unique_ptr<Link>)>;
  // Whether one line of a request head (the request line first) shows the
  // token or the session cookie.
  using ShowsToken = std::function<bool(std::string_view line, bool request_line)>;
  Gate(const std::atomic<bool>& stopped, Serve serve, ShowsToken shows_token)
      : stopped_(stopped), serve_(std::move(serve)), shows_token_(std::move(shows_token)) {}
  ~Gate() { stop(); }

  // `untrusted`: how many connections without the token may be held at
  // once, waiting here or served; an eighth more may wait while the
  // workers have that many.
  void start(size_t untrusted) {
    max_untrusted_ = std::max<size_t>(untrusted, 1);
    reserve_ = std::max<size_t>(max_untrusted_ / 8, 1);
    max_incoming_ = std::clamp<size_t>(untrusted / 2, 1, 64);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    thread_ = std::thread([this] { run(); });
  }

  // The connections alive: waiting here, queued for a worker or served.
  size_t connections() const { return open_.load(); }

  // Waits while some new connections are still to be taken in (handed over
  // or being taken): the listening thread keeps no further ahead of the
  // gate, whose bound then closes waiting connections without the token
  // rather than a new one being refused. The rest wait to be accepted, in
  // their order.
  void wait_for_room() {
    std::unique_lock lk(m_);
    while (!closed_ && !stopped_.load() && incoming_.size() + taking_ >= max_incoming_) taken_.wait_for(lk, kSlice);
  }

  // A new connection, from the listening thread.
  void admit(int fd) {
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const timeval slice{0, static_cast<suseconds_t>(std::chrono::microseconds(kSlice).count())};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    auto link = std::make_unique<Link>(fd, stopped_, open_);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET)
      link->c.peer = a.sin_addr.s_addr;
    hand(std::move(link));
  }

  // A kept connection back from its worker, to wait for its next request.
  void wait_again(std::unique_ptr<Link> link) {
    if (link->strm.head_buffered()) {
      // The next request is in already: it waits behind the others.
      link->c.head_deadline = Clock::now() + kHeadTime;
      return serve_(std::move(link));
    }
    hand(std::move(link));
  }

  // Closes every waiting connection and ends the thread. Idempotent.
  void stop() {
    {
      std::lock_guard lk(m_);
      if (closed_) return;
      closed_ = true;
      incoming_.clear();
      signal();
    }
    taken_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lk(m_);
    if (wake_ >= 0) ::close(wake_);
    if (epoll_ >= 0) ::close(epoll_);
    wake_ = epoll_ = -1;
  }

 private:
  // A connection without the token, in its peer's list (oldest first);
  // `order` counts them in the order they came to wait.
  struct Untrusted {
    int fd;
    uint64_t order;
  };
  struct Waiting {
    std::unique_ptr<Link> link;
    Clock::time_point deadline;
    bool started = false;  // some of the request is in
    uint32_t peer = 0;
    bool counted = false;  // among the connections without the token, at `place`
    std::list<Untrusted>::iterator place{};
    // How far the head in was looked through for the token: its whole
    // lines, and where the next line's end is looked for; npos once it
    // does not start like a request or its lines are all in.
    size_t scanned = 0, looked = 0;
  };
  // Which peer gives a connection up next: the one holding the most, then
  // one that never sent the token, then the one whose oldest came first.
  struct Rank {
    size_t count;
    bool page;
    uint64_t oldest;
    uint32_t peer;
    bool operator<(const Rank& o) const {
      if (count != o.count) return count > o.count;
      if (page != o.page) return !page;
      return oldest < o.oldest;
    }
  };
  struct Peer {
    std::list<Untrusted> waiting;
    std::set<Rank>::iterator rank;
  };

  void hand(std::unique_ptr<Link> link) {
    std::lock_guard lk(m_);
    if (closed_) return;  // the link closes as it goes
    incoming_.push_back(std::move(link));
    signal();
  }
  // With m_ held: the descriptor stays open until the thread has ended.
  void signal() {
    const uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }

  // Takes in what was handed over; its own table only this thread touches.
  void take_incoming() {
    uint64_t n;
    while (::read(wake_, &n, sizeof n) > 0) {
    }
    std::vector<std::unique_ptr<Link>> links;
    {
      std::lock_guard lk(m_);
      links.swap(incoming_);
      taking_ = links.size();
    }
    const auto now = Clock::now();
    for (auto& link : links) {
      const int fd = link->c.fd;
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.fd = fd;
      if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) continue;  // closed as it goes
      link->served_untrusted(nullptr);  // if it was, it waits here now
      // Part of a next request may have come with the last one.
      const bool started = !link->strm.buffered().empty();
      const uint32_t peer = link->c.peer;
      auto& w = waiting_[fd] = Waiting{std::move(link), now + (started ? kHeadTime : kIdle), started, peer};
      if (w.link->c.trusted || (started && head_shows_token(w))) trust(w);
      else count(fd, w);
      make_room();
    }
    {
      std::lock_guard lk(m_);
      taking_ = 0;
    }
    taken_.notify_all();
  }

  // Closes waiting connections without the token, from the peer holding
  // the most first, until no more than the bound wait or are served, or no
  // more than the reserve wait. One whose head shows the token by then
  // stays.
  void make_room() {
    while (untrusted_count_ > reserve_ && untrusted_count_ + serving_untrusted_.load() > max_untrusted_)
      (void)readable(waiting_.find(peers_.at(ranks_.begin()->peer).waiting.front().fd), true);
  }

  void drop(std::map<int, Waiting>::iterator it) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
    uncount(it->second);
    waiting_.erase(it);
  }

  // The peer's place among the others: out while it changes, then back.
  void unrank(Peer& p) {
    if (!p.waiting.empty()) ranks_.erase(p.rank);
  }
  void rank(uint32_t peer, Peer& p) {
    if (p.waiting.empty()) return (void)peers_.erase(peer);
    p.rank = ranks_.insert({p.waiting.size(), page_peers_.contains(peer), p.waiting.front().order, peer}).first;
  }
  void count(int fd, Waiting& w) {
    Peer& p = peers_[w.peer];
    unrank(p);
    w.place = p.waiting.insert(p.waiting.end(), {fd, next_order_++});
    w.counted = true;
    ++untrusted_count_;
    rank(w.peer, p);
  }
  void uncount(Waiting& w) {
    if (!w.counted) return;
    Peer& p = peers_.at(w.peer);
    unrank(p);
    p.waiting.erase(w.place);
    w.counted = false;
    --untrusted_count_;
    rank(w.peer, p);
  }
  // A connection that sent the token: it waits uncounted, and its address
  // is the page's.
  void trust(Waiting& w) {
    w.link->c.trusted = true;
    uncount(w);
    if (!page_peers_.insert(w.peer).second) return;
    if (auto it = peers_.find(w.peer); it != peers_.end()) {
      unrank(it->second);
      rank(w.peer, it->second);
    }
  }

  // Looks through the lines of the head that came in since last time;
  // true when one shows the token. A line is taken only whole.
  bool head_shows_token(Waiting& w) {
    const std::string_view in = w.link->strm.buffered();
    while (w.scanned != std::string_view::npos) {
      const size_t eol = in.find("\r\n", std::max(w.scanned, w.looked));
      if (eol == std::string_view::npos) {
        w.looked = std::max(in.size(), size_t{1}) - 1;  // a CR at the end may be a line's
        return false;
      }
      const std::string_view line = in.substr(w.scanned, eol - w.scanned);
      const bool first = w.scanned == 0;
      w.scanned = w.looked = eol + 2;
      if (line.empty() || (first && !request_line(line))) w.scanned = std::string_view::npos;
      else if (shows_token_(line, first)) return true;
    }
    return false;
  }
  static bool request_line(std::string_view line) {
    const size_t space = line.find(' ');
    return space != 0 && space != std::string_view::npos &&
           std::all_of(line.begin(), line.begin() + space, [](char ch) { return ch > ' ' && ch <= '~'; }) &&
           line.substr(space + 1).starts_with('/') && (line.ends_with(" HTTP/1.1") || line.ends_with(" HTTP/1.0"));
  }

  // Reads what came; true when the connection is gone from the table (to a
  // worker with its head, or closed because its peer ended, or because its
  // head is in without the token while the workers have as many such as the
  // bound). `making_room`: one without the token by then is closed, its
  // head in or not.
  bool readable(std::map<int, Waiting>::iterator it, bool making_room = false) {
    Waiting& w = it->second;
    ConnectionStream& strm = w.link->strm;
    const bool got = strm.fill(false);
    if (!got && strm.ended()) {
      drop(it);
      return true;
    }
    if (got && !w.started) {
      w.started = true;
      w.deadline = Clock::now() + kHeadTime;
    }
    if (got && w.counted && head_shows_token(w)) trust(w);
    if (making_room && w.counted) {
      drop(it);
      return true;
    }
    if (!strm.head_buffered()) return false;
    if (w.counted && serving_untrusted_.load() >= max_untrusted_) {
      drop(it);
      return true;
    }
    w.link->c.head_deadline = w.deadline;
    if (w.counted) w.link->served_untrusted(&serving_untrusted_);
    std::unique_ptr<Link> link = std::move(w.link);
    drop(it);
    serve_(std::move(link));
    return true;
  }

  void expire(Clock::time_point now) {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      auto next = std::next(it);
      if (it->second.deadline <= now) drop(it);
      it = next;
    }
  }

  void run() {
    set_thread_name("velmora-web-gate");
    std::array<epoll_event, 64> events;
    auto swept = Clock::now();
    while (true) {
      {
        std::lock_guard lk(m_);
        if (closed_) break;
      }
      const int n = ::epoll_wait(epoll_, events.data(), int(events.size()), int(kSweep.count()));
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == wake_) {
          take_incoming();
        } else if (auto it = waiting_.find(events[i].data.fd); it != waiting_.end()) {
          (void)readable(it);
        }
      }
      const auto now = Clock::now();
      if (now - swept >= kSweep) {
        expire(now);
        swept = now;
      }
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) drop(it++);
  }

  static constexpr auto kSweep = milliseconds(50);
  const std::atomic<bool>& stopped_;
  Serve serve_;
  ShowsToken shows_token_;
  size_t max_untrusted_ = 1, reserve_ = 1, max_incoming_ = 1;
  std::atomic<size_t> open_{0};
  // Connections without the token that workers have (as they were handed
  // over; one that sends the token then still counts until it is back).
  std::atomic<size_t> serving_untrusted_{0};
  int epoll_ = -1, wake_ = -1;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable taken_;
  bool closed_ = false;
  std::vector<std::unique_ptr<Link>> incoming_;
  size_t taking_ = 0;  // of those handed over, how many are being taken in
  // The gate thread's: the waiting connections, those without the token
  // by peer address, and the addresses the token came from.
  std::map<int, Waiting> waiting_;
  std::unordered_map<uint32_t, Peer> peers_;
  std::set<Rank> ranks_;
  size_t untrusted_count_ = 0;
  uint64_t next_order_ = 0;
  std::unordered_set<uint32_t> page_peers_;
};

// How many connections the page server may hold open at once, from the
// descriptors the process may open (see kKeptDescriptors).
size_t connection_budget() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return kMaxConnections;
  const size_t limit = static_cast<size_t>(r.rlim_cur);
  const size_t kept = std::max(limit / 4, kKeptDescriptors) + kMaxWebWorkers;
  return std::clamp(limit > kept ? limit - kept : 0, kMinConnections, kMaxConnections);
}

// Ends a connection that is not taken: the client hears a reset at once
// rather than an end that reads as a closed kept connection.
void refuse_connection(int fd) {
  const linger now{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ::close(fd);
}

// A descriptor held in reserve, given up for a moment when the process has
// none left, so a connection waiting to be accepted can still be refused.
int open_spare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// The server library with its accepting and connection loops replaced:
// connections past the budget are refused, connections wait for their
// requests at the gate, an answer leaves in one send as soon as it is done,
// a request's head has a deadline, idle connections close, and a refused
// request's unread body ends its connection.
class PageHttpServer final : public httplib::Server {
 public:
  explicit PageHttpServer(WebServer::Impl& owner) : owner_(owner) {}
  ~PageHttpServer() override { close_listener(); }
  std::atomic<bool> stopped{false};

  // The library makes some tables on their first use, as function-local
  // statics: the request methods it knows, the matchers of the routes'
  // regular expressions. It is built apart, uninstrumented, so
  // ThreadSanitizer cannot see the guard that publishes such a table and
  // reports a race wherever two connections first use one at once. One
  // request answered in memory on the starting thread makes them before any
  // connection's thread exists. Called with the routes set, before listening.
  void make_tables(std::string_view request) {
    MemoryStream strm(request);
    bool closed = false;
    (void)process_request(strm, true, closed, nullptr);
  }

  // The library listens with a backlog of 5: a burst of connections past it
  // (the page's, or clients that hold theirs) would wait seconds for the
  // kernel to retry them. Called once bound.
  void widen_backlog() {
    ::listen(svr_sock_, SOMAXCONN);
    ::fcntl(svr_sock_, F_SETFL, ::fcntl(svr_sock_, F_GETFL) | O_NONBLOCK);
  }

  // Half the budget may be held by connections without the token, waiting
  // or served, an eighth of that more wait while the workers have them all,
  // and a few more wait to be taken in; the rest stays for the page's own
  // connections.
  void open_gate() {
    budget_ = connection_budget();
    gate_.start(budget_ / 2);
  }

  // The listening thread: takes connections until stop_listening().
  void accept_loop() {
    set_thread_name("velmora-web-accept");
    int spare = open_spare();
    while (!stopped.load()) {
      gate_.wait_for_room();
      pollfd p{svr_sock_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(kSlice.count())) <= 0) continue;
      const int fd = ::accept4(svr_sock_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (gate_.connections() >= budget_) refuse_connection(fd);
        else gate_.admit(fd);
        continue;
      }
      if (errno == EMFILE || errno == ENFILE) {
        // No descriptor left, for this or another part of the program: the
        // spare one takes the waiting connection, which is refused.
        if (spare >= 0) {
          ::close(spare);
          if (const int taken = ::accept4(svr_sock_, nullptr, nullptr, SOCK_CLOEXEC); taken >= 0)
            refuse_connection(taken);
        } else {
          std::this_thread::sleep_for(kSlice);
        }
        spare = open_spare();
      } else if (errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(kSlice);
      } else if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) {
        break;  // the listening socket was shut
      }
      // Anything else (a connection that ended before it was taken, an
      // interrupted call): the next one.
    }
    if (spare >= 0) ::close(spare);
  }
  // Ends accept_loop within a moment; its thread may then be joined.
  void stop_listening() {
    stopped = true;
    if (svr_sock_ != INVALID_SOCKET) ::shutdown(svr_sock_, SHUT_RDWR);
  }

  // After the listening thread has ended: the waiting connections close,
  // the workers finish what they serve.
  void close_gate() {
    gate_.stop();
    pool_.shutdown();
    close_listener();
  }

 private:
  void close_listener() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
  }

  // One request of a connection whose head is in, on a worker; the
  // connection then goes back to the gate unless it ends.
  void serve(std::unique_ptr<Link> link) {
    Connection& c = link->c;
    ConnectionStream& strm = link->strm;
    current = &c;
    c.head_read = false;
    const bool last = c.served + 1 == kMaxRequestsPerConnection;
    ++c.served;
    bool ok = true;
    // A call as the page sends it is answered without the library's
    // request machinery; anything else, or a call that turns out not to
    // be one, goes to the library, which reads the same buffered bytes.
    if (auto keep = answer_call(owner_, strm, last)) {
      ok = *keep;
    } else {
      bool closed = false;
      ok = process_request(strm, last, closed, nullptr) && !closed;
      ok = strm.flush() && ok;
      if (c.close_after) {
        drain(c);
        ok = false;
      }
    }
    current = nullptr;
    if (ok && !last && !stopped.load()) gate_.wait_again(std::move(link));
  }

  static void drain(const Connection& c) {
    ::shutdown(c.fd, SHUT_WR);
    const auto until = Clock::now() + kDrainTime;
    char buf[16384];
    for (size_t dropped = 0; dropped < kDrainBytes && wait_ready(c, POLLIN, until);) {
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      dropped += static_cast<size_t>(n);
    }
  }

  // Answers a call read straight from the connection's buffer: nothing
  // when the buffered request is not one for it (nothing consumed then),
  // else whether the connection stays open.
  static std::optional<bool> answer_call(WebServer::Impl& owner, ConnectionStream& strm, bool last);
  static bool shows_token(const WebServer::Impl& owner, std::string_view line, bool request_line);

  WebServer::Impl& owner_;
  size_t budget_ = kMinConnections;
  // Workers only for connections whose request is in; streams keep theirs.
  WorkerPool pool_{kMaxWebWorkers, std::chrono::seconds(10)};
  Gate gate_{stopped,
             [this](std::unique_ptr<Link> link) {
               auto shared = std::make_shared<std::unique_ptr<Link>>(std::move(link));
               (void)pool_.submit([this, shared] { serve(std::move(*shared)); });
             },
             [this](std::string_view line, bool request_line) { return shows_token(owner_, line, request_line); }};
};

// Sends at once what the current connection's answer wrote so far.
bool flush_current() { return !current || !current->stream || current->stream->flush(); }

// Ends a chunked answer with its last chunk and the connection after it
// (false for the library: nothing more is written). The library's own end,
// DataSink::done, writes the last chunk from a string it makes on first
// use; the library is built apart, uninstrumented, so ThreadSanitizer sees
// nothing of the guard that publishes that string and reports a race
// whenever two streams end at once, as they do when the server stops.
bool end_chunked(httplib::DataSink& sink) {
  if (!current || !current->stream) {
    sink.done();
    return true;
  }
  static constexpr std::string_view kLastChunk = "0\r\n\r\n";
  current->stream->write(kLastChunk.data(), kLastChunk.size());
  current->stream->flush();
  return false;
}

// Whether the reader of a stream closed its end (or the socket failed).
bool hung_up(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Whether the server library would read a body for the request: a POST
// without a length is read to the end of the connection.
bool has_body(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  auto length = req.get_header_value("Content-Length");
  if (!length.empty()) return length != "0";
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE", "PRI"})
    if (req.method == method) return true;
  return false;
}

std::string random_hex(size_t bytes16_blocks) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes16_blocks; ++i)
    for (uint8_t b : random_bytes16()) {
      out.push_back(digits[b >> 4]);
      out.push_back(digits[b & 15]);
    }
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<std::string> cookie_value(const std::string& header, std::string_view name) {
  std::string_view rest = header;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    auto part = rest.substr(0, semi);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

bool same_name(std::string_view a, std::string_view b) {
  auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool is_token_char(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

// A call's request head as the page sends it: "POST /ipc/<command>
// HTTP/1.1", header lines of plain visible text, the body's length given,
// none of the fields that change how a request is read or answered.
// Whatever else a head holds (and any field this reading could take other
// than the library, such as an escape or a repeated field) is left to the
// library, so both read every head the same way.
struct CallHead {
  static constexpr size_t kMaxCookies = 4;
  size_t size = 0;            // of the head, its blank line included
  std::string_view command;   // what follows "/ipc/", still percent-encoded
  std::string_view host, origin, token, window, connection;  // empty: not sent
  std::array<std::string_view, kMaxCookies> cookies{};
  size_t cookie_count = 0;
  uint64_t length = 0;
};

std::optional<CallHead> read_call_head(std::string_view data) {
  constexpr std::string_view kStart = "POST /ipc/", kVersion = " HTTP/1.1";
  const size_t end = data.find("\r\n\r\n");
  if (end == std::string_view::npos || !data.starts_with(kStart)) return std::nullopt;
  CallHead head;
  head.size = end + 4;
  std::string_view rest = data.substr(0, end + 2);
  const size_t line_end = rest.find("\r\n");
  std::string_view line = rest.substr(0, line_end);
  if (!line.ends_with(kVersion)) return std::nullopt;
  head.command = line.substr(kStart.size(), line.size() - kStart.size() - kVersion.size());
  if (head.command.empty()) return std::nullopt;
  for (char ch : head.command)
    if (ch <= ' ' || ch > '~' || ch == '?' || ch == '#') return std::nullopt;
  bool has_length = false;
  for (rest.remove_prefix(line_end + 2); !rest.empty();) {
    const size_t eol = rest.find("\r\n");
    line = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    if (value.empty() || value.back() == ' ' || value.back() == '\t') return std::nullopt;
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return std::nullopt;
    for (char ch : value)
      if ((ch < ' ' && ch != '\t') || ch > '~') return std::nullopt;
    auto field = [&](std::string_view& into) {
      if (!into.empty() || value.find('%') != std::string_view::npos) return false;
      into = value;
      return true;
    };
    if (same_name(name, "Host")) {
      if (!field(head.host)) return std::nullopt;
    } else if (same_name(name, "Origin")) {
      if (!field(head.origin)) return std::nullopt;
    } else if (same_name(name, kTokenHeader)) {
      if (!field(head.token)) return std::nullopt;
    } else if (same_name(name, kWindowHeader)) {
      if (!field(head.window)) return std::nullopt;
    } else if (same_name(name, "Connection")) {
      if (!field(head.connection) || (value != "close" && value != "keep-alive" && value != "Keep-Alive"))
        return std::nullopt;
    } else if (same_name(name, "Cookie")) {
      if (head.cookie_count == CallHead::kMaxCookies || value.find('%') != std::string_view::npos) return std::nullopt;
      head.cookies[head.cookie_count++] = value;
    } else if (same_name(name, "Content-Length")) {
      auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), head.length);
      if (has_length || ec != std::errc() || at != value.data() + value.size() || (value.size() > 1 && value[0] == '0'))
        return std::nullopt;
      has_length = true;
    } else if (same_name(name, "Transfer-Encoding") || same_name(name, "Expect") || same_name(name, "Range")) {
      return std::nullopt;
    }
  }
  if (!has_length || head.host.empty()) return std::nullopt;
  return head;
}

std::string_view status_text(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 503: return "Service Unavailable";
    default: return {};
  }
}

struct Stream {
  std::string window;
  int fd = -1;  // its connection's socket, to see the reader hang up
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool closed = false;
  bool greeted = false;
};

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

std::string sse_frame(std::string_view event, std::string_view data) {
  std::string out = fmt::format("event: {}\n", event);
  size_t start = 0;
  while (true) {
    auto nl = data.find('\n', start);
    auto line = data.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += "data: ";
    out += line;
    out += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  out += '\n';
  return out;
}

}  // namespace

std::string json_quote(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> file_address_path(std::string_view encoded) {
  auto decoded = percent_decode(encoded);
  if (!decoded || decoded->empty() || decoded->front() != '/' || decoded->find('\0') != std::string::npos)
    return std::nullopt;
  for (size_t start = 1; start <= decoded->size();) {
    auto end = decoded->find('/', start);
    if (end == std::string::npos) end = decoded->size();
    std::string_view part(decoded->data() + start, end - start);
    if (part == "." || part == "..") return std::nullopt;
    start = end + 1;
  }
  return decoded;
}

uint16_t default_port_for_user(uid_t uid) { return static_cast<uint16_t>(20000 + uid % 10000); }

struct WebServer::Impl {
  WebServerOptions opt;
  PageHttpServer http{*this};
  std::thread listener;
  uint16_t port = 0;
  std::string token, session, cookie;
  std::vector<std::filesystem::path> roots;        // canonical
  std::vector<std::filesystem::path> given_roots;  // as configured, same order
  std::atomic<bool> stopping{false};
  mutable std::mutex streams_m;
  std::vector<std::shared_ptr<Stream>> streams;

  std::string host_ok[2];
  std::string origin_ok[2];

  // An answer to a call: the transport's own texts are "application/json",
  // the command's answers name their charset.
  struct Answer {
    int status = 200;
    std::string body;
    const char* type = kReplyType;
  };
  static constexpr const char* kTextType = "application/json";
  static constexpr const char* kReplyType = "application/json; charset=utf-8";

  static Answer text_answer(int status, std::string_view text) { return {status, json_quote(text), kTextType}; }
  static void set_answer(httplib::Response& res, Answer a) {
    res.status = a.status;
    res.set_content(std::move(a.body), a.type);
  }
  void reply_text(httplib::Response& res, int status, std::string_view text) {
    set_answer(res, text_answer(status, text));
  }

  bool our_host(std::string_view host) const { return host == host_ok[0] || host == host_ok[1]; }
  bool our_origin(std::string_view origin) const { return origin == origin_ok[0] || origin == origin_ok[1]; }
  bool session_cookie_ok(const std::string& header) const {
    auto v = cookie_value(header, cookie);
    return v && same_secret(*v, session);
  }

  bool token_ok(const httplib::Request& req, bool query_allowed) const {
    const bool ok = token_given(req, query_allowed);
    if (ok && current) current->trusted = true;
    return ok;
  }
  bool token_given(const httplib::Request& req, bool query_allowed) const {
    if (req.has_header(kTokenHeader)) return same_secret(req.get_header_value(kTokenHeader), token);
    if (query_allowed && req.has_param("token")) return same_secret(req.get_param_value("token"), token);
    for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i)
      if (session_cookie_ok(req.get_header_value("Cookie", i))) return true;
    return false;
  }

  // Whether one line of a request head, read before the rest is in, shows
  // the token: the request line in its query (as the event stream sends
  // it), a header line as its field or the session cookie.
  bool shows_token(std::string_view line, bool request_line) const {
    if (request_line) {
      const size_t query = line.find('?'), end = line.rfind(' ');
      if (query == std::string_view::npos || query > end) return false;
      for (std::string_view rest = line.substr(query + 1, end - query - 1); !rest.empty();) {
        const std::string_view param = rest.substr(0, rest.find('&'));
        if (param.starts_with("token=") && same_secret(param.substr(6), token)) return true;
        rest.remove_prefix(std::min(rest.size(), param.size() + 1));
      }
      return false;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (same_name(line.substr(0, colon), kTokenHeader)) return same_secret(value, token);
    return same_name(line.substr(0, colon), "Cookie") && session_cookie_ok(std::string(value));
  }

  std::string window_of(const httplib::Request& req) const {
    if (req.has_header(kWindowHeader)) return req.get_header_value(kWindowHeader);
    if (req.has_param("window")) return req.get_param_value("window");
    return kMainWindow;
  }

  // Checks made on every request once its head is in, before any body is
  // read: a foreign page (or a DNS name rebound to 127.0.0.1) gets nothing,
  // not even the page files; a body is read only for a call or the session
  // with the token, and only up to its limit. True when refused (res holds
  // the answer); a refused body is never read and ends the connection.
  bool refuse(const httplib::Request& req, httplib::Response& res) {
    if (current) current->head_read = true;
    const bool body = has_body(req);
    auto refused = [&](int status, std::string_view text) {
      reply_text(res, status, text);
      if (body) close_after_answer(res);
      return true;
    };
    if (!our_host(req.get_header_value("Host"))) return refused(403, kBadHostText);
    if (req.has_header("Origin") && !our_origin(req.get_header_value("Origin"))) return refused(403, kBadOriginText);
    // The page's requests for its own files carry the session cookie once
    // it has one: its kept connection then waits as one with the token.
    if (current && !current->trusted && token_given(req, false)) current->trusted = true;
    if (!body) return false;
    const bool takes_body = req.method == "POST" && (req.path.starts_with("/ipc/") || req.path == "/session");
    if (!takes_body) return refused(404, "not found");
    if (!token_ok(req, false)) return refused(401, kBadTokenText);
    if (req.has_header("Content-Length")) {
      const std::string text = req.get_header_value("Content-Length");
      uint64_t length = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
      if (ec != std::errc() || end != text.data() + text.size()) return refused(400, kBadBodyText);
      if (length > opt.max_body_bytes) return refused(413, kBodyTooLargeText);
    }
    return false;
  }

  // A body read up to its limit; nothing when it is too long or cut short
  // (the answer is then set and the connection ends after it).
  std::optional<std::string> read_body(const httplib::ContentReader& reader, httplib::Response& res) {
    std::string body;
    bool too_long = false;
    bool whole = reader([&](const char* data, size_t n) {
      if (body.size() + n > opt.max_body_bytes) {
        too_long = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (whole && !too_long) return body;
    close_after_answer(res);
    if (too_long) reply_text(res, 413, kBodyTooLargeText);
    else reply_text(res, 400, kBadBodyText);
    return std::nullopt;
  }

  void serve_page(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path == "/" ? "/index.html" : req.path;
    const EmbeddedAsset* a = find_asset(opt.assets, path);
    if (!a) {
      reply_text(res, 404, "not found");
      return;
    }
    auto bytes = brotli_decompress(a->brotli);
    if (!bytes) {
      reply_text(res, 500, bytes.error());
      return;
    }
    if (path == "/index.html" && opt.on_page_load) opt.on_page_load(window_of(req));
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(*bytes), std::string(content_type_for(path)).c_str());
  }

  void handle_call(const httplib::Request& req, std::string body, httplib::Response& res) {
    if (!token_ok(req, false)) return reply_text(res, 401, kBadTokenText);
    auto raw = std::string_view(req.target).substr(0, req.target.find('?'));
    set_answer(res, call(raw.substr(std::string_view("/ipc/").size()), std::move(body), window_of(req)));
  }

  // Runs a call (its command still percent-encoded) and waits for its answer.
  Answer call(std::string_view encoded_command, std::string body, std::string window) {
    auto command = percent_decode(encoded_command);
    if (!command) return text_answer(400, "잘못된 명령 주소입니다");
    if (!utf8::valid(body)) return text_answer(400, kNotUtf8Text);
    if (stopping) return text_answer(503, kShuttingDownText);
    if (body.empty()) body = "{}";
    auto [responder, waiter] = Responder::create();
    if (opt.on_call) opt.on_call({std::move(*command), std::move(body), std::move(window)}, std::move(responder));
    else responder = Responder();
    std::optional<Reply> reply;
    while (!(reply = waiter.wait_for(std::chrono::milliseconds(200))))
      if (stopping) return text_answer(503, kShuttingDownText);
    Answer a{200, std::move(reply->json), kReplyType};
    switch (reply->kind) {
      case ReplyKind::ok: break;
      case ReplyKind::error: a.status = 400; break;
      case ReplyKind::forbidden: a.status = 403; break;
      case ReplyKind::unauthorized: a.status = 401; break;
    }
    return a;
  }

  // What the library's routes would answer a call read by read_call_head,
  // written in one piece: nothing when the call is not one this can answer
  // alike (a refusal, an address or body the call would refuse, a body
  // that does not fit the connection's buffer), and nothing consumed then.
  std::optional<bool> answer_call(ConnectionStream& strm, bool last) {
    if (strm.buffered().empty()) strm.fill(false);
    auto head = read_call_head(strm.buffered());
    if (!head || stopping) return std::nullopt;
    if (!our_host(head->host) || (!head->origin.empty() && !our_origin(head->origin))) return std::nullopt;
    bool authorised = !head->token.empty() && same_secret(head->token, token);
    for (size_t i = 0; head->token.empty() && i < head->cookie_count && !authorised; ++i)
      authorised = session_cookie_ok(std::string(head->cookies[i]));
    if (!authorised || head->length > opt.max_body_bytes || head->size + head->length > ConnectionStream::capacity())
      return std::nullopt;
    auto command = percent_decode(head->command);
    if (!command || command->find_first_of("\r\n") != std::string::npos) return std::nullopt;
    if (current) current->head_read = true, current->trusted = true;
    const size_t whole = head->size + static_cast<size_t>(head->length);
    if (strm.buffered().size() < whole) {
      // A body that does not come in time is left to the library, which
      // then meets the same end and answers as it does.
      while (strm.buffered().size() < whole)
        if (!strm.fill(true)) return std::nullopt;
      head = read_call_head(strm.buffered());  // the buffer moved
    }
    std::string body(strm.buffered().substr(head->size, static_cast<size_t>(head->length)));
    if (!utf8::valid(body)) return std::nullopt;
    std::string window(head->window.empty() ? std::string_view(kMainWindow) : head->window);
    const std::string encoded(head->command);
    const bool close = last || head->connection == "close";
    strm.consume(whole);
    const Answer a = call(encoded, std::move(body), std::move(window));
    // The library's answer: its fields in its order (by name), its reason
    // phrases, the policy of every answer, the kept connection's terms.
    fmt::memory_buffer out;
    auto to = std::back_inserter(out);
    fmt::format_to(to, "HTTP/1.1 {} {}\r\n", a.status, status_text(a.status));
    if (close) fmt::format_to(to, "Connection: close\r\n");
    fmt::format_to(to, "Content-Length: {}\r\n", a.body.size());
    if (!opt.content_security_policy.empty())
      fmt::format_to(to, "Content-Security-Policy: {}\r\n", opt.content_security_policy);
    fmt::format_to(to, "Content-Type: {}\r\n", a.type);
    if (!close) fmt::format_to(to, "Keep-Alive: timeout={}, max={}\r\n", kIdle.count(), kMaxRequestsPerConnection);
    fmt::format_to(to, "\r\n");
    strm.write(out.data(), out.size());
    strm.write(a.body.data(), a.body.size());
    return strm.flush() && !close;
  }

  void handle_session(const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req, false) || !req.has_header(kTokenHeader)) return reply_text(res, 401, kBadTokenText);
    res.status = 204;
    res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookie, session));
  }

  void handle_events(const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req, true)) return reply_text(res, 401, kBadTokenText);
    std::string window = window_of(req);
    if (!opt.allowed || !opt.allowed(window, kListenCommand))
      return reply_text(res, 403, fmt::format("Command {} not allowed by ACL", kListenCommand));
    if (stopping) return reply_text(res, 503, kShuttingDownText);
    auto stream = std::make_shared<Stream>();
    stream->window = window;
    stream->fd = current ? current->fd : -1;
    {
      std::lock_guard lk(streams_m);
      if (streams.size() >= kMaxEventStreams)
        return reply_text(res, 503, fmt::format(fmt::runtime(kTooManyStreamsFormat), kMaxEventStreams));
      streams.push_back(stream);
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](size_t, httplib::DataSink& sink) {
          std::unique_lock lk(stream->m);
          if (!stream->greeted) {
            stream->greeted = true;
            lk.unlock();
            return sink.write(": connected\n\n", 13) && flush_current();
          }
          // Waited in slices: a reader that hung up ends its stream within
          // one, not at the next heartbeat, so it stops counting at once.
          const auto beat = Clock::now() + kHeartbeat;
          while (stream->queue.empty() && !stream->closed && Clock::now() < beat) {
            stream->cv.wait_for(lk, kHangUpCheck, [&] { return !stream->queue.empty() || stream->closed; });
            if (stream->queue.empty() && !stream->closed && hung_up(stream->fd)) return false;
          }
          if (stream->closed && stream->queue.empty()) {
            lk.unlock();
            return end_chunked(sink);
          }
          if (stream->queue.empty()) {
            lk.unlock();
            return sink.write(": ping\n\n", 8) && flush_current();
          }
          std::string out;
          while (!stream->queue.empty()) {
            out += stream->queue.front();
            stream->queue.pop_front();
          }
          lk.unlock();
          return sink.write(out.data(), out.size()) && flush_current();
        },
        [this, stream](bool) {
          std::lock_guard lk(streams_m);
          std::erase(streams, stream);
        });
  }

  // The server library answers ranges past the end with a length it cannot
  // send, so a range is fitted to the file first: its end cut at the last
  // byte, one that starts past the end refused (416), and several ranges
  // answered with the whole file, as a server may.
  bool fit_range(const httplib::Request& req, httplib::Response& res, ssize_t size) {
    auto& ranges = const_cast<httplib::Ranges&>(req.ranges);
    if (ranges.size() > 1) ranges.clear();
    if (ranges.empty()) return true;
    auto [first, last] = ranges.front();
    ssize_t start, end = size - 1;
    if (first < 0) {
      start = last > 0 ? std::max<ssize_t>(0, size - last) : size;
    } else {
      start = first;
      if (last >= 0 && last < end) end = last;
    }
    if (size == 0 || start >= size || start > end) {
      res.status = 416;
      res.set_header("Content-Range", fmt::format("bytes */{}", size));
      return false;
    }
    ranges.front() = {start, end};
    return true;
  }

  // A file address: an absolute path, percent-encoded after "/asset". The
  // path may not name "." or ".." anywhere, and the file it resolves to
  // (symbolic links followed) must be a regular file below a scope root.
  void handle_file(const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req, false)) return reply_text(res, 401, kBadTokenText);
    auto raw = std::string_view(req.target).substr(0, req.target.find('?'));
    auto decoded = file_address_path(raw.substr(std::string_view("/asset").size()));
    if (!decoded) return reply_text(res, 403, kOutOfScopeText);
    auto below = [](const std::filesystem::path& p, const std::filesystem::path& root) {
      auto rel = p.lexically_relative(root);
      return !rel.empty() && *rel.begin() != ".." && rel != ".";
    };
    const std::filesystem::path asked(*decoded);
    bool named_inside = false;
    for (size_t i = 0; i < roots.size(); ++i)
      named_inside = named_inside || below(asked, roots[i]) || below(asked, given_roots[i]);
    if (!named_inside) return reply_text(res, 403, kOutOfScopeText);
    char* real = ::realpath(decoded->c_str(), nullptr);
    if (!real) return reply_text(res, 404, "not found");
    std::filesystem::path resolved(real);
    std::free(real);
    bool inside = false;
    for (const auto& root : roots) inside = inside || below(resolved, root);
    if (!inside) return reply_text(res, 403, kOutOfScopeText);
    // Only a regular file is opened: opening a FIFO for reading would wait
    // for a writer. O_NONBLOCK covers one swapped in after the check.
    struct stat st{};
    if (::stat(resolved.c_str(), &st) != 0) return reply_text(res, 404, "not found");
    if (!S_ISREG(st.st_mode)) return reply_text(res, 403, kOutOfScopeText);
    auto file = std::make_shared<OpenFile>();
    file->fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file->fd < 0 || ::fstat(file->fd, &st) != 0) return reply_text(res, 404, "not found");
    if (!S_ISREG(st.st_mode)) return reply_text(res, 403, kOutOfScopeText);
    if (!fit_range(req, res, static_cast<ssize_t>(st.st_size))) return;
    // The status stays unset: the server makes it 206 for a range request.
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("Cache-Control", "no-cache");
    res.set_content_provider(
        static_cast<size_t>(st.st_size), std::string(content_type_for(resolved.string())),
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
          char buf[65536];
          while (length > 0) {
            ssize_t n = ::pread(file->fd, buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
            if (n <= 0) return false;
            if (!sink.write(buf, static_cast<size_t>(n))) return false;
            offset += static_cast<size_t>(n);
            length -= static_cast<size_t>(n);
          }
          return true;
        });
  }
};

std::optional<bool> PageHttpServer::answer_call(WebServer::Impl& owner, ConnectionStream& strm, bool last) {
  return owner.answer_call(strm, last);
}
bool PageHttpServer::shows_token(const WebServer::Impl& owner, std::string_view line, bool request_line) {
  return owner.shows_token(line, request_line);
}

WebServer::WebServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebServer::~WebServer() { stop(); }

Result<std::unique_ptr<WebServer>> WebServer::start(WebServerOptions options) {
  auto impl = std::make_unique<Impl>();
  Impl& s = *impl;
  s.opt = std::move(options);
  s.token = random_hex(2);
  s.session = random_hex(2);
  for (const auto& root : s.opt.file_roots) {
    std::error_code ec;
    auto canon = std::filesystem::weakly_canonical(root, ec);
    if (!ec) {
      s.roots.push_back(canon);
      s.given_roots.push_back(root.lexically_normal());
    }
  }

  auto& http = s.http;
  http.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(kIdle).count());
  http.set_keep_alive_max_count(kMaxRequestsPerConnection);
  // Address reuse only: a shared port (SO_REUSEPORT) would let another
  // process of this user take half of our connections.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http.set_payload_max_length(s.opt.max_body_bytes);
  // Default headers go on every answer, refusals and streams included.
  if (!s.opt.content_security_policy.empty())
    http.set_default_headers({{"Content-Security-Policy", s.opt.content_security_policy}});
  using Handled = httplib::Server::HandlerResponse;
  http.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
    return s.refuse(req, res) ? Handled::Handled : Handled::Unhandled;
  });
  // A client that waits for "100 Continue" before its body hears the
  // refusal instead.
  http.set_expect_100_continue_handler(
      [&s](const httplib::Request& req, httplib::Response& res) { return s.refuse(req, res) ? res.status : 100; });
  // The handlers read a body themselves, within its limit. The library
  // gives every POST to a handler that reads, body or none.
  http.Post(R"(/ipc/.+)", [&s](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    if (auto body = s.read_body(read, res)) s.handle_call(req, std::move(*body), res);
  });
  http.Post("/session", [&s](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    if (s.read_body(read, res)) s.handle_session(req, res);
  });
  http.Get("/events", [&s](const httplib::Request& req, httplib::Response& res) { s.handle_events(req, res); });
  http.Get(R"(/asset/.*)", [&s](const httplib::Request& req, httplib::Response& res) { s.handle_file(req, res); });
  http.Get(R"(/.*)", [&s](const httplib::Request& req, httplib::Response& res) { s.serve_page(req, res); });

  int port = -1;
  if (s.opt.preferred_port != 0 && http.bind_to_port("127.0.0.1", s.opt.preferred_port))
    port = s.opt.preferred_port;
  if (port < 0) port = http.bind_to_any_port("127.0.0.1");
  if (port <= 0) return fail("127.0.0.1에 웹 서버를 열 수 없습니다");
  http.widen_backlog();
  s.port = static_cast<uint16_t>(port);
  s.cookie = fmt::format("velmora_session_{}", s.port);
  s.host_ok[0] = fmt::format("127.0.0.1:{}", s.port);
  s.host_ok[1] = fmt::format("localhost:{}", s.port);
  s.origin_ok[0] = "http://" + s.host_ok[0];
  s.origin_ok[1] = "http://" + s.host_ok[1];
  // A page address that names no file: routed and answered 404, nothing else.
  s.http.make_tables(fmt::format("GET /.tables HTTP/1.1\r\nHost: {}\r\n\r\n", s.host_ok[0]));
  s.http.open_gate();
  s.listener = std::thread([&s] { s.http.accept_loop(); });
  return std::unique_ptr<WebServer>(new WebServer(std::move(impl)));
}

uint16_t WebServer::port() const { return impl_->port; }
const std::string& WebServer::token() const { return impl_->token; }
std::string WebServer::origin() const { return impl_->origin_ok[0]; }
std::string WebServer::page_url() const { return fmt::format("{}/#token={}", origin(), impl_->token); }
std::string WebServer::cookie_name() const { return impl_->cookie; }

void WebServer::emit(std::string_view window, std::string_view event, std::string_view payload_json) {
  std::string frame = sse_frame(event, payload_json);
  std::lock_guard lk(impl_->streams_m);
  for (const auto& s : impl_->streams) {
    if (!window.empty() && s->window != window) continue;
    {
      std::lock_guard sl(s->m);
      if (s->queue.size() >= kMaxQueuedEvents) s->closed = true;
      else s->queue.push_back(frame);
    }
    s->cv.notify_all();
  }
}

size_t WebServer::stream_count(std::string_view window) const {
  std::lock_guard lk(impl_->streams_m);
  size_t n = 0;
  for (const auto& s : impl_->streams)
    if (window.empty() || s->window == window) ++n;
  return n;
}

void WebServer::stop() {
  if (!impl_ || impl_->stopping.exchange(true)) return;
  {
    std::lock_guard lk(impl_->streams_m);
    for (const auto& s : impl_->streams) {
      {
        std::lock_guard sl(s->m);
        s->closed = true;
      }
      s->cv.notify_all();
    }
  }
  impl_->http.stop_listening();
  if (impl_->listener.joinable()) impl_->listener.join();
  impl_->http.close_gate();
}

}  // namespace velmora::shell
