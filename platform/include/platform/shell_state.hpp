#pragma once
// The shell's application state: one shared object per type, registered once
// (usually at start-up) and looked up from any thread.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace velmora::shell {

class StateRegistry {
 public:
  // False, and nothing changes, when a value of that type is already held.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lk(m_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lk(m_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  template <class T>
  bool has() const {
    return try_get<T>() != nullptr;
  }

 private:
  mutable std::mutex m_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace velmora::shell
