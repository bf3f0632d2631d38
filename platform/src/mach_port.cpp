// Ports, rights and messages of the Mach stand-in.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "mach_space.hpp"
#include "velmora/futex.hpp"

namespace velmora::platform::mach {
namespace detail {
namespace {

// Asked of the kernel for every send end: room for the largest message, and
// for a full queue of 1024 small ones (each costs about 800 bytes of socket
// memory). The kernel caps it at twice net.core.wmem_max.
constexpr int kSocketBuffer = 1 << 20;
// How often a sender waiting for queue room looks whether the port died.
constexpr int kWaitSliceMs = 50;

// The queue counts live in memory every process of the port maps.
void futex_wait(std::atomic<std::int32_t>* addr, std::int32_t expected, int ms) {
  velmora::futex_wait_for(*addr, expected, std::chrono::milliseconds(ms), FutexScope::shared);
}

void futex_wake_all(std::atomic<std::int32_t>* addr) { velmora::futex_wake_all(*addr, FutexScope::shared); }

bool hung_up(int fd) {
  pollfd p{fd, 0, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Maps a block of queue slots; takes the descriptor (closed on failure).
std::shared_ptr<Slab> map_slab(int fd, const struct stat& st) {
  void* mem = mmap(nullptr, kSlabBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mem == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  auto slab = std::make_shared<Slab>();
  slab->fd = fd;
  slab->slots = static_cast<QueueSlot*>(mem);
  slab->dev = st.st_dev;
  slab->ino = st.st_ino;
  return slab;
}

std::shared_ptr<Slab> own_slab_locked(Space& s) {
  if (s.own_slab) return s.own_slab;
  int fd = memfd_create("velmora-mach-queues", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, kSlabBytes) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return nullptr;
  }
  struct stat st{};
  auto slab = fstat(fd, &st) == 0 ? map_slab(fd, st) : nullptr;
  if (!slab) return nullptr;
  s.own_slab = slab;
  s.slot_used.assign(kSlabSlots, false);
  return slab;
}

constexpr std::size_t kRecentSlabs = 16;

std::shared_ptr<Slab> remember_slab_locked(Space& s, std::shared_ptr<Slab> slab) {
  auto& r = s.recent_slabs;
  auto it = std::find(r.begin(), r.end(), slab);
  if (it != r.end()) r.erase(it);
  else if (r.size() >= kRecentSlabs) r.pop_back();
  r.insert(r.begin(), slab);
  return slab;
}

// A peer's slab, mapped once per process while any right refers to it.
std::shared_ptr<Slab> peer_slab_locked(Space& s, int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kSlabBytes)) {
    ::close(fd);
    return nullptr;
  }
  auto key = std::make_pair(st.st_dev, st.st_ino);
  if (auto it = s.slabs.find(key); it != s.slabs.end()) {
    if (auto slab = it->second.lock()) {
      ::close(fd);
      return s.recent_slabs.empty() || s.recent_slabs.front() != slab ? remember_slab_locked(s, slab)
                                                                      : slab;
    }
  }
  if (s.own_slab && s.own_slab->dev == st.st_dev && s.own_slab->ino == st.st_ino) {
    ::close(fd);
    return s.own_slab;
  }
  // A block that could shrink under us would fault on access.
  int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || !(seals & F_SEAL_SHRINK)) {
    ::close(fd);
    return nullptr;
  }
  auto slab = map_slab(fd, st);
  if (!slab) return nullptr;
  s.slabs[key] = slab;
  return remember_slab_locked(s, slab);
}

bool reserve_slot_locked(Space& s, std::uint32_t* slot) {
  for (std::uint32_t i = 0; i < kSlabSlots; ++i) {
    std::uint32_t n = (s.next_slot + i) % kSlabSlots;
    if (!s.slot_used[n]) {
      s.slot_used[n] = true;
      s.next_slot = (n + 1) % kSlabSlots;
      *slot = n;
      return true;
    }
  }
  return false;
}

// Takes one place in the destination's queue, or says why not.
kern_return_t reserve_queue(const SendEnd& dst, Timeout timeout) {
  auto& q = dst.queue();
  auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                          : std::chrono::steady_clock::time_point::max();
  for (;;) {
    std::int32_t c = q.count.load(std::memory_order_acquire);
    std::uint32_t limit = q.limit.load(std::memory_order_relaxed);
    if (c < 0 || static_cast<std::uint32_t>(c) < limit) {
      if (q.count.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) return KERN_SUCCESS;
      continue;
    }
    if (hung_up(dst.fd)) return MACH_SEND_INVALID_DEST;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return MACH_SEND_TIMED_OUT;
    int slice = kWaitSliceMs;
    if (timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      if (left < slice) slice = static_cast<int>(left);
    }
    q.waiters.fetch_add(1);
    futex_wait(&q.count, c, slice);
    q.waiters.fetch_sub(1);
  }
}

// Gives a place back; returns the count it left (negative: not counted).
std::int32_t release_queue(QueueSlot& q) {
  std::int32_t c = q.count.load(std::memory_order_acquire);
  while (c > 0 && !q.count.compare_exchange_weak(c, c - 1)) {
  }
  if (c > 0 && q.waiters.load() > 0) futex_wake_all(&q.count);
  return c > 0 ? c - 1 : -1;
}

bool has_send(const Entry& e) { return e.send_refs > 0 && !e.dead; }

// Keys the send ends of the ports made here that are not keyed yet, so a
// right that comes back to us finds the name it has.
void key_own_send_ends_locked(Space& s) {
  for (auto& [name, e] : s.names) {
    if (s.unkeyed == 0) break;
    if (!e.recv || !e.send || e.send->ino != 0) continue;
    struct stat st{};
    if (fstat(e.send->fd, &st) != 0) continue;
    e.send->dev = st.st_dev;
    e.send->ino = st.st_ino;
    s.by_send[{st.st_dev, st.st_ino}] = name;
    --s.unkeyed;
  }
}

// After fork the child owns copies of our descriptors; a new task starts with
// no rights, and the parent's ports must not stay alive through the child.
void atfork_prepare() { space().mu.lock(); }
void atfork_parent() { space().mu.unlock(); }
void atfork_child() {
  Space& s = space();
  for (auto& [name, e] : s.names) {
    if (e.recv) {
      close_fd(e.recv->fd);
      e.recv->slab.reset();  // the parent's queue slot is not ours to free
    }
    if (e.send) close_fd(e.send->fd);
  }
  for (auto& [id, l] : s.listeners) {
    close_fd(l.fd);
    l.path.clear();
  }
  close_fd(s.epfd);
  s.names.clear();
  s.by_send.clear();
  s.unkeyed = 0;
  s.watches.clear();
  s.listeners.clear();
  s.own_slab.reset();
  s.recent_slabs.clear();
  s.slot_used.clear();
  s.mu.unlock();
}

}  // namespace

Slab::~Slab() {
  if (slots) munmap(slots, kSlabBytes);
  if (fd >= 0) ::close(fd);
}

SendEnd::~SendEnd() {
  if (fd >= 0) ::close(fd);
}

RecvEnd::~RecvEnd() {
  if (fd >= 0) ::close(fd);
}

// The slot goes back to the pool; a stale sender that still counts on it
// finds the port hung up.
void free_slot_locked(Space& s, const RecvEnd& r) {
  if (r.slab && r.slab == s.own_slab && r.slot < s.slot_used.size()) s.slot_used[r.slot] = false;
}

Space& space() {
  // Never destroyed: other static destructors and detached threads may still use it.
  static Space* s = [] {
    auto* sp = new Space();
    pthread_atfork(atfork_prepare, atfork_parent, atfork_child);
    return sp;
  }();
  return *s;
}

port_t new_name_locked(Space& s) {
  for (;;) {
    port_t n = s.next_name++;
    if (s.next_name == 0) s.next_name = 0x1003;
    if (n != 0 && !s.names.contains(n)) return n;
  }
}

port_t install_send_right_locked(Space& s, int sock_fd, int slab_fd, std::uint32_t slot) {
  struct stat st{};
  if (fstat(sock_fd, &st) != 0 || !S_ISSOCK(st.st_mode) || slot >= kSlabSlots) {
    ::close(sock_fd);
    ::close(slab_fd);
    return 0;
  }
  auto key = std::make_pair(st.st_dev, st.st_ino);
  auto it = s.by_send.find(key);
  if (it == s.by_send.end() && s.unkeyed > 0) {
    key_own_send_ends_locked(s);
    it = s.by_send.find(key);
  }
  if (it != s.by_send.end()) {
    ::close(sock_fd);
    ::close(slab_fd);
    Entry& e = s.names[it->second];
    if (e.send_refs == UINT32_MAX) return 0;
    ++e.send_refs;
    return it->second;
  }
  auto slab = peer_slab_locked(s, slab_fd);
  if (!slab) {
    ::close(sock_fd);
    return 0;
  }
  auto send = std::make_shared<SendEnd>();
  send->fd = sock_fd;
  send->slab = std::move(slab);
  send->slot = slot;
  send->dev = st.st_dev;
  send->ino = st.st_ino;
  port_t name = new_name_locked(s);
  Entry& e = s.names[name];
  e.send = std::move(send);
  e.send_refs = 1;
  s.by_send[key] = name;
  return name;
}

void erase_locked(Space& s, port_t name) {
  auto it = s.names.find(name);
  if (it == s.names.end()) return;
  Entry& e = it->second;
  unwatch_locked(s, e);
  if (e.recv) {
    remove_listeners_locked(s, name);
    free_slot_locked(s, *e.recv);
  }
  if (e.send) forget_send_end_locked(s, *e.send);
  s.names.erase(it);
}

void forget_send_end_locked(Space& s, const SendEnd& send) {
  if (send.ino != 0) s.by_send.erase({send.dev, send.ino});
  else if (s.unkeyed > 0) --s.unkeyed;
}

int take_fds(msghdr& mh, int (&fds)[2]) {
  int nfds = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    int count = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    for (int i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (nfds < 2) fds[nfds++] = fd;
      else ::close(fd);
    }
  }
  return nfds;
}

