#pragma once
// One running VelmoraShare child and the only channel to it. Commands go to
// its standard input as compact JSON lines, each with an `id` of its own;
// replies that come back on its standard output are matched to the requests
// waiting for them, and status and ownership events (and a copy of every
// reply delivered) go to `on_record` on the reader thread, in the order the
// service wrote them. A malformed line or the end of the output finishes the
// worker: the child is stopped (a grace, SIGTERM, a grace, SIGKILL), every
// waiting request gets the reason, and `on_exit` runs once on a thread of its
// own. A failed write stops the child and takes no more requests, and the
// worker finishes once the reader has taken all the child wrote, so an
// answer already given still reaches its request.
//
// The module holds the one strong reference; the reader and writer threads
// hold weak ones, so a worker that is let go is destroyed (its child stopped,
// without `on_exit`) even while those threads are still blocked.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::input_sharing {

// Writes all of `bytes` to a child's pipe; false when the child has gone
// (no SIGPIPE reaches the process) or the write fails.
bool write_to_child(int fd, std::string_view bytes);

inline constexpr size_t kMaxLineBytes = 16384;  // with its "\n"
inline constexpr size_t kMaxPendingRequests = 32;
inline constexpr size_t kLineQueueCapacity = 32;
inline constexpr const char* kWorkerLogTarget = "velmora_ui::input_sharing_control";
inline constexpr const char* kDiagnosticPrefix = "input-sharing 워커 진단 수신: ";
inline constexpr auto kShutdownTimeout = std::chrono::seconds(2);

class LineQueue;
class ReaderWake;
struct ReplySlot;

class Worker {
 public:
  using OnRecord = std::function<void(velmora::json::Value record)>;
  using OnExit = std::function<void()>;

  // Starts the program (no arguments, standard error discarded) and its
  // writer and reader threads; "worker_exited" when it cannot start.
  static velmora::Result<std::shared_ptr<Worker>> spawn(const std::filesystem::path& program, OnRecord on_record,
                                                        OnExit on_exit);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Sends the command (its `id` set to the next number) and waits up to
  // `timeout` for the reply record, or returns an error word.
  velmora::Result<velmora::json::Value> request(velmora::json::Object command, std::chrono::nanoseconds timeout);
  // Asks the service to stop, finishes the worker and returns once the
  // worker is completely finished (also when another thread is finishing it).
  void shutdown();
  // Ends the worker with `reason`; only the first call acts.
  void finish(const std::string& reason);
  // Stops the child, if it is still held.
  void reap();
  bool finished() const { return finished_.load(); }

 private:
  Worker(velmora::Child child, std::shared_ptr<LineQueue> queue, std::shared_ptr<ReaderWake> reader_wake,
         OnRecord on_record, OnExit on_exit);
  static void write_loop(std::weak_ptr<Worker> self, std::shared_ptr<LineQueue> queue, int fd);
  static void read_loop(std::weak_ptr<Worker> self, int fd, std::shared_ptr<ReaderWake> wake);
  // The child's input is gone: no more lines go out, the child is reaped and
  // the reader told to finish once it has read what is left.
  void lose_input();
  // Routes one line; false once the reader must end.
  bool route(const std::string& line);
  std::shared_ptr<ReplySlot> take_pending(uint64_t id);

  OnRecord on_record_;
  OnExit on_exit_;
  std::mutex child_mutex_;
  std::optional<velmora::Child> child_;
  std::mutex writer_mutex_;
  std::shared_ptr<LineQueue> writer_;
  std::shared_ptr<ReaderWake> reader_wake_;
  std::mutex pending_mutex_;
  std::map<uint64_t, std::shared_ptr<ReplySlot>> pending_;
  std::atomic<uint64_t> next_id_{0};
  std::mutex done_mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::atomic<bool> finished_{false};
  std::atomic<bool> input_lost_{false};  // set by a failed write, never cleared
};

}  // namespace velmora_ui::input_sharing
