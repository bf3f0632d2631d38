#pragma once
// The process's port name space, shared by the port, message, bootstrap and
// notification code of the Mach stand-in. Everything is guarded by one mutex
// (also taken around fork, so a child starts with an empty name space, as a
// new Mach task does).
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/mach.hpp"

namespace velmora::platform::mach::detail {

// One port's queue accounting, in the receiving process's shared memory.
struct QueueSlot {
  std::atomic<std::int32_t> count;
  std::atomic<std::uint32_t> limit;
  std::atomic<std::uint32_t> waiters;  // senders sleeping on count
  std::uint32_t reserved;
};
static_assert(sizeof(QueueSlot) == 16);

inline constexpr std::uint32_t kSlabSlots = 4096;
inline constexpr std::size_t kSlabBytes = kSlabSlots * sizeof(QueueSlot);
// Trailer value for a message that carries no right.
inline constexpr std::uint32_t kNoRight = 0xffffffffu;
// Trailer value of notifications made by the stand-in itself.
inline constexpr std::uint32_t kSystemSender = 0xfffffffeu;

// A shared-memory block of queue slots (memfd), ours or a peer's.
struct Slab {
  int fd = -1;
  QueueSlot* slots = nullptr;
  dev_t dev = 0;
  ino_t ino = 0;
  ~Slab();
};

// The send end of a port as this process holds it (one descriptor per port).
struct SendEnd {
  int fd = -1;
  std::shared_ptr<Slab> slab;
  std::uint32_t slot = 0;
  // The socket's identity, the key of Space::by_send. A port made here is
  // keyed only once a send right arrives that could be its own (ino 0 until
  // then): most ports, a reply port per request, never need it.
  dev_t dev = 0;
  ino_t ino = 0;
  // Whether this process has raised the socket's buffer (done on first need).
  std::atomic<bool> raised{false};
  QueueSlot& queue() const { return slab->slots[slot]; }
  ~SendEnd();
};

struct RecvEnd {
  int fd = -1;
  std::shared_ptr<Slab> slab;  // our own
  std::uint32_t slot = 0;
  QueueSlot& queue() const { return slab->slots[slot]; }
  ~RecvEnd();
};

struct Entry {
  std::shared_ptr<RecvEnd> recv;  // the receive right, if held
  std::shared_ptr<SendEnd> send;  // the port's send end (also the make-send source)
  std::uint32_t send_refs = 0;
  bool dead = false;
  std::uint64_t watch = 0;  // dead-name request id, 0 when none
  port_t notify = 0;
};

struct Listener {
  int fd = -1;
  std::string path;
  ino_t path_ino = 0;
  port_t port = 0;
  std::shared_ptr<SendEnd> service;
};

struct Space {
  std::mutex mu;
  std::unordered_map<port_t, Entry> names;
  std::map<std::pair<dev_t, ino_t>, port_t> by_send;
  // Ports made here whose send end is not keyed in by_send yet.
  std::uint32_t unkeyed = 0;
  std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Slab>> slabs;
  // Peers' blocks stay mapped for a while after their last right goes, so a
  // client sending request after request is not mapped anew each time.
  std::vector<std::shared_ptr<Slab>> recent_slabs;
  std::shared_ptr<Slab> own_slab;
  std::vector<bool> slot_used;
  std::uint32_t next_slot = 0;
  port_t next_name = 0x1003;
  // The background thread: bootstrap listeners and dead-name watches.
  int epfd = -1;
  std::uint64_t next_id = 1;
  std::unordered_map<std::uint64_t, port_t> watches;
  std::unordered_map<std::uint64_t, Listener> listeners;
};

Space& space();

// Under space().mu:
port_t new_name_locked(Space& s);
// Takes ownership of both descriptors; returns the name (0 when the right
// is not acceptable, with both closed).
port_t install_send_right_locked(Space& s, int sock_fd, int slab_fd, std::uint32_t slot);
// Drops the entry's descriptors and watches and forgets the name.
void erase_locked(Space& s, port_t name);
// Takes the entry's send end out of by_send (or out of the unkeyed count).
void forget_send_end_locked(Space& s, const SendEnd& send);
// Starts the background thread when needed; false when it cannot run.
bool ensure_background_locked(Space& s);
void unwatch_locked(Space& s, Entry& e);
// Sends the dead-name notification for `dead` to the port of `notify`.
void deliver_dead_name(const std::shared_ptr<SendEnd>& notify, port_t dead);
void remove_listeners_locked(Space& s, port_t port);

// The descriptors a received message carries (at most two; more are closed).
int take_fds(msghdr& mh, int (&fds)[2]);
// Sends raw bytes (message plus trailer) on a send end, with descriptors.
// Returns 0 or an errno value.
int send_raw(int fd, const void* data, std::size_t len, const int* fds, int nfds, bool wait);

}  // namespace velmora::platform::mach::detail
