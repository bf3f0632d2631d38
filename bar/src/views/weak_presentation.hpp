#pragma once
// A weak reference to a replica view, for the registries in which masters
// keep the copies that the screens own.
#include <algorithm>
#include <memory>
#include <vector>

namespace velmora::bar {

template <class T>
class WeakPresentation {
 public:
  explicit WeakPresentation(const std::shared_ptr<T>& view) : view(view) {}
  std::weak_ptr<T> view;
  bool isDead() const { return view.expired(); }
};

// Drops the entries whose view is gone, keeping the order of the others.
template <class T>
void dropDead(std::vector<WeakPresentation<T>>& registry) {
  std::erase_if(registry, [](const WeakPresentation<T>& w) { return w.isDead(); });
}

template <class T>
size_t countLive(const std::vector<WeakPresentation<T>>& registry) {
  return static_cast<size_t>(
      std::count_if(registry.begin(), registry.end(), [](const WeakPresentation<T>& w) { return !w.isDead(); }));
}

// Drops the dead entries, then runs `copy` on each live replica in order.
template <class T, class Copy>
void forEachLive(std::vector<WeakPresentation<T>>& registry, Copy&& copy) {
  dropDead(registry);
  for (auto& w : registry)
    if (auto v = w.view.lock()) copy(*v);
}

}  // namespace velmora::bar
