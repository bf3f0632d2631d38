#pragma once
// velmora_ui's input-sharing state: one long-lived Inner, built at start-up,
// that holds the running VelmoraShare child, the status the page was last
// told, the saved selection and the counters that keep stale work from
// acting. Every change of the status happens under the runtime lock, adds
// one to `revision` and is published after the lock is released. The
// keyboard passes to input sharing through the lease callback, run on the
// one ownership thread; the connection poller looks for the trusted device
// every 5 seconds.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/shell.hpp"
#include "sharing/input_sharing_adb_server.hpp"
#include "sharing/input_sharing_protocol.hpp"
#include "sharing/input_sharing_resources.hpp"
#include "sharing/input_sharing_worker.hpp"
#include "velmora/poisoned_mutex.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::input_sharing {

inline constexpr const char* kStatusEvent = "input-sharing-status";
inline constexpr size_t kOwnershipQueueCapacity = 32;
inline constexpr int kOwnershipOffers = 17;

// Which start may still act, and whether the worker is on its way out.
struct IntentFence {
  uint64_t worker_seq = 0;
  uint64_t intent = 0;
  bool starting = false;
  bool retiring = false;
  // With the runtime lock held: the new intent, or "busy".
  velmora::Result<uint64_t> begin_start();
};

struct Runtime {
  Status status;
  IntentFence fence;
  std::shared_ptr<Worker> worker;
  bool closed = false;
  // The selection file was there but unusable; it is kept aside on the first save.
  bool selection_damaged = false;
};

struct OwnershipRecord {
  uint64_t worker_seq = 0;
  uint64_t epoch = 0;
  bool acquire = false;
  uint64_t intent = 0;
};

// A bounded queue of ownership records; closed once its sending side is gone.
class OwnershipQueue {
 public:
  explicit OwnershipQueue(size_t capacity) : capacity_(capacity) {}
  // Queued, or the receiver is gone: true; full: false.
  bool try_push(const OwnershipRecord& r);
  // The next record; nothing once closed and drained.
  std::optional<OwnershipRecord> pop();
  void close_sending();
  void close_receiving();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<OwnershipRecord> items_;
  size_t capacity_;
  bool sending_closed_ = false;
  bool receiving_closed_ = false;
};

// The sending side held by the state; dropping it closes the queue.
struct OwnershipSender {
  std::shared_ptr<OwnershipQueue> queue;
  explicit OwnershipSender(std::shared_ptr<OwnershipQueue> q) : queue(std::move(q)) {}
  OwnershipSender(const OwnershipSender&) = delete;
  OwnershipSender& operator=(const OwnershipSender&) = delete;
  ~OwnershipSender() {
    if (queue) queue->close_sending();
  }
};

using Sleep = std::function<void(std::chrono::nanoseconds)>;

// Offers the record up to 17 times, sleeping 10, 20, 40, 80 and then 160 ms
// between offers; false when the queue stayed full.
bool send_ownership(OwnershipQueue& queue, const OwnershipRecord& record, const Sleep& sleep);

// One connection operation (pairing, discovery, connect) at a time.
class Flights {
 public:
  class Flight {
   public:
    explicit Flight(Flights* owner) : owner_(owner) {}
    Flight(Flight&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
    Flight(const Flight&) = delete;
    ~Flight();

   private:
    Flights* owner_;
  };
  velmora::Result<Flight> begin();
  void close();
  void wait_for_idle();

 private:
  struct State {
    bool active = false;
    bool closed = false;
  };
  velmora::PoisonedMutex<State> state_;
  std::condition_variable cv_;
};

// Request time limits, shorter in tests.
struct Timeouts {
  std::chrono::nanoseconds request = std::chrono::seconds(3);
  std::chrono::nanoseconds start = std::chrono::seconds(45);
};

struct Config {
  Resources resources;
  std::filesystem::path selection_path;
  std::function<void(const Status&)> publish;
  // (worker_seq, epoch, acquire, restore) → whether the lease is now held.
  std::function<bool(uint64_t, std::optional<uint64_t>, bool, bool)> lease;
  bool supported = false;
  Sleep sleep;  // the offers' retry sleeps and the poller's wait
  Timeouts timeouts;
  std::chrono::nanoseconds poll_interval = std::chrono::seconds(5);
  bool poller = true;
  // Whether adb calls first see to a server (AdbServer); off where a
  // test's fake adb stands in.
  bool own_adb_server = false;
};

class Inner : public std::enable_shared_from_this<Inner> {
 public:
  // Loads the selection and starts the ownership thread (and the poller).
  static velmora::Result<std::shared_ptr<Inner>> create(Config config);
  ~Inner();