int send_raw(int fd, const void* data, std::size_t len, const int* fds, int nfds, bool wait) {
  iovec iov{const_cast<void*>(data), len};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(cmsghdr) char ctl[CMSG_SPACE(2 * sizeof(int))];
  if (nfds > 0) {
    mh.msg_control = ctl;
    mh.msg_controllen = CMSG_SPACE(nfds * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&mh);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(nfds * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds, nfds * sizeof(int));
  }
  for (;;) {
    ssize_t n = ::sendmsg(fd, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN && wait) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) < 0 && errno != EINTR) return errno;
      if (p.revents & (POLLHUP | POLLERR)) return EPIPE;
      continue;
    }
    return errno;
  }
}

}  // namespace detail

namespace {

// The send end a message goes out on, for the disposition used.
kern_return_t sendable(detail::Space& s, port_t name, std::uint32_t disp, std::shared_ptr<detail::SendEnd>* out,
                       kern_return_t bad) {
  auto it = s.names.find(name);
  if (it == s.names.end()) return bad;
  detail::Entry& e = it->second;
  switch (disp) {
    case MACH_MSG_TYPE_MAKE_SEND:
    case MACH_MSG_TYPE_MAKE_SEND_ONCE:
      if (!e.recv) return bad;
      break;
    case MACH_MSG_TYPE_COPY_SEND:
    case MACH_MSG_TYPE_MOVE_SEND:
    case MACH_MSG_TYPE_MOVE_SEND_ONCE:
      if (!detail::has_send(e)) return bad;
      break;
    default:
      return bad;
  }
  *out = e.send;
  return KERN_SUCCESS;
}

void release_moved(port_t name, std::uint32_t disp) {
  if (disp == MACH_MSG_TYPE_MOVE_SEND || disp == MACH_MSG_TYPE_MOVE_SEND_ONCE) port_deallocate(name);
}

// The byte at position i of the two receive buffers laid end to end.
std::uint8_t byte_at(const std::uint8_t* a, std::size_t alen, const std::uint8_t* b, std::size_t i) {
  return i < alen ? a[i] : b[i - alen];
}

}  // namespace

