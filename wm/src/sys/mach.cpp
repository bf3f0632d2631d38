#include "sys/mach.hpp"

#include <fmt/format.h>
#include <sys/epoll.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mach_window_server.hpp"
#include "velmora/log.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::sys::mach {
namespace {

namespace log = velmora::log;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "quarn_wm::sys::mach";

constexpr const char* kAlreadyRunningText = "mach_server_install: server is already running";
constexpr const char* kNoBootstrapText = "mach_server_begin: task_get_special_port failed";
constexpr const char* kAllocateFailedText = "mach_server_begin: mach_port_allocate failed (kr={})";
constexpr const char* kInsertRightFailedText =
    "mach_server_begin: mach_port_insert_right (MAKE_SEND) failed (kr={})";
constexpr const char* kNotPrivilegedText =
    "mach_server_begin: bootstrap_register: not privileged for domain (kr={}).";
constexpr const char* kNameInUseText = "mach_server_begin: bootstrap_register: name in use: {}.";
constexpr const char* kRegisterFailedText = "mach_server_begin: bootstrap_register failed (kr={}) for {}";
constexpr const char* kPortObjectNullText =
    "mach_server_begin: CFMachPortCreateWithPort returned null (port={})";
constexpr const char* kSourceNullText = "mach_server_begin: CFMachPortCreateRunLoopSource returned null";
constexpr const char* kRegisteredText =
    "mach_server_begin: registered '{}' in current bootstrap domain (port={}, bs_port={})";
constexpr const char* kReplyInvalidArgsText =
    "send_mach_reply: invalid args original_msg={} response_data={} response_len={}";
constexpr const char* kReplyNoRightText =
    "send_mach_reply: no available send right (remote_port={} local_port={})";
constexpr const char* kReplyFailedText =
    "send_mach_reply: mach_msg failed result={} reply_port={} port_type={} descriptor={} "
    "local_port_type={} original_remote={} original_local={}";
constexpr const char* kRetainFailedText = "OwnedMachReply: failed to retain reply send right for port {}";
constexpr const char* kReleaseFailedText = "OwnedMachReply: failed to release reply send right for port {}";
constexpr const char* kTrySendInvalidText =
    "mach_try_send_message: invalid input args message={} port={} len={}";
constexpr const char* kTrySendFailedText =
    "mach_try_send_message: timed/nonblocking send failed (result={} remote_port={})";
constexpr const char* kLookUpNoBootstrapText = "mach_get_bs_port: task_get_special_port failed";
constexpr const char* kNotRegisteredText = "mach_get_bs_port: {} is not registered yet (kr={})";
constexpr const char* kLookUpFailedText = "mach_get_bs_port: bootstrap_look_up failed for {} (kr={})";
constexpr const char* kSubLevelSendErrorText = "SubLevel: Error receiving message (kr={}, server_port={}).\n";
constexpr const char* kSubLevelBadReplyText = "SubLevel: Invalid message received (id=0x{}, expected=0x{}).\n";

template <class... Args>
void log_error(fmt::format_string<Args...> f, Args&&... args) {
  if (log::enabled(log::Level::Error, kTarget)) log::error(kTarget, fmt::format(f, std::forward<Args>(args)...));
}

template <class... Args>
void log_debug(fmt::format_string<Args...> f, Args&&... args) {
  if (log::enabled(log::Level::Debug, kTarget)) log::debug(kTarget, fmt::format(f, std::forward<Args>(args)...));
}

std::string ptr_text(const void* p) { return fmt::format("{}", fmt::ptr(p)); }

// Set once the loop's thread has withdrawn the port, or once the loop went
// without doing so; what a withdrawal from another thread waits for.
struct Withdrawn {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  void mark() {
    {
      std::lock_guard lock(mu);
      done = true;
    }
    cv.notify_all();
  }
};

struct Server {
  bool installed = false;
  port_t port = 0;
  pm::BootstrapPort bs;
  void* context = nullptr;
  MessageHandler on_message = nullptr;
  DeadNameHandler on_dead_name = nullptr;
  velmora::RunLoop* loop = nullptr;
  velmora::RunLoop::FdId source = 0;
  velmora::Waker withdrawal;  // withdraws on the loop's thread
  std::shared_ptr<Withdrawn> withdrawn;
  std::vector<std::uint8_t> buffer;
};

std::mutex g_server_mu;
Server* g_server = nullptr;  // lives for the process
std::atomic<port_t> g_server_port{0};

// How long a withdrawal from another thread waits for the loop's thread; a
// loop that does not answer keeps the name until the process has ended.
constexpr auto kWithdrawWait = 1s;

// Held by the loop's withdrawal source, which goes with the loop (a thread's
// lasting loop goes before exit's handlers run): from then on nothing polls
// the port, and the withdrawal is done wherever it is asked for.
struct WithdrawnOnDrop {
  explicit WithdrawnOnDrop(std::shared_ptr<Withdrawn> w) : withdrawn(std::move(w)) {}
  WithdrawnOnDrop(const WithdrawnOnDrop&) = delete;
  WithdrawnOnDrop& operator=(const WithdrawnOnDrop&) = delete;
  ~WithdrawnOnDrop() {
    {
      std::lock_guard lock(g_server_mu);
      if (g_server && g_server->withdrawn == withdrawn) {
        g_server->loop = nullptr;
        g_server->source = 0;
      }
    }
    withdrawn->mark();
  }
  std::shared_ptr<Withdrawn> withdrawn;
};

// On the loop's thread (or before the port is on a loop), with g_server_mu
// held: the port's descriptor leaves the loop before the port, and with it
// the descriptor, goes.
void withdraw_locked(Server& server) {
  g_server_port.store(0, std::memory_order_release);
  if (server.loop && server.source) server.loop->remove_fd(server.source);
  server.source = 0;
  if (server.port) pm::port_mod_refs(server.port, pm::PortRight::Receive, -1);
  server.port = 0;
}

// Run-loop callout: every message waiting on the server's port. It stops
// when the port's queue counted no other message, without the receive that
// would find the port empty: the loop's poll, level-triggered, calls again
// for whatever the count missed.
void drain(Server* server) {
  if (!server) return;
  auto& buf = server->buffer;
  for (;;) {
    // The end-signal thread withdraws the port while this loop may be draining it.
    port_t port;
    {
      std::lock_guard lock(g_server_mu);
      port = server->port;
    }
    if (port == 0) return;
    pm::ReceiveInfo info;
    pm::kern_return_t kr = pm::msg_receive(port, buf.data(), buf.size(), 0ms, &info);
    if (kr == pm::MACH_RCV_TOO_LARGE) continue;  // consumed; nothing to hand over
    if (kr != pm::KERN_SUCCESS) return;
    auto* h = reinterpret_cast<mach_msg_header_t*>(buf.data());
    // Only the system's notifications count as such; a peer's message with
    // the same id is an ordinary request.
    if (h->msgh_id == pm::MACH_NOTIFY_DEAD_NAME && info.from_system) {
      if (h->msgh_size >= pm::kDeadNameNotificationSize && server->on_dead_name) {
        port_t dead = 0;
        std::memcpy(&dead, buf.data() + pm::kDeadNameOffset, sizeof dead);
        server->on_dead_name(server->context, dead);
      }
      pm::msg_destroy(h);
    } else {
      // The stand-in has checked msgh_size against the bytes received. A
      // request without a reply port is carried out too; only its answer
      // has nowhere to go (the reply writer says so in the log).
      std::size_t len = h->msgh_size >= pm::kHeaderSize ? h->msgh_size - pm::kHeaderSize : 0;
      mach_msg_header_t copy = *h;
      if (server->on_message) server->on_message(server->context, buf.data() + pm::kHeaderSize, len, &copy);
      pm::msg_destroy(h);
    }
    if (!info.more_queued) return;
  }
}

bool send_simple(port_t remote, std::int32_t id, const void* data, std::size_t len, pm::kern_return_t* kr) {
  thread_local std::vector<std::uint8_t> buf(pm::kHeaderSize + kMaxPayload);
  pm::msg_build(buf.data(), kReplyBits, remote, 0, id, data, len);
  *kr = pm::msg_send(reinterpret_cast<mach_msg_header_t*>(buf.data()), 0ms);
  return *kr == pm::KERN_SUCCESS;
}

std::uint32_t type_of(port_t name) {
  std::uint32_t t = 0;
  pm::port_type(name, &t);
  return t;
}

// The sub-level query's process-wide state, touched from the reactor only.
port_t g_sub_level_connection = 0;
bool g_sub_level_send_error_printed = false;
bool g_sub_level_bad_reply_printed = false;

constexpr std::int32_t kSubLevelConnectId = 29800;
constexpr std::int32_t kSubLevelQueryId = 29635;
constexpr std::int32_t kSubLevelQueryIdSince26 = 30435;

void put32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }

