// The now-playing adapter's two kinds: the outside program and the simulated one.
#include "platform/media_adapter.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>

#include "velmora/json.hpp"
#include "velmora/os_error.hpp"
#include "velmora/outside.hpp"

namespace velmora::platform {

namespace {

std::unexpected<std::string> adapterFail(std::string text) { return std::unexpected(std::move(text)); }

// ---- the outside program ------------------------------------------------------

class OutsideChild final : public MediaAdapterChild, public std::enable_shared_from_this<OutsideChild> {
 public:
  OutsideChild(Child child, RunLoop& loop, MediaAdapterCallbacks callbacks)
      : child_(std::move(child)), loop_(loop), callbacks_(std::move(callbacks)) {}
  ~OutsideChild() override {
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  Status watch() {
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, child_.pid(), 0));
    if (pidfd_ < 0) return adapterFail(last_os_error());
    // The loop's registrations keep the child's record until its end is delivered.
    auto self = shared_from_this();
    if (int out = child_.stdout_fd(); out >= 0) {
      ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
      auto id = loop_.add_fd(out, EPOLLIN, [self](uint32_t) { self->readOutput(); });
      if (!id) return adapterFail(id.error());
      outId_ = *id;
    }
    auto id = loop_.add_fd(pidfd_, EPOLLIN, [self](uint32_t) { self->exited(); });
    if (!id) {
      if (outId_) loop_.remove_fd(outId_);
      outId_ = 0;
      return adapterFail(id.error());
    }
    exitId_ = *id;
    return {};
  }

  bool running() const override { return !ended_; }
  void terminate() override {
    if (!ended_) child_.send_signal(SIGTERM);
  }
  void kill() override {
    if (!ended_) child_.send_signal(SIGKILL);
  }

 private:
  // Reads what is there; at the end of the output stops watching it.
  void readOutput() {
    if (!outId_) return;
    char buf[65536];
    while (true) {
      ssize_t n = ::read(child_.stdout_fd(), buf, sizeof buf);
      if (n > 0) {
        if (callbacks_.output) callbacks_.output(std::string_view(buf, static_cast<size_t>(n)));
        if (!outId_) return;  // the callback ended the child's watch
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      loop_.remove_fd(outId_);  // end of file, or a broken pipe
      outId_ = 0;
      return;
    }
  }

  // The process has ended: what it wrote before is still delivered, then
  // the end (a grandchild holding the pipe open does not hold it back).
  void exited() {
    if (ended_) return;
    std::optional<ExitStatus> status = child_.try_wait();
    if (!status) {
      auto waited = child_.wait();
      status = waited ? *waited : ExitStatus{};
    }
    readOutput();
    if (outId_) loop_.remove_fd(outId_);
    outId_ = 0;
    loop_.remove_fd(exitId_);
    exitId_ = 0;
    ended_ = true;
    auto self = shared_from_this();  // the callback may drop the last handle
    if (callbacks_.ended) callbacks_.ended(*status);
  }

  Child child_;
  RunLoop& loop_;
  MediaAdapterCallbacks callbacks_;
  int pidfd_ = -1;
  RunLoop::FdId outId_ = 0, exitId_ = 0;
  bool ended_ = false;
};

// ---- the simulated adapter ---------------------------------------------------

class SimulatedChild final : public MediaAdapterChild, public std::enable_shared_from_this<SimulatedChild> {
 public:
  SimulatedChild(NowPlaying& source, RunLoop& loop, MediaAdapterCallbacks callbacks)
      : source_(source), loop_(loop), callbacks_(std::move(callbacks)) {}
  ~SimulatedChild() override {
    if (token_) source_.unsubscribe(token_);
  }

  void stream(Nanos debounce) {
    debounce_ = debounce;
    std::weak_ptr<SimulatedChild> weak = weak_from_this();
    RunLoop* loop = &loop_;
    token_ = source_.subscribe([weak, loop] {
      if (weak.expired()) return;
      loop->post([weak] {
        if (auto self = weak.lock()) self->changed();
      });
    });
    loop_.post([self = shared_from_this()] { self->writeLine(); });
  }

  void send(int32_t number) {
    loop_.post([self = shared_from_this(), number] {
      if (self->stopping_) return;
      self->source_.command(number);
      self->endWith({});
    });
  }

  // A usage error: the adapter refuses its arguments.
  void refuse() { endWith({2, 0}); }

  bool running() const override { return !ended_; }
  void terminate() override { endWith({0, SIGTERM}); }
  void kill() override { endWith({0, SIGKILL}); }

