#include "keyboard/backend.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "keyboard/keyboard_lifecycle.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"

namespace velmora_ui::keyboard {

namespace fs = std::filesystem;
namespace json = velmora::json;

// What the reader thread hands over: a parsed line or an error text.
using ReplyItem = std::variant<json::Value, std::string>;

// A queue of at most two items between one child's reader thread and the
// backend. Either side may leave: a send then fails, a wait ends at once.
class ReplyQueue {
 public:
  static constexpr size_t kCapacity = 2;

  // False when the receiving side is gone.
  bool send(ReplyItem item) {
    std::unique_lock<std::mutex> hold(mu_);
    cv_.wait(hold, [&] { return receiver_gone_ || items_.size() < kCapacity; });
    if (receiver_gone_) return false;
    items_.push_back(std::move(item));
    cv_.notify_all();
    return true;
  }
  void close_sender() {
    std::lock_guard<std::mutex> hold(mu_);
    sender_gone_ = true;
    cv_.notify_all();
  }
  void close_receiver() {
    std::lock_guard<std::mutex> hold(mu_);
    receiver_gone_ = true;
    items_.clear();
    cv_.notify_all();
  }
  // The next item; or the reason there is none by the deadline.
  velmora::Result<ReplyItem> receive(std::chrono::nanoseconds timeout) {
    std::unique_lock<std::mutex> hold(mu_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (items_.empty()) {
      if (sender_gone_) return velmora::fail(kReaderGoneReason);
      if (cv_.wait_until(hold, deadline) == std::cv_status::timeout && items_.empty())
        return velmora::fail(sender_gone_ ? kReaderGoneReason : kTimedOutReason);
    }
    ReplyItem item = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return item;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ReplyItem> items_;
  bool sender_gone_ = false, receiver_gone_ = false;
};

namespace {

// One child's output, line by line, until its end, a bad line or a queue
// that nobody reads any more.
void read_replies(int fd, std::shared_ptr<ReplyQueue> queue) {
  std::string pending;
  char buf[8192];
  bool eof = false;
  for (;;) {
    size_t lf = pending.find('\n');
    if (lf == std::string::npos && !eof) {
      if (pending.size() > kMaxReplyLineBytes) {
        (void)queue->send(std::string(kUnreadableReplyText));
        break;
      }
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        (void)queue->send(std::string(kUnreadableReplyText));
        break;
      }
      if (n == 0) eof = true;
      else pending.append(buf, size_t(n));
      continue;
    }
    if (lf == std::string::npos && pending.empty()) break;  // the end of the output
    size_t len = lf == std::string::npos ? pending.size() : lf + 1;
    if (len > kMaxReplyLineBytes) {
      (void)queue->send(std::string(kUnreadableReplyText));
      break;
    }
    std::string line = pending.substr(0, len);
    pending.erase(0, len);
    auto value = json::parse(line);
    bool sent = value ? queue->send(std::move(*value)) : queue->send(value.error().text());
    if (!sent) break;
  }
  ::close(fd);
  queue->close_sender();
}

velmora::Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return velmora::fail(velmora::last_os_error());
    bytes.remove_prefix(size_t(n));
  }
  return {};
}

// One of the child's log lines, "<LEVEL> <target>: <text>", as a record of
// velmora_ui's log at that level (a line without one is information).
void keep_log_line(std::string_view line) {
  using velmora::log::Level;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (line.empty()) return;
  Level level = Level::Info;
  for (Level l : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
    const std::string_view name = velmora::log::level_name(l);
    if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ' ') {
      level = l;
      line.remove_prefix(name.size() + 1);
      break;
    }
  }
  velmora::log::emit(level, kChildLogTarget, std::string(kChildLogPrefix) + std::string(line));
}

// The child's standard error until its end: each line stays on velmora_ui's
// own standard error and goes into its log.
void keep_child_log(int fd) {
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    (void)write_all(STDERR_FILENO, std::string_view(buf, size_t(n)));
    pending.append(buf, size_t(n));
    for (size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
      keep_log_line(std::string_view(pending).substr(0, lf + 1));
      pending.erase(0, lf + 1);
    }
    // A line longer than any record keeps its first part only.
    if (pending.size() > kMaxLogLineBytes) {
      keep_log_line(std::string_view(pending).substr(0, kMaxLogLineBytes));
      pending.clear();
    }
  }
  keep_log_line(pending);
  ::close(fd);
}

}  // namespace

bool is_true(const json::Value* v) { return v && v->is_bool() && v->as_bool(); }

std::optional<bool> reply_enabled(const json::Value& reply) {
  const json::Value* status = reply.is_object() ? reply.find("status") : nullptr;
  const json::Value* enabled = status && status->is_object() ? status->find("enabled") : nullptr;
  if (enabled && enabled->is_bool()) return enabled->as_bool();
  return std::nullopt;
}

Backend::Backend(fs::path program, fs::path config, Recorder record)
    : program_(std::move(program)), config_(std::move(config)), record_(std::move(record)) {
  if (!record_) record_ = [](std::string_view e) { keyboard_lifecycle::record(e); };
}