port_t sub_level_connection() {
  if (g_sub_level_connection != 0) return g_sub_level_connection;
  std::uint8_t msg[92] = {};
  put32(msg + 0, 0x8000151F);
  put32(msg + 4, 92);
  put32(msg + 8, 0);   // the window server's port
  put32(msg + 12, 0);  // special reply port
  put32(msg + 20, kSubLevelConnectId);
  put32(msg + 24, 2);  // descriptor count
  // Two port descriptors: name 0, disposition move-send (17), type port (0).
  for (std::size_t d = 0; d < 2; ++d) {
    std::uint8_t* desc = msg + 28 + d * 12;
    put32(desc, 0);
    put32(desc + 8, 17u << 16);
  }
  // 8 zero bytes, a zero word, the length 8 and the bytes "com.wren".
  put32(msg + 64, 8);
  std::memcpy(msg + 68, "com.wren", 8);
  std::uint8_t reply[72] = {};
  if (pm::window_server_rpc(msg, sizeof msg, reply, sizeof reply) != pm::KERN_SUCCESS) return 0;
  port_t conn = 0;
  std::memcpy(&conn, reply + 28, sizeof conn);
  g_sub_level_connection = conn;
  return conn;
}

}  // namespace

std::string default_service_name() { return "git.wrenfold.quarn"; }

