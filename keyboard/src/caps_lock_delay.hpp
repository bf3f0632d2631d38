#pragma once
// Sets the native Caps Lock delay of every keyboard to 0 while remapping runs
// (so short taps of the layer key reach us), remembers each keyboard's
// previous value and puts it back afterwards.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velmora::keyboard {

class CapsLockDelayOverride {
 public:
  struct Service {
    uint64_t id = 0;
    std::function<std::optional<int64_t>()> read;  // none: unreadable
    std::function<bool(int64_t)> write;            // true: accepted
  };
  using Services = std::function<std::vector<Service>()>;

  // The value remembered for a keyboard whose delay could not be read.
  static constexpr int64_t kUnreadable = -1;

  explicit CapsLockDelayOverride(Services services);

  bool activate();
  // True when every keyboard present reads 0 afterwards.
  bool refresh();
  // True when every restore attempted succeeded and read back.
  bool restore();

  bool active() const { return active_; }
  const std::map<uint64_t, int64_t>& originals() const { return originals_; }

 private:
  void forgetAbsent(const std::vector<Service>& list);

  Services services_;
  bool active_ = false;
  std::map<uint64_t, int64_t> originals_;
};

}  // namespace velmora::keyboard
