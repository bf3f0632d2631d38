#include "video_player.hpp"

#include <cmath>

#include "platform/media_asset.hpp"

namespace velmora::engine {

uint64_t StatusObservers::add(std::function<void()> onChange) {
  const uint64_t token = next_++;
  observers_.emplace(token, std::move(onChange));
  return token;
}

void StatusObservers::remove(uint64_t token) { observers_.erase(token); }

void StatusObservers::notify() {
  // An observer may remove others (or itself) while this runs.
  std::vector<uint64_t> tokens;
  for (const auto& [t, _] : observers_) tokens.push_back(t);
  for (uint64_t t : tokens) {
    auto it = observers_.find(t);
    if (it == observers_.end()) continue;
    auto cb = it->second;
    cb();
  }
}

MediaLoader::MediaLoader(RunLoop& loop) : loop_(loop), thread_([this] { work(); }) {}

MediaLoader::~MediaLoader() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  thread_.join();
}

void MediaLoader::load(std::filesystem::path file, Done done) {
  perform([file = std::move(file), done = std::move(done)]() mutable -> std::function<void()> {
    const auto source = platform::MediaSource::file(file);
    Result<Info> result = [&]() -> Result<Info> {
      auto duration = platform::loadDuration(source);
      if (!duration) return std::unexpected(duration.error());
      // Ready to play means a frame can be decoded, not only that the container opens.
      auto frame = platform::copyImage(source, {.at = {}, .maximumSize = {16, 16}});
      if (!frame) return std::unexpected(frame.error());
      return Info{std::isfinite(*duration) && *duration > 0 ? *duration : 0};
    }();
    return [done = std::move(done), result = std::move(result)] { done(result); };
  });
}

void MediaLoader::perform(std::function<std::function<void()>()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void MediaLoader::work() {
  while (true) {
    std::function<std::function<void()>()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    loop_.post(job());
  }
}

void PlayerItem::finishLoading(const Result<MediaLoader::Info>& result) {
  if (status_ != MediaStatus::unknown) return;
  if (result) {
    duration_ = result->duration;
    status_ = MediaStatus::readyToPlay;
  } else {
    error_ = result.error();
    status_ = MediaStatus::failed;
  }
  observers_.notify();
}

void QueuePlayer::setRate(float r) {
  positionAtRateChange_ = currentTime();
  rateChangedAt_ = clock_.monotonic_seconds();
  rate_ = r;
}

double QueuePlayer::currentTime() const {
  if (!item_ || item_->status() != MediaStatus::readyToPlay) return 0;
  double t = positionAtRateChange_ + (clock_.monotonic_seconds() - rateChangedAt_) * rate_;
  const double d = item_->duration();
  if (d > 0) t = std::fmod(t, d);
  return t < 0 ? 0 : t;
}

void QueuePlayer::insert(std::shared_ptr<PlayerItem> item) {
  if (!item_) item_ = std::move(item);
}

void QueuePlayer::removeAllItems() {
  item_.reset();
  positionAtRateChange_ = 0;
}

void QueuePlayer::itemBecameReady() {
  if (status_ != MediaStatus::unknown) return;
  status_ = MediaStatus::readyToPlay;
  rateChangedAt_ = clock_.monotonic_seconds();
  observers_.notify();
}

PlayerLooper::PlayerLooper(MediaLoader& loader, const std::shared_ptr<QueuePlayer>& player,
                           std::shared_ptr<PlayerItem> item)
    : state_(std::make_shared<State>()) {
  player->insert(item);
  std::weak_ptr<State> state = state_;
  std::weak_ptr<QueuePlayer> weakPlayer = player;
  std::weak_ptr<PlayerItem> weakItem = item;
  loader.load(item->url(), [state, weakPlayer, weakItem](Result<MediaLoader::Info> result) {
    auto s = state.lock();
    auto i = weakItem.lock();
    if (!s || !i) return;  // torn down while the file was opening
    i->finishLoading(result);
    if (auto p = weakPlayer.lock(); p && p->currentItem() == i && result) p->itemBecameReady();
    if (s->status != LooperStatus::unknown) return;
    if (result) {
      s->status = LooperStatus::ready;
    } else {
      s->status = LooperStatus::failed;
      s->error = result.error();
    }
    s->observers.notify();
  });
}

PlayerLooper::~PlayerLooper() { state_->status = LooperStatus::cancelled; }

}  // namespace velmora::engine
