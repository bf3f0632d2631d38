// The bootstrap namespace and dead-name notifications of the Mach stand-in.
// One background thread per process serves both: it hands out send rights to
// the services this process registered, and turns hung-up send rights that
// someone asked to watch into dead-name notifications.
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "mach_space.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/os_error.hpp"
#include "velmora/thread_name.hpp"

namespace velmora::platform::mach {
namespace detail {
namespace {

constexpr std::uint64_t kListenerTag = 1ull << 62;
constexpr std::uint64_t kWatchTag = 2ull << 62;
constexpr std::uint64_t kTagMask = 3ull << 62;
// A look-up waits this long for the service's process to hand the right over.
constexpr int kLookUpReplyMs = 2000;
constexpr std::uint32_t kHandshakeMagic = 0x564d4231;  // "VMB1"

struct Handshake {
  std::uint32_t magic;
  std::uint32_t slot;
};


void serve_look_up(int listen_fd, const std::shared_ptr<SendEnd>& service) {
  for (;;) {
    int conn = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Only the same user may reach the service, as in a per-user domain.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid()) {
      Handshake hs{kHandshakeMagic, service->slot};
      int fds[2] = {service->fd, service->slab->fd};
      send_raw(conn, &hs, sizeof hs, fds, 2, false);
    }
    ::close(conn);
  }
}

void background_loop(int epfd) {
  velmora::set_thread_name("velmora-mach");
  epoll_event events[32];
  for (;;) {
    int n = epoll_wait(epfd, events, 32, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      std::uint64_t tag = events[i].data.u64;
      Space& s = space();
      if ((tag & kTagMask) == kListenerTag) {
        int fd = -1;
        std::shared_ptr<SendEnd> service;
        {
          std::lock_guard lock(s.mu);
          if (s.epfd != epfd) return;  // forked away
          auto it = s.listeners.find(tag);
          if (it == s.listeners.end()) continue;
          fd = ::dup(it->second.fd);
          service = it->second.service;
        }
        if (fd >= 0) {
          serve_look_up(fd, service);
          ::close(fd);
        }
      } else if ((tag & kTagMask) == kWatchTag) {
        std::shared_ptr<SendEnd> notify;
        port_t dead = 0;
        {
          std::lock_guard lock(s.mu);
          if (s.epfd != epfd) return;
          auto it = s.watches.find(tag);
          if (it == s.watches.end()) continue;
          dead = it->second;
          s.watches.erase(it);
          auto e = s.names.find(dead);
          if (e == s.names.end() || e->second.watch != tag) continue;
          Entry& entry = e->second;
          if (entry.send) epoll_ctl(epfd, EPOLL_CTL_DEL, entry.send->fd, nullptr);
          entry.watch = 0;
          entry.dead = true;
          auto n2 = s.names.find(entry.notify);
          entry.notify = 0;
          if (n2 != s.names.end() && n2->second.recv) notify = n2->second.send;
        }
        if (notify) deliver_dead_name(notify, dead);
      }
    }
  }
}

std::string encode_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || (c == '.' && i > 0);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The socket address of a service; false when the name cannot have one.
bool service_address(const BootstrapPort& bs, std::string_view name, sockaddr_un* addr,
                     std::string* path) {
  if (name.empty()) return false;
  *path = (bs.dir / (encode_name(name) + ".sock")).string();
  if (path->size() >= sizeof addr->sun_path) return false;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path->c_str(), path->size() + 1);
  return true;
}

}  // namespace

void deliver_dead_name(const std::shared_ptr<SendEnd>& notify, port_t dead) {
  std::uint8_t msg[kDeadNameNotificationSize + 4] = {};
  mach_msg_header_t h{msgh_bits(MACH_MSG_TYPE_MOVE_SEND_ONCE, 0),
                      static_cast<std::uint32_t>(kDeadNameNotificationSize), 0, 0, 0,
                      MACH_NOTIFY_DEAD_NAME};
  std::memcpy(msg, &h, sizeof h);
  msg[kHeaderSize + 4] = 1;  // NDR record: little-endian integers
  std::memcpy(msg + kDeadNameOffset, &dead, sizeof dead);
  std::uint32_t trailer = kSystemSender;
  std::memcpy(msg + kDeadNameNotificationSize, &trailer, sizeof trailer);
  // Notifications do not wait for queue room, as the kernel's don't.
  notify->queue().count.fetch_add(1, std::memory_order_acq_rel);
  if (send_raw(notify->fd, msg, sizeof msg, nullptr, 0, true) != 0) {
    auto& q = notify->queue();
    std::int32_t c = q.count.load();
    while (c > 0 && !q.count.compare_exchange_weak(c, c - 1)) {
    }
  }
}

