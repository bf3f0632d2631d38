#include "sharing/input_sharing_worker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <thread>
#include <utility>

#include "sharing/input_sharing_protocol.hpp"
#include "velmora/log.hpp"

namespace json = velmora::json;
using velmora::fail;
using velmora::Result;

namespace velmora_ui::input_sharing {

// The bounded queue of lines for the writer thread. Closing it lets the
// writer drain what is queued and then end.
class LineQueue {
 public:
  // Never waits: false when full or closed.
  bool offer(std::string line) {
    std::lock_guard lock(m_);
    if (closed_ || lines_.size() >= kLineQueueCapacity) return false;
    lines_.push_back(std::move(line));
    cv_.notify_one();
    return true;
  }
  void close() {
    std::lock_guard lock(m_);
    closed_ = true;
    cv_.notify_all();
  }
  std::optional<std::string> take() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return closed_ || !lines_.empty(); });
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

// The one-slot channel a request waits on: the reply record or an error word.
struct ReplySlot {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Result<json::Value>> value;

  void deliver(Result<json::Value> v) {
    std::lock_guard lock(m);
    if (value) return;
    value = std::move(v);
    cv.notify_all();
  }
  std::optional<Result<json::Value>> wait_for(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, timeout, [&] { return value.has_value(); })) return std::nullopt;
    return std::move(value);
  }
};

// Tells the reader that the child has been reaped, so what its output still
// holds is all the service wrote; whoever keeps that output open now is not
// the service. One byte in a pipe the reader polls beside the output.
class ReaderWake {
 public:
  static std::shared_ptr<ReaderWake> make() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    return std::shared_ptr<ReaderWake>(new ReaderWake(fds[0], fds[1]));
  }
  ~ReaderWake() {
    ::close(read_);
    ::close(write_);
  }
  ReaderWake(const ReaderWake&) = delete;
  ReaderWake& operator=(const ReaderWake&) = delete;
  void wake() {
    const char byte = 1;
    (void)!::write(write_, &byte, 1);
  }
  int fd() const { return read_; }

 private:
  ReaderWake(int read, int write) : read_(read), write_(write) {}
  int read_, write_;
};