kern_return_t port_allocate(port_t* name) {
  if (!name) return KERN_INVALID_ARGUMENT;
  int sv[2];
  // Blocking descriptors: a receive without a time-out sleeps in recvmsg;
  // everything else passes MSG_DONTWAIT.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
    return KERN_RESOURCE_SHORTAGE;
  detail::Space& s = detail::space();
  std::lock_guard lock(s.mu);
  auto slab = detail::own_slab_locked(s);
  std::uint32_t slot = 0;
  if (!slab || !detail::reserve_slot_locked(s, &slot)) {
    ::close(sv[0]);
    ::close(sv[1]);
    return KERN_RESOURCE_SHORTAGE;
  }
  slab->slots[slot].count.store(0, std::memory_order_relaxed);
  slab->slots[slot].waiters.store(0, std::memory_order_relaxed);
  slab->slots[slot].limit.store(MACH_PORT_QLIMIT_DEFAULT, std::memory_order_release);
  auto recv = std::make_shared<detail::RecvEnd>();
  recv->fd = sv[0];
  recv->slab = slab;
  recv->slot = slot;
  auto send = std::make_shared<detail::SendEnd>();
  send->fd = sv[1];
  send->slab = slab;
  send->slot = slot;
  port_t n = detail::new_name_locked(s);
  detail::Entry& e = s.names[n];
  e.recv = std::move(recv);
  e.send = std::move(send);
  ++s.unkeyed;
  *name = n;
  return KERN_SUCCESS;
}