bool ensure_background_locked(Space& s) {
  if (s.epfd >= 0) return true;
  int epfd = epoll_create1(EPOLL_CLOEXEC);
  if (epfd < 0) return false;
  try {
    std::thread(background_loop, epfd).detach();
  } catch (...) {
    ::close(epfd);
    return false;
  }
  s.epfd = epfd;
  return true;
}

void unwatch_locked(Space& s, Entry& e) {
  if (e.watch == 0) return;
  if (e.send && s.epfd >= 0) epoll_ctl(s.epfd, EPOLL_CTL_DEL, e.send->fd, nullptr);
  s.watches.erase(e.watch);
  e.watch = 0;
  e.notify = 0;
}

void remove_listeners_locked(Space& s, port_t port) {
  for (auto it = s.listeners.begin(); it != s.listeners.end();) {
    if (it->second.port != port) {
      ++it;
      continue;
    }
    Listener& l = it->second;
    if (s.epfd >= 0) epoll_ctl(s.epfd, EPOLL_CTL_DEL, l.fd, nullptr);
    // Remove the file only while it is still the one we bound.
    struct stat st{};
    if (!l.path.empty() && lstat(l.path.c_str(), &st) == 0 && st.st_ino == l.path_ino)
      ::unlink(l.path.c_str());
    end_signals::keep_at_end(l.path);
    ::close(l.fd);
    it = s.listeners.erase(it);
  }
}

}  // namespace detail

kern_return_t port_request_dead_name_notification(port_t name, port_t notify, port_t* previous) {
  if (previous) *previous = 0;
  detail::Space& s = detail::space();
  std::lock_guard lock(s.mu);
  auto it = s.names.find(name);
  if (it == s.names.end()) return KERN_INVALID_NAME;
  detail::Entry& e = it->second;
  if (e.send_refs == 0) return KERN_INVALID_RIGHT;
  detail::unwatch_locked(s, e);
  if (notify == 0) return KERN_SUCCESS;
  auto n = s.names.find(notify);
  if (n == s.names.end() || !n->second.recv) return KERN_INVALID_RIGHT;
  if (e.dead || !e.send) {
    // Already dead: the notification goes out at once.
    auto target = n->second.send;
    detail::deliver_dead_name(target, name);
    return KERN_SUCCESS;
  }
  if (!detail::ensure_background_locked(s)) return KERN_RESOURCE_SHORTAGE;
  std::uint64_t id = detail::kWatchTag | s.next_id++;
  epoll_event ev{};
  ev.events = EPOLLONESHOT;  // hang-up is always reported; once is enough
  ev.data.u64 = id;
  if (epoll_ctl(s.epfd, EPOLL_CTL_ADD, e.send->fd, &ev) != 0) return KERN_RESOURCE_SHORTAGE;
  s.watches[id] = name;
  e.watch = id;
  e.notify = notify;
  return KERN_SUCCESS;
}

std::filesystem::path bootstrap_namespace_dir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return std::filesystem::path(xdg) / "velmora-mach";
  return std::filesystem::path("/tmp") / ("velmora-mach-" + std::to_string(geteuid()));
}

Result<BootstrapPort> task_get_bootstrap_port() {
  auto dir = bootstrap_namespace_dir();
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create " + dir.string() + ": " + last_os_error());
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0) return fail("cannot inspect " + dir.string() + ": " + last_os_error());
  // In a shared /tmp someone else may have made the folder first.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return fail(dir.string() + " is not a folder of this user");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return fail("cannot make " + dir.string() + " private: " + last_os_error());
  return BootstrapPort{dir};
}

