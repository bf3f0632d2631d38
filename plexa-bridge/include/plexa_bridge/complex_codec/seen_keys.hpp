#pragma once
// Duplicate-key detection for one decoded map, sized by the announced count:
// nothing for 0 or 1 keys, one remembered key for 2, a hash set beyond.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace plexa_bridge::complex_codec {

class SeenKeys {
 public:
  explicit SeenKeys(std::uint64_t expected) : expected_(expected) {
    if (expected_ >= 3) set_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected_, 64)));
  }

  // False when the key was seen before.
  bool insert(std::string_view key) {
    if (expected_ < 2) return true;
    if (expected_ == 2) {
      if (!has_first_) {
        first_.assign(key);
        has_first_ = true;
        return true;
      }
      return key != first_;
    }
    return set_.emplace(key).second;
  }

 private:
  std::uint64_t expected_;
  bool has_first_ = false;
  std::string first_;
  std::unordered_set<std::string> set_;
};

}  // namespace plexa_bridge::complex_codec
