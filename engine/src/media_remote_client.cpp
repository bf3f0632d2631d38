#include "media_remote_client.hpp"

#include <chrono>

namespace velmora::engine {

namespace {

Nanos nanos_of_seconds(double s) { return std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(s)); }

}  // namespace

std::vector<std::filesystem::path> mediaAdapterCandidates(const std::string& executablePath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::absolute(fs::path(executablePath), ec);
  if (ec) exe = fs::path(executablePath);
  exe = exe.lexically_normal();
  const fs::path folder = exe.parent_path();
  fs::path bundle = folder;
  std::optional<fs::path> resources;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    if (p.extension() == ".app") {
      bundle = p;
      resources = p / "Contents" / "Resources";
      break;
    }
    if (p == p.parent_path()) break;
  }
  std::vector<fs::path> out{folder, bundle.parent_path()};
  // A folder that is not an application bundle is its own resource folder.
  if (!resources) resources = bundle;
  if (fs::is_directory(*resources, ec)) out.push_back(*resources / "resources");
  return out;
}

std::shared_ptr<EngineMediaRemoteClient> EngineMediaRemoteClient::make(RunLoop& loop, AdapterFactory makeAdapter) {
  return std::shared_ptr<EngineMediaRemoteClient>(new EngineMediaRemoteClient(loop, std::move(makeAdapter)));
}

EngineMediaRemoteClient::EngineMediaRemoteClient(RunLoop& loop, AdapterFactory makeAdapter)
    : loop_(loop), makeAdapter_(std::move(makeAdapter)) {}

EngineMediaRemoteClient::~EngineMediaRemoteClient() {
  onChange = nullptr;
  stop();
}

void EngineMediaRemoteClient::start() {
  if (running_) return;
  running_ = true;
  launchStream();
}

void EngineMediaRemoteClient::stop() {
  running_ = false;
  ++generation_;
  if (retry_) {
    loop_.cancel_timer(*retry_);
    retry_.reset();
  }
  if (process_) {
    terminate(process_);
    process_.reset();
  }
}

void EngineMediaRemoteClient::notify(const std::optional<EngineMediaState>& state) {
  if (onChange) onChange(state);
}

void EngineMediaRemoteClient::terminate(const platform::MediaAdapterHandle& process) {
  if (!process->running()) return;
  process->terminate();
  loop_.add_timer(nanos_of_seconds(1), Nanos(0), [process] {
    if (process->running()) process->kill();
  });
}

void EngineMediaRemoteClient::launchStream() {
  retry_.reset();
  adapter_ = running_ && makeAdapter_ ? makeAdapter_() : nullptr;
  if (!running_ || !adapter_) {
    notify(std::nullopt);
    return;
  }
  const int64_t g = ++generation_;
  auto buffer = std::make_shared<EngineMediaStreamBuffer>();
  std::weak_ptr<EngineMediaRemoteClient> weak = weak_from_this();
  // The child's callbacks may outlive the client (a child told to end lives
  // on in a job posted to the loop, which may go without running it), and
  // the queue's worker posts to the loop: the client alone holds the queue,
  // so dropping it ends the worker while the loop is still there. What the
  // child hands over later finds no queue, and jobs the drop still runs find
  // the client gone and post nothing.
  std::weak_ptr<SerialQueue> queue = inputQueue_;
  RunLoop* loop = &loop_;
  platform::MediaAdapterCallbacks callbacks;
  callbacks.output = [weak, queue, loop, buffer, g](std::string_view chunk) {
    if (chunk.empty()) return;
    auto q = queue.lock();
    if (!q) return;
    q->async([weak, loop, buffer, g, bytes = std::string(chunk)] {
      if (weak.expired()) return;
      auto lines = buffer->append(bytes);
      if (!lines) {
        loop->post([weak, g] {
          auto self = weak.lock();
          if (self && self->generation_ == g && self->process_) self->terminate(self->process_);
        });
        return;
      }
      for (const std::string& line : *lines)
        loop->post([weak, g, result = EngineMediaState::decode(line)]() mutable {
          if (auto self = weak.lock()) self->lineDecoded(g, std::move(result));
        });
    });
  };
  // Through the queue, so the end comes after the last line.
  callbacks.ended = [weak, queue, loop, g](ExitStatus) {
    auto q = queue.lock();
    if (!q) return;
    q->async([weak, loop, g] {
      if (weak.expired()) return;
      loop->post([weak, g] {
        if (auto self = weak.lock()) self->ended(g);
      });
    });
  };
  auto started = adapter_->start({"stream", "--no-diff", "--debounce=150"}, loop_, std::move(callbacks));
  if (!started) {
    // Silent until stopped and started again: no restart.
    notify(std::nullopt);
    return;
  }
  process_ = std::move(*started);
}

void EngineMediaRemoteClient::lineDecoded(int64_t g, Result<std::optional<EngineMediaState>> result) {
  if (!running_ || generation_ != g) return;
  if (!result) {
    notify(std::nullopt);
    if (process_) terminate(process_);
    return;
  }
  retryDelay_ = kMediaInitialRetryDelay;
  notify(*result);
}

void EngineMediaRemoteClient::ended(int64_t g) {
  if (!running_ || generation_ != g) return;
  ++generation_;
  process_.reset();
  notify(std::nullopt);
  std::weak_ptr<EngineMediaRemoteClient> weak = weak_from_this();
  retry_ = loop_.add_timer(nanos_of_seconds(retryDelay_), Nanos(0), [weak] {
    if (auto self = weak.lock()) self->launchStream();
  });
  retryDelay_ = std::min(retryDelay_ * 2, kMediaMaximumRetryDelay);
}

}  // namespace velmora::engine
