#include "media/media_remote_client.hpp"

#include <algorithm>
#include <chrono>

#include "velmora/thread_name.hpp"

namespace velmora::bar {

MediaInputQueue::MediaInputQueue(std::string label) {
  thread_ = std::thread([this, label = std::move(label)] {
    set_thread_name(label);
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return ending_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  });
}

MediaInputQueue::~MediaInputQueue() {
  {
    std::lock_guard lock(m_);
    ending_ = true;
  }
  cv_.notify_one();
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void MediaInputQueue::async(std::function<void()> job) {
  {
    std::lock_guard lock(m_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

std::shared_ptr<MediaRemoteClient> MediaRemoteClient::make(Environment env) {
  return std::shared_ptr<MediaRemoteClient>(new MediaRemoteClient(std::move(env)));
}

MediaRemoteClient::MediaRemoteClient(Environment env) : env_(std::move(env)) {
  if (!env_.loop) env_.loop = &RunLoop::current();
  if (!env_.inputQueue) {
    ownQueue_ = std::make_unique<MediaInputQueue>(kMediaInputQueueLabel);
    env_.inputQueue = [q = ownQueue_.get()](Job job) { q->async(std::move(job)); };
  }
}

// The loop may be gone by now: the children are only asked to end.
MediaRemoteClient::~MediaRemoteClient() {
  if (process_ && process_->running()) process_->terminate();
  for (const auto& child : commandProcesses_)
    if (child->running()) child->terminate();
}

void MediaRemoteClient::after(double seconds, Job job) {
  env_.loop->post_after(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(seconds)), std::move(job));
}

void MediaRemoteClient::setAvailable(bool on) {
  if (available_ == on) return;
  available_ = on;
  if (onAvailabilityChange) onAvailabilityChange(on);
}

void MediaRemoteClient::unavailablePath() {
  setAvailable(false);
  if (onChange) onChange(std::nullopt);
}

void MediaRemoteClient::start() {
  if (running_) return;
  running_ = true;
  launchStream();
}

void MediaRemoteClient::launchStream() {
  retry_.reset();
  if (!running_ || !env_.adapter) return unavailablePath();
  uint64_t g = ++generation_;
  auto buffer = std::make_shared<MediaStreamBuffer>();
  std::weak_ptr<MediaRemoteClient> weak = weak_from_this();
  RunLoop* loop = env_.loop;
  platform::MediaAdapterCallbacks callbacks;
  callbacks.output = [weak, g, buffer, loop](std::string_view chunk) {
    if (chunk.empty()) return;
    auto self = weak.lock();
    if (!self) return;
    // The job holds the client weakly: a strong hold would keep the client,
    // and with it the worker, alive past its owner's drop, posting to a loop
    // that may be gone by then. The owner's drop joins the worker instead,
    // and what is still queued then finds the client gone and posts nothing.
    self->env_.inputQueue([weak, g, buffer, loop, data = std::string(chunk)] {
      if (weak.expired()) return;
      auto cut = buffer->append(data);
      if (cut.oversized) {
        loop->post([weak, g] {
          auto c = weak.lock();
          if (c && c->generation_ == g && c->process_) c->process_->terminate();
        });
        return;
      }
      for (const auto& line : cut.lines) {
        loop->post([weak, g, outcome = MediaState::decode(line)]() mutable {
          if (auto c = weak.lock()) c->deliver(g, std::move(outcome));
        });
      }
    });
  };
  callbacks.ended = [weak, g, loop](ExitStatus) {
    loop->post([weak, g] {
      if (auto c = weak.lock()) c->streamEnded(g);
    });
  };
  auto child = env_.adapter->start({"stream", "--no-diff", "--debounce=150"}, *loop, std::move(callbacks));
  if (!child) return unavailablePath();
  process_ = *child;
}

void MediaRemoteClient::deliver(uint64_t g, MediaState::DecodeResult outcome) {
  if (!running_ || generation_ != g) return;
  if (outcome.ok()) {
    retryDelay_ = kMediaRetryInitialS;
    setAvailable(true);
    if (onChange) onChange(std::move(outcome.state));
    return;
  }
  unavailablePath();
  if (process_) process_->terminate();
}

void MediaRemoteClient::streamEnded(uint64_t g) {
  if (!running_ || generation_ != g) return;
  ++generation_;
  process_.reset();
  unavailablePath();
  auto token = std::make_shared<bool>(true);
  retry_ = token;
  std::weak_ptr<MediaRemoteClient> weak = weak_from_this();
  after(retryDelay_, [weak, token] {
    if (!*token) return;
    if (auto c = weak.lock()) c->launchStream();
  });
  retryDelay_ = std::min(retryDelay_ * 2, kMediaRetryMaxS);
}

void MediaRemoteClient::send(int32_t command) {
  if (!available_ || commandProcesses_.size() >= kMediaMaxCommands || !env_.adapter) return;
  auto slot = std::make_shared<std::weak_ptr<platform::MediaAdapterChild>>();
  std::weak_ptr<MediaRemoteClient> weak = weak_from_this();
  RunLoop* loop = env_.loop;
  platform::MediaAdapterCallbacks callbacks;  // no output: the null device
  callbacks.ended = [weak, slot, loop](ExitStatus) {
    loop->post([weak, slot] {
      auto c = weak.lock();
      auto child = slot->lock();
      if (!c || !child) return;
      std::erase(c->commandProcesses_, child);
    });
  };
  auto child = env_.adapter->start({"send", std::to_string(command)}, *loop, std::move(callbacks));
  if (!child) return;
  *slot = *child;
  commandProcesses_.push_back(*child);
  std::weak_ptr<platform::MediaAdapterChild> weakChild = *child;
  after(kMediaCommandLimitS, [weak, weakChild] {
    auto c = weak.lock();
    auto ch = weakChild.lock();
    if (c && ch && ch->running()) c->terminate(ch);
  });
}

void MediaRemoteClient::terminate(const platform::MediaAdapterHandle& child) {
  if (!child || !child->running()) return;
  child->terminate();
  // The handle, not a remembered pid: once the child is reaped it reports
  // not running and is left alone.
  after(kMediaKillGraceS, [child] {
    if (child->running()) child->kill();
  });
}

void MediaRemoteClient::stop() {
  running_ = false;
  ++generation_;
  if (retry_) *retry_ = false;
  retry_.reset();
  terminate(process_);
  process_.reset();
  for (const auto& child : commandProcesses_) terminate(child);
  commandProcesses_.clear();
  setAvailable(false);
}

}  // namespace velmora::bar
