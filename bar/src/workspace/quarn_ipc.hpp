#pragma once
// The bar's client of the window manager's Mach interface: finding the
// service, one request with its reply on a private reply port, the payloads
// the workspace module sends, and the event subscription on a thread of its
// own. It keeps no workspace state; every failure is an absent result or a
// non-zero send status, and the callers decide what it means.
//
//   if (auto service = QuarnIPC::lookupService()) {
//     auto data = QuarnIPC::queryWorkspaces(service->port(), std::nullopt);
//   }
//   auto sub = QuarnSubscription::make("*", onEvent, onDisconnect);
//   sub->start();  ...  sub->stop();        // wakes the thread and waits for its end
//
// Requests block their caller: the workspace module calls them only on its
// query queue.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mach.hpp"
#include "velmora/json.hpp"

namespace velmora::bar {

using QuarnPortName = platform::mach::port_t;

// A send right to the service, released when dropped (each look-up makes
// one, so a long-running bar does not pile up rights).
class QuarnServiceRight {
 public:
  explicit QuarnServiceRight(QuarnPortName port) : port_(port) {}
  QuarnServiceRight(QuarnServiceRight&& o) noexcept : port_(std::exchange(o.port_, 0)) {}
  QuarnServiceRight& operator=(QuarnServiceRight&&) = delete;
  QuarnServiceRight(const QuarnServiceRight&) = delete;
  ~QuarnServiceRight();
  QuarnPortName port() const { return port_; }

 private:
  QuarnPortName port_;
};

struct QuarnIPC {
  static constexpr const char* kServiceVariable = "QUARN_BS_NAME";
  static constexpr const char* kDefaultServiceName = "git.wrenfold.quarn";
  static constexpr uint32_t eventPollTimeoutMs = 2000;
  static constexpr uint32_t replyTimeoutMs = 3000;
  // A send that finds the service's queue full waits this long, then fails.
  static constexpr uint32_t sendTimeoutMs = 3000;
  static constexpr size_t receiveBufferSize = 262680;
  static constexpr uint32_t minMessageSize = 25;
  static constexpr uint32_t maxMessageSize = 262168;
  static constexpr uint32_t bitsRequest = 0x1413;
  static constexpr uint32_t bitsSubscribe = 0x1313;

  // QUARN_BS_NAME when the environment holds it (empty included), else the
  // default; read on first use and kept for the process.
  static const std::string& serviceName();
  // The same rule, read now.
  static std::string serviceNameFromEnvironment();

  static std::optional<QuarnServiceRight> lookupService();
  static std::optional<QuarnServiceRight> lookupService(std::string_view name);
  // The reply's `data` (JSON null included), or none: no reply within 3 s,
  // an `error` reply, no `data`, a reply without NUL or of a size out of range.
  static std::optional<json::Value> request(std::string_view payload, QuarnPortName servicePort);
  // The message as it goes out: header, payload, zero padding to a multiple of 4.
  static std::vector<uint8_t> frame(std::string_view payload, QuarnPortName servicePort, QuarnPortName replyPort,
                                    bool isSubscription);
  static platform::mach::kern_return_t send(std::string_view payload, QuarnPortName servicePort,
                                            QuarnPortName replyPort, bool isSubscription);
  // The payload of one message on `port` within `timeoutMs`, or none. The
  // system's notice that a watched send right died is no payload: with
  // `deadName`, the name it names is left there (else it stays 0).
  static std::optional<std::string> receive(QuarnPortName port, uint32_t timeoutMs,
                                            QuarnPortName* deadName = nullptr);
  // Whether a received message of this header size is taken (header plus
  // 1 to 262,144 payload bytes).
  static constexpr bool acceptsMessageSize(uint32_t size) { return size >= minMessageSize && size <= maxMessageSize; }
  // The JSON object before the first NUL, or none.
  static std::optional<json::Object> jsonEnvelope(std::string_view payload);
  // The `data` of the workspace list of every display (no UUID) or of one;
  // none when it fails or is not an array or object.
  static std::optional<json::Value> queryWorkspaceData(QuarnPortName servicePort,
                                                       const std::optional<std::string>& displayUUID);
  // The same re-encoded compact.
  static std::optional<std::string> queryWorkspaces(QuarnPortName servicePort,
                                                    const std::optional<std::string>& displayUUID);
  static std::string workspaceSwitchPayload(int64_t index, const std::string& displayUUID);
  static constexpr uint32_t messageBits(uint32_t remote, uint32_t local) { return remote | (local << 8); }
};

// One receive right with a send right under the same name.
class QuarnReplyPort {
 public:
  // None when no port can be made.
  static std::optional<QuarnReplyPort> make(uint32_t queueLimit);
  QuarnReplyPort(QuarnReplyPort&& o) noexcept : name_(std::exchange(o.name_, 0)) {}
  QuarnReplyPort& operator=(QuarnReplyPort&&) = delete;
  QuarnReplyPort(const QuarnReplyPort&) = delete;
  ~QuarnReplyPort() { destroy(); }
  QuarnPortName name() const { return name_; }
  void destroy();