std::string service_name() {
  const char* v = std::getenv(kServiceNameVariable);
  if (v && velmora::utf8::valid(v)) return v;
  return default_service_name();
}

bool mach_server_install(void* context, MessageHandler on_message, DeadNameHandler on_dead_name) {
  {
    std::lock_guard lock(g_server_mu);
    if (g_server && g_server->installed) {
      log_error("{}", kAlreadyRunningText);
      return false;
    }
  }
  return mach_server_begin(context, on_message, on_dead_name);
}

bool mach_server_begin(void* context, MessageHandler on_message, DeadNameHandler on_dead_name) {
  auto bs = pm::task_get_bootstrap_port();
  if (!bs) {
    log_error("{}", kNoBootstrapText);
    return false;
  }
  std::string name = service_name();
  port_t port = 0;
  if (pm::kern_return_t kr = pm::port_allocate(&port)) {
    log_error(fmt::runtime(kAllocateFailedText), kr);
    return false;
  }
  if (pm::kern_return_t kr = pm::port_insert_send_right(port)) {
    log_error(fmt::runtime(kInsertRightFailedText), kr);
    return false;
  }
  if (pm::kern_return_t kr = pm::bootstrap_register(*bs, name, port)) {
    if (kr == pm::BOOTSTRAP_NOT_PRIVILEGED) log_error(fmt::runtime(kNotPrivilegedText), kr);
    else if (kr == pm::BOOTSTRAP_NAME_IN_USE) log_error(fmt::runtime(kNameInUseText), name);
    else log_error(fmt::runtime(kRegisterFailedText), kr, name);
    return false;
  }
  pm::port_set_queue_limit(port, kServerQueueLimit);

  // One step under the lock: a withdrawal from another thread finds the port
  // either not yet served or on its loop with the way to withdraw it there.
  {
    std::lock_guard lock(g_server_mu);
    if (!g_server) g_server = new Server();
    Server* server = g_server;
    server->installed = true;
    server->port = port;
    server->bs = *bs;
    server->context = context;
    server->on_message = on_message;
    server->on_dead_name = on_dead_name;
    server->buffer.assign(pm::kReceiveBufferSize, 0);
    g_server_port.store(port, std::memory_order_release);

    int fd = pm::port_receive_fd(port);
    if (fd < 0) {
      log_error(fmt::runtime(kPortObjectNullText), port);
      return false;
    }
    auto& loop = velmora::RunLoop::current();
    auto id = loop.add_fd(fd, EPOLLIN, [server](std::uint32_t) { drain(server); });
    if (!id) {
      log_error("{}", kSourceNullText);
      return false;
    }
    server->loop = &loop;
    server->source = *id;
    server->withdrawn = std::make_shared<Withdrawn>();
    auto on_drop = std::make_shared<WithdrawnOnDrop>(server->withdrawn);
    server->withdrawal = loop.add_source([on_drop] {
      {
        std::lock_guard inner(g_server_mu);
        if (g_server) withdraw_locked(*g_server);
      }
      on_drop->withdrawn->mark();
    });
  }
  log::info(kTarget, fmt::format(fmt::runtime(kRegisteredText), name, port, bs->dir.string()));
  return true;
}