kern_return_t port_insert_send_right(port_t name) {
  detail::Space& s = detail::space();
  std::lock_guard lock(s.mu);
  auto it = s.names.find(name);
  if (it == s.names.end()) return KERN_INVALID_NAME;
  if (!it->second.recv) return KERN_INVALID_RIGHT;
  if (it->second.send_refs == UINT32_MAX) return KERN_UREFS_OVERFLOW;
  ++it->second.send_refs;
  return KERN_SUCCESS;
}

kern_return_t port_mod_refs(port_t name, PortRight right, int delta) {
  detail::Space& s = detail::space();
  std::lock_guard lock(s.mu);
  auto it = s.names.find(name);
  if (it == s.names.end()) return KERN_INVALID_NAME;
  detail::Entry& e = it->second;
  switch (right) {
    case PortRight::Send: {
      if (e.dead || e.send_refs == 0) return KERN_INVALID_RIGHT;
      std::int64_t refs = static_cast<std::int64_t>(e.send_refs) + delta;
      if (refs < 0) return KERN_INVALID_VALUE;
      if (refs > UINT32_MAX) return KERN_UREFS_OVERFLOW;
      e.send_refs = static_cast<std::uint32_t>(refs);
      if (e.send_refs == 0 && !e.recv) detail::erase_locked(s, name);
      return KERN_SUCCESS;
    }
    case PortRight::Receive: {
      if (!e.recv) return KERN_INVALID_RIGHT;
      if (delta == 0) return KERN_SUCCESS;
      if (delta != -1) return KERN_INVALID_VALUE;
      if (e.send_refs == 0) {
        detail::erase_locked(s, name);
      } else {
        // Our own send rights outlive the port as a dead name; a watch on
        // them is told at once, as one on a peer's port is when it goes.
        std::shared_ptr<detail::SendEnd> notify;
        if (e.watch != 0 && e.notify != name)
          if (auto n = s.names.find(e.notify); n != s.names.end() && n->second.recv) notify = n->second.send;
        detail::remove_listeners_locked(s, name);
        detail::free_slot_locked(s, *e.recv);
        e.recv.reset();
        e.dead = true;
        detail::unwatch_locked(s, e);
        if (notify) detail::deliver_dead_name(notify, name);
        detail::forget_send_end_locked(s, *e.send);
        e.send.reset();
      }
      return KERN_SUCCESS;
    }
    case PortRight::DeadName: {
      if (!e.dead) return KERN_INVALID_RIGHT;
      std::int64_t refs = static_cast<std::int64_t>(e.send_refs) + delta;
      if (refs < 0) return KERN_INVALID_VALUE;
      e.send_refs = static_cast<std::uint32_t>(refs);
      if (e.send_refs == 0) detail::erase_locked(s, name);
      return KERN_SUCCESS;
    }
  }
  return KERN_INVALID_VALUE;
}

