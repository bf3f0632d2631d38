#pragma once
// Power sources a test sets by hand: the descriptions it reads, whether the
// change notice can be made, and a change told to every live subscriber.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/power_source.hpp"

namespace velmora::bar::testing {

class FakePowerSources : public platform::power::PowerSources {
 public:
  std::optional<std::vector<platform::power::Description>> list;
  bool notifiable = true;

  std::optional<std::vector<platform::power::Description>> copyDescriptions() override { return list; }
  std::unique_ptr<platform::power::Subscription> notify(RunLoop&, std::function<void()> changed) override {
    if (!notifiable) return nullptr;
    auto sub = std::make_unique<Sub>();
    sub->changed = std::make_shared<std::function<void()>>(std::move(changed));
    subscribers_.push_back(sub->changed);
    return sub;
  }
  // Sets one source and tells the subscribers.
  void set(int64_t current, int64_t max, bool charging) {
    list = {{{platform::power::kCurrentCapacityKey, current},
             {platform::power::kMaxCapacityKey, max},
             {platform::power::kIsChargingKey, charging}}};
    change();
  }
  void change() {
    for (auto& weak : subscribers_)
      if (auto c = weak.lock()) (*c)();
  }
  size_t liveSubscribers() const {
    size_t n = 0;
    for (auto& weak : subscribers_) n += !weak.expired();
    return n;
  }

 private:
  struct Sub : platform::power::Subscription {
    std::shared_ptr<std::function<void()>> changed;
  };
  std::vector<std::weak_ptr<std::function<void()>>> subscribers_;
};

}  // namespace velmora::bar::testing