namespace {

// Registrations in one folder are serialised, so two servers that both find
// a stale file cannot remove each other's fresh socket. -1 with errno set
// when the lock file cannot be opened.
int lock_namespace(const BootstrapPort& bs) {
  std::string lock_path = (bs.dir / ".lock").string();
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return -1;
  while (flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  return lock_fd;
}

// What holds a service's name: a live listener, a socket file nobody listens
// on (its server died), or something else.
enum class AtName { Live, Stale, Other };

AtName probe_name(const sockaddr_un& addr, const std::string& path) {
  int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return AtName::Other;
  int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int err = errno;
  ::close(probe);
  if (rc == 0 || err == EAGAIN) return AtName::Live;
  struct stat st{};
  if (err != ECONNREFUSED || lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return AtName::Other;
  return AtName::Stale;
}

}  // namespace

void bootstrap_remove_stale(const BootstrapPort& bs, std::string_view name) {
  sockaddr_un addr;
  std::string path;
  if (!detail::service_address(bs, name, &addr, &path)) return;
  int lock_fd = lock_namespace(bs);
  if (lock_fd < 0) return;
  if (probe_name(addr, path) == AtName::Stale) ::unlink(path.c_str());
  ::close(lock_fd);
}

kern_return_t bootstrap_register(const BootstrapPort& bs, std::string_view name, port_t port) {
  sockaddr_un addr;
  std::string path;
  if (!detail::service_address(bs, name, &addr, &path)) return KERN_INVALID_ARGUMENT;
  std::shared_ptr<detail::SendEnd> service;
  {
    detail::Space& s = detail::space();
    std::lock_guard lock(s.mu);
    auto it = s.names.find(port);
    if (it == s.names.end()) return KERN_INVALID_NAME;
    if (!it->second.recv && (it->second.dead || it->second.send_refs == 0)) return KERN_INVALID_RIGHT;
    service = it->second.send;
  }
  int lock_fd = lock_namespace(bs);
  if (lock_fd < 0) return errno == EACCES ? BOOTSTRAP_NOT_PRIVILEGED : KERN_FAILURE;
  auto finish = [&](kern_return_t kr) {
    ::close(lock_fd);
    return kr;
  };
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return finish(KERN_RESOURCE_SHORTAGE);
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  // The name goes when the process ends on a signal, even while another
  // thread is still registering or serving it.
  auto bind_named = [&] {
    return end_signals::make_removed_at_end(path, [&] { return ::bind(fd, sa, sizeof addr) == 0; });
  };
  auto unbind = [&] {
    ::unlink(path.c_str());
    end_signals::keep_at_end(path);
    ::close(fd);
  };
  if (!bind_named()) {
    int err = errno;
    if (err != EADDRINUSE) {
      ::close(fd);
      return finish(err == EACCES || err == EPERM ? BOOTSTRAP_NOT_PRIVILEGED : KERN_FAILURE);
    }
    // A live listener holds the name; a file nobody listens on is stale.
    const AtName held = probe_name(addr, path);
    if (held == AtName::Live) {
      ::close(fd);
      return finish(BOOTSTRAP_NAME_IN_USE);
    }
    if (held != AtName::Stale || ::unlink(path.c_str()) != 0 || !bind_named()) {
      ::close(fd);
      return finish(KERN_FAILURE);
    }
  }
  struct stat st{};
  if (::chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &st) != 0 || ::listen(fd, 128) != 0) {
    unbind();
    return finish(KERN_FAILURE);
  }
  detail::Space& s = detail::space();
  std::lock_guard lock(s.mu);
  if (!detail::ensure_background_locked(s)) {
    unbind();
    return finish(KERN_RESOURCE_SHORTAGE);
  }
  std::uint64_t id = detail::kListenerTag | s.next_id++;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = id;
  if (epoll_ctl(s.epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    unbind();
    return finish(KERN_RESOURCE_SHORTAGE);
  }
  s.listeners[id] = detail::Listener{fd, path, st.st_ino, port, std::move(service)};
  return finish(KERN_SUCCESS);
}

kern_return_t bootstrap_look_up(const BootstrapPort& bs, std::string_view name, port_t* port) {
  if (!port) return KERN_INVALID_ARGUMENT;
  *port = 0;
  sockaddr_un addr;
  std::string path;
  if (!detail::service_address(bs, name, &addr, &path)) return BOOTSTRAP_UNKNOWN_SERVICE;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return KERN_RESOURCE_SHORTAGE;
  int rc;
  do rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return BOOTSTRAP_UNKNOWN_SERVICE;
  }
  ucred cred{};
  socklen_t clen = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &clen) != 0 || cred.uid != geteuid()) {
    ::close(fd);
    return BOOTSTRAP_NOT_PRIVILEGED;
  }
  pollfd p{fd, POLLIN, 0};
  int ready;
  do ready = ::poll(&p, 1, detail::kLookUpReplyMs);
  while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    // Connected, so a listener holds the name, but its process did not answer.
    ::close(fd);
    return KERN_OPERATION_TIMED_OUT;
  }
  detail::Handshake hs{};
  iovec iov{&hs, sizeof hs};
  alignas(cmsghdr) char ctl[CMSG_SPACE(2 * sizeof(int))];
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = ctl;
  mh.msg_controllen = sizeof ctl;
  ssize_t n = (p.revents & POLLIN) ? ::recvmsg(fd, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) : -1;
  ::close(fd);
  int fds[2] = {-1, -1};
  int nfds = n > 0 ? detail::take_fds(mh, fds) : 0;
  if (n != static_cast<ssize_t>(sizeof hs) || hs.magic != detail::kHandshakeMagic || nfds != 2) {
    for (int i = 0; i < nfds; ++i) ::close(fds[i]);
    return BOOTSTRAP_UNKNOWN_SERVICE;
  }
  detail::Space& s = detail::space();
  std::lock_guard lock(s.mu);
  port_t name_out = detail::install_send_right_locked(s, fds[0], fds[1], hs.slot);
  if (name_out == 0) return BOOTSTRAP_UNKNOWN_SERVICE;
  *port = name_out;
  return KERN_SUCCESS;
}

}  // namespace velmora::platform::mach