 private:
  void changed() {
    if (stopping_ || timer_) return;
    if (debounce_ <= Nanos(0)) return writeLine();
    std::weak_ptr<SimulatedChild> weak = weak_from_this();
    timer_ = loop_.add_timer(debounce_, Nanos(0), [weak] {
      if (auto self = weak.lock()) {
        self->timer_.reset();
        self->writeLine();
      }
    });
  }

  void writeLine() {
    if (stopping_ || !callbacks_.output) return;
    std::string line = mediaAdapterLine(source_.snapshot()) + "\n";
    callbacks_.output(line);
  }

  void endWith(ExitStatus status) {
    if (stopping_) return;
    stopping_ = true;
    if (token_) source_.unsubscribe(token_);
    token_ = 0;
    if (timer_) loop_.cancel_timer(*timer_);
    timer_.reset();
    loop_.post([self = shared_from_this(), status] {
      self->ended_ = true;
      if (self->callbacks_.ended) self->callbacks_.ended(status);
    });
  }

  NowPlaying& source_;
  RunLoop& loop_;
  MediaAdapterCallbacks callbacks_;
  Nanos debounce_{0};
  uint64_t token_ = 0;
  std::optional<RunLoop::TimerId> timer_;
  bool stopping_ = false, ended_ = false;
};

std::optional<int64_t> wholeNumber(std::string_view text, int64_t lo, int64_t hi) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < lo || n > hi) return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::filesystem::path> findMediaAdapterRoot(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& root : candidates) {
    std::error_code ec;
    if (std::filesystem::exists(root / kMediaAdapterScript, ec) &&
        std::filesystem::exists(root / kMediaAdapterFramework, ec))
      return root;
  }
  return std::nullopt;
}

Result<MediaAdapterHandle> OutsideMediaAdapter::start(const std::vector<std::string>& args, RunLoop& loop,
                                                      MediaAdapterCallbacks callbacks) {
  auto perl = outside::locate({"perl", {kMediaAdapterInterpreter}, std::nullopt});
  if (!perl) return adapterFail(std::string(kMediaAdapterInterpreter) + ": " + os_error_text(ENOENT));
  SpawnOptions o;
  o.program = perl->string();
  o.args = {(root_ / kMediaAdapterScript).string(), (root_ / kMediaAdapterFramework).string()};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.stdin_mode = Stdio::Inherit;
  o.stdout_mode = callbacks.output ? Stdio::Pipe : Stdio::Null;
  o.stderr_mode = Stdio::Null;
  auto child = spawn(o);
  if (!child) return adapterFail(child.error());
  auto record = std::make_shared<OutsideChild>(std::move(*child), loop, std::move(callbacks));
  if (auto s = record->watch(); !s) {
    record->kill();
    return adapterFail(s.error());
  }
  return MediaAdapterHandle(record);
}

Result<MediaAdapterHandle> SimulatedMediaAdapter::start(const std::vector<std::string>& args, RunLoop& loop,
                                                        MediaAdapterCallbacks callbacks) {
  auto child = std::make_shared<SimulatedChild>(source_, loop, std::move(callbacks));
  if (!args.empty() && args[0] == "stream") {
    std::optional<int64_t> debounceMs = 0;
    for (size_t i = 1; i < args.size() && debounceMs; ++i) {
      std::string_view a = args[i];
      if (a == "--no-diff") continue;  // snapshots are always whole here
      debounceMs = a.starts_with("--debounce=") ? wholeNumber(a.substr(11), 0, 60000) : std::nullopt;
    }
    if (debounceMs)
      child->stream(std::chrono::milliseconds(*debounceMs));
    else
      child->refuse();
  } else if (args.size() == 2 && args[0] == "send") {
    if (auto n = wholeNumber(args[1], INT32_MIN, INT32_MAX))
      child->send(static_cast<int32_t>(*n));
    else
      child->refuse();
  } else {
    child->refuse();
  }
  return MediaAdapterHandle(child);
}

std::unique_ptr<MediaAdapter> chooseMediaAdapter(const std::vector<std::filesystem::path>& candidates,
                                                 NowPlaying& source) {
  if (auto root = findMediaAdapterRoot(candidates)) return std::make_unique<OutsideMediaAdapter>(*root);
  if (source.adapterPresent()) return std::make_unique<SimulatedMediaAdapter>(source);
  return nullptr;
}

std::string mediaAdapterLine(const std::optional<NowPlayingState>& state) {
  if (!state) return "null";
  return json::write(
      json::Value(json::Object{{"type", "data"}, {"diff", false}, {"payload", nowPlayingPayload(*state)}}));
}

}  // namespace velmora::platform
