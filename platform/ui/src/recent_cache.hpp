#pragma once
// A bounded store of values by key for the renderer's reusable work (text
// layouts and metrics, coverage masks).
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

namespace velmora::ui::detail {

// The values of recently used keys. A lookup tries the newer generation,
// then the older one (bringing what it finds forward); when the newer one
// holds `limit` values it becomes the older one and the oldest go, so at
// most twice `limit` are kept and a steady working set stays found.
template <class K, class V, class Hash = std::hash<K>>
class RecentCache {
 public:
  explicit RecentCache(size_t limit) : limit_(limit) {}
  V* find(const K& key) {
    if (auto it = newer_.find(key); it != newer_.end()) return &it->second;
    auto it = older_.find(key);
    if (it == older_.end()) return nullptr;
    V value = std::move(it->second);
    older_.erase(it);
    return &put(key, std::move(value));
  }
  V& put(const K& key, V value) {
    if (newer_.size() >= limit_) {
      older_ = std::move(newer_);
      newer_.clear();
    }
    return newer_.insert_or_assign(key, std::move(value)).first->second;
  }
  void clear() { newer_.clear(), older_.clear(); }

 private:
  size_t limit_;
  std::unordered_map<K, V, Hash> newer_, older_;
};

}  // namespace velmora::ui::detail