kern_return_t port_deallocate(port_t name) {
  detail::Space& s = detail::space();
  std::lock_guard lock(s.mu);
  auto it = s.names.find(name);
  if (it == s.names.end()) return KERN_INVALID_NAME;
  detail::Entry& e = it->second;
  if (e.send_refs == 0) return KERN_INVALID_RIGHT;
  if (--e.send_refs == 0 && !e.recv) detail::erase_locked(s, name);
  return KERN_SUCCESS;
}

kern_return_t port_set_queue_limit(port_t name, std::uint32_t limit) {
  if (limit > MACH_PORT_QLIMIT_MAX) return KERN_INVALID_VALUE;
  detail::Space& s = detail::space();
  std::lock_guard lock(s.mu);
  auto it = s.names.find(name);
  if (it == s.names.end()) return KERN_INVALID_NAME;
  if (!it->second.recv) return KERN_INVALID_RIGHT;
  auto& q = it->second.recv->queue();
  q.limit.store(limit);
  // Only a sender that found the queue full sleeps on it (a new port has none).
  if (q.waiters.load() > 0) detail::futex_wake_all(&q.count);
  return KERN_SUCCESS;
}

kern_return_t port_type(port_t name, std::uint32_t* type) {
  if (!type) return KERN_INVALID_ARGUMENT;
  detail::Space& s = detail::space();
  std::lock_guard lock(s.mu);
  auto it = s.names.find(name);
  if (it == s.names.end()) return KERN_INVALID_NAME;
  detail::Entry& e = it->second;
  if (!e.dead && !e.recv && e.send && detail::hung_up(e.send->fd)) e.dead = true;
  std::uint32_t t = 0;
  if (e.recv) t |= MACH_PORT_TYPE_RECEIVE;
  if (e.dead) t |= MACH_PORT_TYPE_DEAD_NAME;
  else if (e.send_refs > 0) t |= MACH_PORT_TYPE_SEND;
  *type = t;
  return KERN_SUCCESS;
}

std::uint32_t port_send_refs(port_t name) {
  detail::Space& s = detail::space();
  std::lock_guard lock(s.mu);
  auto it = s.names.find(name);
  return it == s.names.end() ? 0 : it->second.send_refs;
}

int port_receive_fd(port_t name) {
  detail::Space& s = detail::space();
  std::lock_guard lock(s.mu);
  auto it = s.names.find(name);
  if (it == s.names.end() || !it->second.recv) return -1;
  return it->second.recv->fd;
}

std::uint32_t msg_build(void* buf, std::uint32_t bits, port_t remote, port_t local, std::int32_t id,
                        const void* payload, std::size_t len) {
  auto* out = static_cast<std::uint8_t*>(buf);
  std::size_t padded = round_up4(len);
  mach_msg_header_t h{bits, static_cast<std::uint32_t>(kHeaderSize + padded), remote, local, 0, id};
  std::memcpy(out, &h, kHeaderSize);
  if (len) std::memcpy(out + kHeaderSize, payload, len);
  std::memset(out + kHeaderSize + len, 0, padded - len);
  return h.msgh_size;
}