 private:
  explicit QuarnReplyPort(QuarnPortName name) : name_(name) {}
  QuarnPortName name_;
};

// A long-lived subscription: its thread subscribes, then hands the `type` of
// every event to `onEvent`, until stop(). It watches the window manager's
// port: when that manager ends, the thread tells `onManagerChange(false)`,
// looks the service up every kRelookIntervalMs until a manager answers a
// new subscription on the same port, and tells `onManagerChange(true)`;
// meanwhile it counts as running. Every callback runs on that thread and
// must not wait for the thread that calls stop().
class QuarnSubscription : public std::enable_shared_from_this<QuarnSubscription> {
 public:
  static constexpr const char* kThreadName = "VelmoraBar-quarn-subscribe";
  // How often a subscription whose manager ended looks for the next one.
  static constexpr uint32_t kRelookIntervalMs = 200;
  // How long stop() waits for the thread. Its receives are woken at once; only
  // a look-up or a send to a full queue (at most sendTimeoutMs) takes longer,
  // and such a thread is left to end on its own.
  static constexpr auto kEndWait = std::chrono::seconds(1);

  static std::shared_ptr<QuarnSubscription> make(std::string event, std::function<void(const std::string&)> onEvent,
                                                 std::function<void()> onDisconnect);
  ~QuarnSubscription();
  // Set before start(): told false when the manager ended, true once the
  // subscription is made again with the next one.
  void setOnManagerChange(std::function<void(bool)> onManagerChange) { onManagerChange_ = std::move(onManagerChange); }
  // Starts the thread once; a stopped subscription is never started again.
  void start();
  // Ends the subscription: wakes the thread from its receive and waits (up to
  // kEndWait) until it has ended. From the thread itself (a callback) it only
  // asks, and the thread ends after the callback.
  void stop();
  bool isRunning() const { return isRunning_.load(); }
  bool hasThread() const { return hasThread_; }
  // Whether the thread has ended (false before start()).
  bool hasEnded() const { return ended_.load(); }
  const std::string& event() const { return event_; }

 private:
  QuarnSubscription(std::string event, std::function<void(const std::string&)> onEvent,
                    std::function<void()> onDisconnect)
      : event_(std::move(event)), onEvent_(std::move(onEvent)), onDisconnect_(std::move(onDisconnect)) {}
  void run();
  // Sends the subscribe request on `port` and reads its acknowledgement.
  bool subscribeOn(QuarnPortName service, QuarnPortName port);
  // Hands events on until stop() (false) or until the manager's port `service` died (true).
  bool listen(QuarnPortName service, QuarnPortName port);
  // The thread's port for stop() to wake it on; false once stopped (the
  // thread then gives up before it waits on the port).
  bool offerWakePort(QuarnPortName port);
  void withdrawWakePort();

  std::string event_;
  std::function<void(const std::string&)> onEvent_;
  std::function<void()> onDisconnect_;
  std::function<void(bool)> onManagerChange_;
  bool hasThread_ = false;
  bool started_ = false;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> isRunning_{false};
  std::atomic<bool> ended_{false};
  std::mutex mu_;
  std::condition_variable endedCv_;
  QuarnPortName wakePort_ = 0;  // under mu_
};

}  // namespace velmora::bar
