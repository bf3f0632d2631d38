#include "platform/shell_webview.hpp"

namespace velmora::shell {

ResourceId ResourceTable::Locked::add(std::shared_ptr<Resource> resource) {
  const ResourceId id = table_.next_++;
  table_.entries_.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::Locked::get(ResourceId id) const {
  auto it = table_.entries_.find(id);
  return it == table_.entries_.end() ? nullptr : it->second;
}

std::shared_ptr<Resource> ResourceTable::Locked::take(ResourceId id) {
  auto it = table_.entries_.find(id);
  if (it == table_.entries_.end()) return nullptr;
  auto out = std::move(it->second);
  table_.entries_.erase(it);
  return out;
}

void ResourceTable::close_all() {
  std::map<ResourceId, std::shared_ptr<Resource>> gone;
  {
    std::lock_guard lk(m_);
    gone.swap(entries_);
  }
}

}  // namespace velmora::shell