kern_return_t msg_send(const mach_msg_header_t* msg, Timeout timeout) {
  if (!msg) return MACH_SEND_INVALID_DATA;
  mach_msg_header_t h;
  std::memcpy(&h, msg, kHeaderSize);
  if (h.msgh_size < kHeaderSize || h.msgh_size % 4 != 0) return MACH_SEND_MSG_TOO_SMALL;
  if (h.msgh_size > kMaxMessageSize) return MACH_SEND_TOO_LARGE;
  // Only simple messages travel here; no descriptors.
  if (h.msgh_bits & MACH_MSGH_BITS_COMPLEX) return MACH_SEND_INVALID_HEADER;
  std::uint32_t rdisp = msgh_bits_remote(h.msgh_bits);
  std::uint32_t ldisp = msgh_bits_local(h.msgh_bits);

  std::shared_ptr<detail::SendEnd> dst, reply;
  {
    detail::Space& s = detail::space();
    std::lock_guard lock(s.mu);
    if (kern_return_t kr = sendable(s, h.msgh_remote_port, rdisp, &dst, MACH_SEND_INVALID_DEST)) return kr;
    if (h.msgh_local_port != 0) {
      if (kern_return_t kr = sendable(s, h.msgh_local_port, ldisp, &reply, MACH_SEND_INVALID_REPLY))
        return kr;
    }
  }
  if (kern_return_t kr = detail::reserve_queue(*dst, timeout)) {
    if (kr == MACH_SEND_INVALID_DEST) {
      detail::Space& s = detail::space();
      std::lock_guard lock(s.mu);
      if (auto it = s.names.find(h.msgh_remote_port); it != s.names.end() && it->second.send == dst &&
                                                      !it->second.recv)
        it->second.dead = true;
    }
    return kr;
  }

  // The trailer names the queue slot of the right that comes along.
  std::uint32_t trailer = reply ? reply->slot : detail::kNoRight;
  alignas(4) std::uint8_t stack[512];
  std::unique_ptr<std::uint8_t[]> heap;
  std::uint8_t* wire = stack;
  std::size_t total = h.msgh_size + sizeof trailer;
  if (total > sizeof stack) {
    heap.reset(new std::uint8_t[total]);
    wire = heap.get();
  }
  std::memcpy(wire, msg, h.msgh_size);
  std::memcpy(wire + h.msgh_size, &trailer, sizeof trailer);
  int fds[2] = {reply ? reply->fd : -1, reply ? reply->slab->fd : -1};
  bool wait = !timeout || timeout->count() > 0;
  int err = detail::send_raw(dst->fd, wire, total, fds, reply ? 2 : 0, false);
  // The buffer is raised the first time it is short: most ports (a reply
  // port per request) never need it.
  if ((err == EAGAIN || err == EMSGSIZE) && !dst->raised.exchange(true)) {
    int buf = detail::kSocketBuffer;
    setsockopt(dst->fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    err = detail::send_raw(dst->fd, wire, total, fds, reply ? 2 : 0, false);
  }
  if (err == EAGAIN && wait) err = detail::send_raw(dst->fd, wire, total, fds, reply ? 2 : 0, true);
  if (err != 0) {
    detail::release_queue(dst->queue());
    if (err == EAGAIN) return MACH_SEND_TIMED_OUT;
    if (err == EMSGSIZE || err == ENOBUFS) return MACH_SEND_TOO_LARGE;
    detail::Space& s = detail::space();
    std::lock_guard lock(s.mu);
    if (auto it = s.names.find(h.msgh_remote_port); it != s.names.end() && it->second.send == dst &&
                                                    !it->second.recv)
      it->second.dead = true;
    return MACH_SEND_INVALID_DEST;
  }
  release_moved(h.msgh_remote_port, rdisp);
  if (h.msgh_local_port != 0) release_moved(h.msgh_local_port, ldisp);
  return KERN_SUCCESS;
}

kern_return_t msg_receive(port_t name, void* buf, std::size_t capacity, Timeout timeout,
                          ReceiveInfo* info) {
  if (!buf || capacity < kHeaderSize) return MACH_RCV_TOO_LARGE;
  std::shared_ptr<detail::RecvEnd> recv;
  {
    detail::Space& s = detail::space();
    std::lock_guard lock(s.mu);
    auto it = s.names.find(name);
    if (it == s.names.end() || !it->second.recv) return MACH_RCV_INVALID_NAME;
    recv = it->second.recv;
  }
  auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                          : std::chrono::steady_clock::time_point::max();
  auto* out = static_cast<std::uint8_t*>(buf);
  std::uint8_t extra[4];
  // Waits for the port to become readable until the deadline; false when the
  // wait itself failed.
  auto wait_readable = [&](std::chrono::steady_clock::time_point now) {
    int wait_ms = -1;
    if (timeout)
      wait_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
    pollfd p{recv->fd, POLLIN, 0};
    return ::poll(&p, 1, wait_ms) >= 0 || errno == EINTR;
  };
  // A receive that may wait usually waits for a reply not sent yet: it waits
  // first rather than find the queue empty with a read of its own.
  if (timeout && timeout->count() > 0 && !wait_readable(std::chrono::steady_clock::now()))
    return MACH_RCV_PORT_DIED;
  for (;;) {
    iovec iov[2] = {{out, capacity}, {extra, sizeof extra}};
    alignas(cmsghdr) char ctl[CMSG_SPACE(2 * sizeof(int))];
    msghdr mh{};
    mh.msg_iov = iov;
    mh.msg_iovlen = 2;
    mh.msg_control = ctl;
    mh.msg_controllen = sizeof ctl;
    ssize_t n = ::recvmsg(recv->fd, &mh, (timeout ? MSG_DONTWAIT : 0) | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return MACH_RCV_PORT_DIED;
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return MACH_RCV_TIMED_OUT;
      if (!wait_readable(now)) return MACH_RCV_PORT_DIED;
      continue;
    }
    // An empty record is a peer's bad message; end of file only comes once
    // every send end is closed, which is the port's own death.
    if (n == 0 && detail::hung_up(recv->fd)) return MACH_RCV_PORT_DIED;
    const std::int32_t left = detail::release_queue(recv->queue());

    int fds[2] = {-1, -1};
    int nfds = detail::take_fds(mh, fds);
    auto discard = [&] {
      for (int i = 0; i < nfds; ++i) ::close(fds[i]);
    };
    if (mh.msg_flags & MSG_TRUNC) {
      discard();
      return MACH_RCV_TOO_LARGE;
    }
    std::size_t got = static_cast<std::size_t>(n);
    mach_msg_header_t h;
    std::memcpy(&h, out, kHeaderSize);  // capacity >= header size
    // The header must describe exactly what arrived; anything else is dropped.
    bool ok = got >= kHeaderSize + 4 && h.msgh_size == got - 4 && h.msgh_size % 4 == 0 &&
              h.msgh_size <= kMaxMessageSize && !(h.msgh_bits & MACH_MSGH_BITS_COMPLEX) &&
              !(mh.msg_flags & MSG_CTRUNC) && (nfds == 0 || nfds == 2);
    std::uint32_t trailer = detail::kNoRight;
    if (ok) {
      std::uint8_t t[4];
      for (std::size_t i = 0; i < 4; ++i) t[i] = byte_at(out, capacity, extra, h.msgh_size + i);
      std::memcpy(&trailer, t, 4);
      if ((nfds == 2) == (trailer >= detail::kSystemSender)) ok = false;
    }
    if (!ok) {
      discard();
      continue;
    }
    port_t reply = 0;
    if (nfds == 2) {
      detail::Space& s = detail::space();
      std::lock_guard lock(s.mu);
      reply = detail::install_send_right_locked(s, fds[0], fds[1], trailer);
    }
    h.msgh_remote_port = reply;
    h.msgh_local_port = name;
    h.msgh_voucher_port = 0;
    h.msgh_bits = msgh_bits(reply ? MACH_MSG_TYPE_PORT_SEND : 0, MACH_MSG_TYPE_PORT_SEND);
    std::memcpy(out, &h, kHeaderSize);
    if (info) {
      info->from_system = trailer == detail::kSystemSender;
      // The count lives in memory peers can write: only an exact zero says empty.
      info->more_queued = left != 0;
    }
    return KERN_SUCCESS;
  }
}

void msg_destroy(const mach_msg_header_t* msg) {
  if (!msg) return;
  if (msg->msgh_remote_port != 0 && msgh_bits_remote(msg->msgh_bits) == MACH_MSG_TYPE_PORT_SEND)
    port_deallocate(msg->msgh_remote_port);
}

}  // namespace velmora::platform::mach