port_t mach_server_port() { return g_server_port.load(std::memory_order_acquire); }

std::optional<OwnedMachReply> OwnedMachReply::retain(const mach_msg_header_t* request) {
  port_t port = request ? request->msgh_remote_port : 0;
  if (request && port == 0) {
    // A request without a reply port is carried out all the same: it keeps
    // no right, and its answer is dropped when it is sent.
    OwnedMachReply none(*request);
    none.owned_ = false;
    return std::optional<OwnedMachReply>(std::move(none));
  }
  if (port == 0 || pm::port_mod_refs(port, pm::PortRight::Send, +1) != pm::KERN_SUCCESS) {
    log_error(fmt::runtime(kRetainFailedText), port);
    return std::nullopt;
  }
  return OwnedMachReply(*request);
}

OwnedMachReply::OwnedMachReply(OwnedMachReply&& other) noexcept : header_(other.header_), owned_(other.owned_) {
  other.owned_ = false;
}

OwnedMachReply& OwnedMachReply::operator=(OwnedMachReply&& other) noexcept {
  if (this != &other) {
    release();
    header_ = other.header_;
    owned_ = other.owned_;
    other.owned_ = false;
  }
  return *this;
}

OwnedMachReply::~OwnedMachReply() { release(); }

void OwnedMachReply::release() {
  if (!owned_) return;
  owned_ = false;
  if (pm::port_deallocate(header_.msgh_remote_port) != pm::KERN_SUCCESS)
    log_error(fmt::runtime(kReleaseFailedText), header_.msgh_remote_port);
}

bool send_mach_reply(const mach_msg_header_t* request, const void* data, std::size_t len) {
  if (!request || !data || len > kMaxPayload) {
    log_error(fmt::runtime(kReplyInvalidArgsText), ptr_text(request), ptr_text(data), len);
    return false;
  }
  port_t reply_port = request->msgh_remote_port;
  if (reply_port == 0) {
    log_error(fmt::runtime(kReplyNoRightText), request->msgh_remote_port, request->msgh_local_port);
    return false;
  }
  pm::kern_return_t kr;
  if (send_simple(reply_port, request->msgh_id, data, len, &kr)) return true;
  log_error(fmt::runtime(kReplyFailedText), kr, reply_port, type_of(reply_port), pm::MACH_MSG_TYPE_COPY_SEND,
            type_of(request->msgh_local_port), request->msgh_bits & 0xff, (request->msgh_bits >> 8) & 0xff);
  return false;
}

bool send_mach_reply(const OwnedMachReply& reply, const void* data, std::size_t len) {
  return send_mach_reply(&reply.header(), data, len);
}

bool mach_try_send_message(port_t port, const void* data, std::size_t len) {
  if (port == 0 || !data || len > kMaxPayload) {
    log_error(fmt::runtime(kTrySendInvalidText), ptr_text(data), port, len);
    return false;
  }
  pm::kern_return_t kr;
  if (send_simple(port, 0, data, len, &kr)) return true;
  log_debug(fmt::runtime(kTrySendFailedText), kr, port);
  return false;
}