namespace {

constexpr size_t kReadChunk = 8192;
constexpr int kGraceChecks = 20;
constexpr int kTermChecks = 40;
constexpr auto kCheckInterval = std::chrono::milliseconds(25);

// Our own copy of a pipe end, closed on exec so no other child holds it open.
int own_copy(int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace

Worker::Worker(velmora::Child child, std::shared_ptr<LineQueue> queue, std::shared_ptr<ReaderWake> reader_wake,
               OnRecord on_record, OnExit on_exit)
    : on_record_(std::move(on_record)), on_exit_(std::move(on_exit)), child_(std::move(child)),
      writer_(std::move(queue)), reader_wake_(std::move(reader_wake)) {}

Result<std::shared_ptr<Worker>> Worker::spawn(const std::filesystem::path& program, OnRecord on_record,
                                              OnExit on_exit) {
  velmora::SpawnOptions o;
  o.program = program.native();
  o.stdin_mode = velmora::Stdio::Pipe;
  o.stdout_mode = velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Null;
  auto child = velmora::spawn(o);
  if (!child) return fail(words::kWorkerExited);
  const int in = own_copy(child->stdin_fd());
  const int out = own_copy(child->stdout_fd());
  child->close_stdin();  // the writer's copy is the only one: closing it is the service's end of input
  auto reader_wake = ReaderWake::make();
  if (in < 0 || out < 0 || !reader_wake) {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    child->stop(std::chrono::seconds(1));
    return fail(words::kWorkerExited);
  }
  auto queue = std::make_shared<LineQueue>();
  std::shared_ptr<Worker> worker(
      new Worker(std::move(*child), queue, reader_wake, std::move(on_record), std::move(on_exit)));
  std::weak_ptr<Worker> weak = worker;
  try {
    std::thread(write_loop, weak, queue, in).detach();
  } catch (const std::system_error&) {
    ::close(in);
    ::close(out);
    return fail(words::kWorkerExited);  // the worker goes with its child
  }
  try {
    std::thread(read_loop, weak, out, reader_wake).detach();
  } catch (const std::system_error&) {
    ::close(out);
    return fail(words::kWorkerExited);
  }
  return worker;
}

Worker::~Worker() {
  std::shared_ptr<LineQueue> queue;
  {
    std::lock_guard lock(writer_mutex_);
    queue = std::move(writer_);
  }
  if (queue) queue->close();
  reap();
}

Result<json::Value> Worker::request(json::Object command, std::chrono::nanoseconds timeout) {
  if (finished_.load() || input_lost_.load()) return fail(words::kWorkerExited);
  const uint64_t id = ++next_id_;
  command.set("id", json::Value(id));
  std::string line = json::write(json::Value(std::move(command)));
  if (line.size() >= kMaxLineBytes) return fail(words::kRecordTooLarge);
  line += '\n';
  auto slot = std::make_shared<ReplySlot>();
  {
    std::lock_guard lock(pending_mutex_);
    if (finished_.load() || input_lost_.load()) return fail(words::kWorkerExited);
    if (pending_.size() >= kMaxPendingRequests) return fail(words::kBusy);
    pending_.emplace(id, slot);
  }
  bool taken = false;
  {
    std::lock_guard lock(writer_mutex_);
    if (writer_) taken = writer_->offer(std::move(line));
  }
  if (!taken) {
    take_pending(id);
    return fail(words::kBusy);
  }
  if (auto delivered = slot->wait_for(timeout)) return std::move(*delivered);
  take_pending(id);
  return fail(words::kWorkerTimeout);
}

std::shared_ptr<ReplySlot> Worker::take_pending(uint64_t id) {
  std::lock_guard lock(pending_mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return nullptr;
  auto slot = std::move(it->second);
  pending_.erase(it);
  return slot;
}

void Worker::shutdown() {
  (void)request(json::Object{{"operation", "shutdown"}}, kShutdownTimeout);
  finish(words::kWorkerExited);
  std::unique_lock lock(done_mutex_);
  done_cv_.wait(lock, [&] { return done_; });
}

void Worker::finish(const std::string& reason) {
  if (finished_.exchange(true)) return;
  std::shared_ptr<LineQueue> queue;
  {
    std::lock_guard lock(writer_mutex_);
    queue = std::move(writer_);
  }
  if (queue) queue->close();
  std::map<uint64_t, std::shared_ptr<ReplySlot>> waiting;
  {
    std::lock_guard lock(pending_mutex_);
    waiting.swap(pending_);
  }
  for (auto& [id, slot] : waiting) slot->deliver(fail(reason));
  reap();
  OnExit on_exit = on_exit_;
  if (on_exit) {
    try {
      std::thread([on_exit] { on_exit(); }).detach();
    } catch (const std::system_error&) {
      on_exit();  // no thread to spare: the exit is still told, here
    }
  }
  {
    std::lock_guard lock(done_mutex_);
    done_ = true;
  }
  done_cv_.notify_all();
}

void Worker::lose_input() {
  if (finished_.load() || input_lost_.exchange(true)) return;
  std::shared_ptr<LineQueue> queue;
  {
    std::lock_guard lock(writer_mutex_);
    queue = std::move(writer_);
  }
  if (queue) queue->close();  // what is still queued will never be answered
  reap();
  reader_wake_->wake();
}

void Worker::reap() {
  // Held to the end: a second caller returns only once the child is reaped.
  std::lock_guard lock(child_mutex_);
  std::optional<velmora::Child> child = std::exchange(child_, std::nullopt);
  if (!child) return;
  // Half a second to end by itself, a second after SIGTERM, then SIGKILL.
  for (int i = 0; i < kGraceChecks; ++i) {
    if (child->try_wait()) return;
    std::this_thread::sleep_for(kCheckInterval);
  }
  child->send_signal(SIGTERM);
  for (int i = 0; i < kTermChecks; ++i) {
    if (child->try_wait()) return;
    std::this_thread::sleep_for(kCheckInterval);
  }
  child->send_signal(SIGKILL);
  (void)child->wait();
}

bool write_to_child(int fd, std::string_view bytes) {
  // A child that has gone shows as a failed write, not as a signal: SIGPIPE
  // is held back on this thread while writing, and one it raised is taken.
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGPIPE) == 1 && sigismember(&old, SIGPIPE) == 0) {
    const timespec none{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

void Worker::write_loop(std::weak_ptr<Worker> self, std::shared_ptr<LineQueue> queue, int fd) {
  while (auto line = queue->take()) {
    if (!write_to_child(fd, *line)) {
      if (auto worker = self.lock()) worker->lose_input();
      break;
    }
  }
  ::close(fd);
}

void Worker::read_loop(std::weak_ptr<Worker> self, int fd, std::shared_ptr<ReaderWake> wake) {
  auto finish_with = [&](const char* reason) {
    if (auto worker = self.lock()) worker->finish(reason);
  };
  std::string buffer;
  char chunk[kReadChunk];
  for (bool reading = true; reading;) {
    size_t newline;
    while (reading && (newline = buffer.find('\n')) != std::string::npos) {
      if (newline + 1 > kMaxLineBytes) {
        finish_with(words::kInvalidRecord);
        reading = false;
        break;
      }
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      auto worker = self.lock();
      if (!worker || worker->finished()) {
        reading = false;
        break;
      }
      reading = worker->route(line);
    }
    if (!reading) break;
    if (buffer.size() >= kMaxLineBytes) {  // no room left for its "\n"
      finish_with(words::kInvalidRecord);
      break;
    }
    pollfd ready[2] = {{fd, POLLIN, 0}, {wake->fd(), POLLIN, 0}};
    const int polled = ::poll(ready, 2, -1);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) {
      finish_with(words::kInvalidRecord);
      break;
    }
    // Woken with nothing left to read: the reaped service wrote no more.
    const bool output_done = ready[0].revents == 0;
    const ssize_t n = output_done ? 0 : ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      finish_with(words::kInvalidRecord);
      break;
    }
    if (n == 0) {
      // A last line without its "\n" is as bad as any malformed one.
      finish_with(buffer.empty() ? words::kWorkerExited : words::kInvalidRecord);
      break;
    }
    buffer.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
}

bool Worker::route(const std::string& line) {
  auto parsed = json::parse(line, {.duplicates = json::DuplicateKeys::kLastWins});
  if (!parsed) {
    finish(words::kInvalidRecord);
    return false;
  }
  json::Value record = std::move(*parsed);
  uint64_t id = 0;
  if (const json::Value* id_value = record.find("id");
      id_value && id_value->type() == json::Type::UInt && id_value->get_u64(&id)) {
    const json::Value* ok = record.find("ok");
    const json::Value* status = record.find("status");
    if (!ok || !ok->is_bool() || !status || !status->is_object()) {
      finish(words::kInvalidRecord);
      return false;
    }
    auto slot = take_pending(id);
    if (!slot) return true;  // nobody waits for it any more
    if (on_record_) on_record_(record);
    slot->deliver(std::move(record));
    return true;
  }
  const json::Value* event = record.find("event");
  if (event && event->is_string()) {
    const std::string& name = event->as_string();
    if (name == "status" || name == "ownership") {
      if (on_record_) on_record_(std::move(record));
      return true;
    }
    if (name == "diagnostic") {
      const json::Value* kind = record.find("kind");
      velmora::log::info(kWorkerLogTarget,
                         std::string(kDiagnosticPrefix) + (kind && kind->is_string() ? kind->as_string() : "unknown"));
      return true;
    }
  }
  finish(words::kInvalidRecord);
  return false;
}

}  // namespace velmora_ui::input_sharing