Backend::~Backend() {
  if (!child_) return;
  (void)request_once("quit");
  for (int i = 0; i < 20 && child_; ++i) {
    if (child_->try_wait()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  reap();
  if (replies_) replies_->close_receiver();
}

std::optional<std::string> Backend::blocked() const {
  if (!guard) return std::nullopt;
  return guard->blocked_reason();
}

velmora::Status Backend::spawn() {
  velmora::SpawnOptions o;
  o.program = program_.string();
  o.args = {"--backend", "--config", config_.string()};
  fs::path status_dir = config_.parent_path();
  o.env_set.emplace_back("QUARN_BS_NAME", kQuarnServiceName);
  o.env_set.emplace_back(kStatusDirVariable, status_dir.empty() ? std::string(".") : status_dir.string());
  fs::path folder = program_.parent_path();
  if (!folder.empty() && folder.string().find(':') == std::string::npos) {
    const char* inherited = std::getenv("PATH");
    o.env_set.emplace_back("PATH", inherited ? folder.string() + ":" + inherited : folder.string());
  }
  o.stdin_mode = velmora::Stdio::Pipe;
  o.stdout_mode = velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Pipe;
  auto child = velmora::spawn(o);
  if (!child) return velmora::fail(fmt::format(kSpawnFailedFormat, child.error()));
  if (int err = child->stderr_fd() < 0 ? -1 : ::fcntl(child->stderr_fd(), F_DUPFD_CLOEXEC, 0); err >= 0)
    std::thread(keep_child_log, err).detach();
  if (child->stdin_fd() < 0) {
    child->stop(std::chrono::milliseconds(500));
    return velmora::fail(kNoInputPipeText);
  }
  int out = child->stdout_fd() < 0 ? -1 : ::fcntl(child->stdout_fd(), F_DUPFD_CLOEXEC, 0);
  if (out < 0) {
    child->stop(std::chrono::milliseconds(500));
    return velmora::fail(kNoOutputPipeText);
  }
  auto queue = std::make_shared<ReplyQueue>();
  std::thread(read_replies, out, queue).detach();
  if (replies_) replies_->close_receiver();  // an earlier reader ends at its next send
  replies_ = std::move(queue);
  child_ = std::move(*child);
  return {};
}

void Backend::note_enabled(const json::Value& reply) {
  if (auto e = reply_enabled(reply)) last_enabled = *e;
}

velmora::Result<json::Value> Backend::request_once(std::string_view command, const std::optional<std::string>& path) {
  if (command == "enable") {
    if (share_suspended) return velmora::fail(kShareSuspendedText);
    if (auto reason = blocked()) {
      json::Value status;
      if (auto r = request_once("status")) {
        if (const json::Value* s = r->find("status")) status = *s;
      } else {
        status = json::Object{{"enabled", false}};
      }
      if (!status.is_object()) status = json::Object{};
      status.as_object().set("state", "blocked");
      status.as_object().set("blocked_reason", *reason);
      return json::Value(json::Object{{"id", request_id}, {"ok", false}, {"error", *reason}, {"status", status}});
    }
  }
  if (!child_ || child_->stdin_fd() < 0) return velmora::fail(kNoChildInputText);
  ++request_id;
  json::Object req{{"id", request_id}, {"command", std::string(command)}};
  if (path) req.push_back("path", *path);
  std::string line = json::write(json::Value(std::move(req)));
  line.push_back('\n');
  if (auto st = write_all(child_->stdin_fd(), line); !st) return velmora::fail(st.error());
  auto item = replies_->receive(request_timeout);
  if (!item) return velmora::fail(fmt::format(kWaitFailedFormat, item.error()));
  if (auto* err = std::get_if<std::string>(&*item)) return velmora::fail(*err);
  json::Value reply = std::move(std::get<json::Value>(*item));
  const json::Value* id = reply.is_object() ? reply.find("id") : nullptr;
  uint64_t got = 0;
  if (!id || !id->is_integer() || !id->get_u64(&got) || got != request_id) return velmora::fail(kIdMismatchText);
  const json::Value* ok = reply.find("ok");
  const json::Value* status = reply.find("status");
  if (!ok || !ok->is_bool() || !status || !status->is_object()) return velmora::fail(kBadReplyText);
  const json::Value* age = status->find("main_loop_age_ms");
  if (age && age->is_number() && age->as_double() > kStalledLoopMs) {
    record_("backend_input_loop_stalled");
    return velmora::fail(kStalledText);
  }
  return reply;
}

velmora::Result<json::Value> Backend::request(std::string_view command, const std::optional<std::string>& path) {
  // Input sharing holds the keyboard: refused before any exchange, so a
  // healthy child is neither restarted nor journalled as lost.
  if (command == "enable" && share_suspended) return velmora::fail(kShareSuspendedText);
  if (command == "pause") last_enabled = false;
  if (!child_) {
    if (auto st = spawn(); !st) return velmora::fail(st.error());
    restore_last_enabled();
  }
  if (blocked()) {
    if (last_enabled == true) {
      if (auto r = request_once("pause")) {
        note_enabled(*r);
      } else {
        reap();
        if (auto st = spawn(); !st) return velmora::fail(st.error());
      }
      last_enabled = false;
    }
  }
  auto first = request_once(command, path);
  if (first) {
    note_enabled(*first);
    return first;
  }
  record_("backend_transport_lost");
  reap();
  if (auto st = spawn(); !st) {
    record_("backend_restart_failed");
    return velmora::fail(fmt::format("{} ({})", first.error(), st.error()));
  }
  record_("backend_restarted");
  restore_last_enabled();
  auto retry = request_once(command, path);
  if (!retry) return velmora::fail(first.error());
  note_enabled(*retry);
  return retry;
}

void Backend::restore_last_enabled() {
  if (share_suspended || last_enabled != true) return;
  if (blocked()) {
    last_enabled = false;
    return;
  }
  (void)request_once("enable");
}

void Backend::reap() {
  if (!child_) return;
  velmora::Child child = std::move(*child_);
  child_.reset();
  child.close_stdin();
  if (child.try_wait()) return;
  // SIGTERM at once, about half a second to end, then SIGKILL.
  (void)child.stop(std::chrono::milliseconds(500));
}

}  // namespace velmora_ui::keyboard