bool is_mach_server_registered() {
  std::string name = service_name();
  auto bs = pm::task_get_bootstrap_port();
  if (!bs) {
    log_error("{}", kLookUpNoBootstrapText);
    return false;
  }
  port_t port = 0;
  pm::kern_return_t kr = pm::bootstrap_look_up(*bs, name, &port);
  if (kr == pm::BOOTSTRAP_UNKNOWN_SERVICE) {
    log_debug(fmt::runtime(kNotRegisteredText), name, kr);
    return false;
  }
  // A stopped instance still holds the name.
  if (kr == pm::KERN_OPERATION_TIMED_OUT) return true;
  if (kr != pm::KERN_SUCCESS) {
    log_error(fmt::runtime(kLookUpFailedText), name, kr);
    return false;
  }
  if (port == 0) return false;
  pm::port_deallocate(port);
  return true;
}

void mach_server_withdraw() {
  velmora::Waker withdrawal;
  std::shared_ptr<Withdrawn> withdrawn;
  {
    std::lock_guard lock(g_server_mu);
    if (!g_server || g_server->port == 0) return;
    // The loop's own thread (an exit from a handler) or no loop yet: here.
    if (!g_server->loop || velmora::RunLoop::current_if_any() == g_server->loop) {
      withdraw_locked(*g_server);
      return;
    }
    withdrawal = g_server->withdrawal;
    withdrawn = g_server->withdrawn;
  }
  // Another thread (the end signals'): the loop's thread closes what it polls.
  withdrawal.wake();
  {
    std::unique_lock lock(withdrawn->mu);
    if (!withdrawn->cv.wait_for(lock, kWithdrawWait, [&] { return withdrawn->done; })) return;
  }
  // Or its loop went without doing so: then it is done here.
  std::lock_guard lock(g_server_mu);
  if (g_server && !g_server->loop) withdraw_locked(*g_server);
}

std::int32_t mach_get_window_sub_level(std::uint32_t window_id) {
  port_t conn = sub_level_connection();
  if (conn == 0) return 0;
  std::int32_t id = pm::window_server_os_major_version() >= 26 ? kSubLevelQueryIdSince26 : kSubLevelQueryId;
  std::uint8_t msg[36] = {};
  put32(msg + 0, 0x151F);
  put32(msg + 4, 0);
  put32(msg + 8, conn);
  put32(msg + 20, static_cast<std::uint32_t>(id));
  msg[28] = 1;  // NDR record: little-endian integers
  put32(msg + 32, window_id);
  std::uint8_t reply[48] = {};
  pm::kern_return_t kr = pm::window_server_rpc(msg, sizeof msg, reply, sizeof reply);
  if (kr != pm::KERN_SUCCESS) {
    if (!g_sub_level_send_error_printed) {
      g_sub_level_send_error_printed = true;
      std::fputs(fmt::format(fmt::runtime(kSubLevelSendErrorText), kr, conn).c_str(), stderr);
    }
    return 0;
  }
  std::int32_t reply_id = 0;
  std::memcpy(&reply_id, reply + 20, 4);
  if (reply_id != id + 100) {
    if (!g_sub_level_bad_reply_printed) {
      g_sub_level_bad_reply_printed = true;
      std::fputs(fmt::format(fmt::runtime(kSubLevelBadReplyText), fmt::format("{:x}", reply_id),
                             fmt::format("{:x}", id + 100))
                     .c_str(),
                 stderr);
    }
    return 0;
  }
  std::int32_t level = 0;
  std::memcpy(&level, reply + 32, 4);
  return level;
}

namespace testing {

void reset() {
  velmora::Waker withdrawal;
  velmora::RunLoop* loop = nullptr;
  {
    std::lock_guard lock(g_server_mu);
    if (g_server) {
      withdraw_locked(*g_server);
      loop = g_server->loop;
      withdrawal = g_server->withdrawal;
      *g_server = Server();
    }
  }
  // Its callback goes with it, and takes the server's lock: outside ours.
  if (loop && withdrawal.valid()) loop->remove_source(withdrawal);
  g_server_port.store(0);
  g_sub_level_connection = 0;
  g_sub_level_send_error_printed = false;
  g_sub_level_bad_reply_printed = false;
}

}  // namespace testing
}  // namespace quarn_wm::sys::mach