  ControlOutput control(const ControlInput& input);
  velmora::Status perform_for(ControlInput input, std::optional<uint64_t> generation);
  Status snapshot();
  // The module's exit: no new work, the worker retired as closing.
  void stop();

  void retire_generation(std::optional<std::string> error, bool closing, std::optional<uint64_t> worker_seq);
  // With the runtime lock held.
  velmora::Status save_selection(Runtime& rt, const Selection& selection);
  void ownership_record(const OwnershipRecord& r);

  velmora::Result<std::pair<uint64_t, std::shared_ptr<Worker>>> ensure_worker_inner(std::optional<uint64_t> intent,
                                                                                    std::optional<uint64_t> generation);
  void on_record(uint64_t n, const velmora::json::Value& record);
  void on_exit(uint64_t n);
  void invalid_record(uint64_t n, const std::string& word);
  velmora::Status return_result(uint64_t worker_seq, const std::shared_ptr<Worker>& worker,
                                const velmora::Result<velmora::json::Value>& outcome);

  // Connection operations.
  velmora::Status check_ticket(uint64_t ticket);
  velmora::Status cancel_nearby();
  velmora::Status cleanup_failed(uint64_t ticket);
  velmora::Result<Nearby> discovery(uint64_t ticket, const std::filesystem::path& adb);
  velmora::Status prepare_trusted(Selection selection, const Authorized& device, const std::string& identity,
                                  uint64_t ticket, const std::filesystem::path& adb);
  velmora::Status poll();
  // The adb to run (resolve_adb of the configured path), with a server
  // answering for it; `ticket` cancels the wait for a server started here.
  velmora::Result<std::filesystem::path> adb_for(const std::optional<std::string>& configured, uint64_t ticket);
  AdbServer& adb_server() { return adb_server_; }
  // One poller pass, its failure shown in the nearby error.
  void poller_pass();

  const Config& config() const { return config_; }
  nearby::Counter& generation() { return generation_; }
  velmora::PoisonedMutex<Runtime>& runtime() { return runtime_; }
  Flights& flights() { return flights_; }
  OwnershipQueue& ownership_queue() { return *ownership_->queue; }

 private:
  explicit Inner(Config config);
  using Guard = velmora::PoisonedMutex<Runtime>::Guard;
  // Adds one to the revision and hands back the copy to publish.
  Status bump(Guard& g);
  void publish(const Status& s) const;
  velmora::Status start(const ControlInput& input, std::optional<uint64_t> generation);
  velmora::Status start_sequence(const Selection& wanted, uint64_t intent, uint32_t display_id, bool* retired_self);
  velmora::Status do_return();
  velmora::Status simple_request(const ControlInput& input, std::optional<uint64_t> generation);
  velmora::Status configure(const ControlInput& input);
  velmora::Status control_outcome(const ControlInput& input);
  velmora::Status pair(const ControlInput& input);
  velmora::Status connect(const ControlInput& input);
  velmora::Status refresh();
  velmora::Status auto_connect(const ControlInput& input);

  Config config_;
  std::unique_ptr<OwnershipSender> ownership_;
  velmora::PoisonedMutex<Runtime> runtime_;
  nearby::Counter generation_{0};
  Flights flights_;
  AdbServer adb_server_;
  // Workers whose exit notice has not been handled yet: the notice runs on a
  // thread of its own and calls into the shell, so stop() waits for it.
  std::mutex exits_mutex_;
  std::condition_variable exits_cv_;
  size_t exits_pending_ = 0;
  void exit_handled();
};

// The object the shell keeps.
struct SharingModule {
  std::shared_ptr<Inner> inner;
};

// A service reply's outcome.
velmora::Status reply_result(const velmora::json::Value& reply);

// The status given when the module could not be set up.
ControlOutput unavailable_output(bool supported);

velmora::Status setup(velmora::shell::App& app);
void stop(velmora::shell::App& app);
// What the command answers for this input.
ControlOutput control(velmora::shell::App& app, const ControlInput& input);

}  // namespace velmora_ui::input_sharing
