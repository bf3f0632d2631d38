#include "workspace/workspace_icons.hpp"

#include <algorithm>
#include <set>

#include "design/design_tokens.hpp"
#include "platform/ui/workspace.hpp"

namespace velmora::bar {

namespace workspace_icons {
constexpr const char* kApplicationBundleType = "com.apple.application-bundle";
}

ChipIconPlan::ChipIconPlan(const std::vector<QuarnWindow>& windows, int cap) {
  cap = std::max(cap, 0);
  std::set<int32_t> seen;
  int kept = 0;
  for (const auto& w : windows) {
    if (!seen.insert(w.pid).second) continue;
    if (kept < cap) shown.push_back(w);
    ++kept;
  }
  overflow = std::max(kept - cap, 0);
}

double ChipDim::alpha(bool isActive, bool isHovered) {
  if (isActive) return 1.0;
  return isHovered ? DesignTokens::chipDimHoverAlpha : DesignTokens::chipDimAlpha;
}

WorkspaceIconCache::WorkspaceIconCache(int limit) : limit_(limit) {}
WorkspaceIconCache::WorkspaceIconCache() : WorkspaceIconCache(DesignTokens::chipIconCacheLimit) {}

WorkspaceIconCache& WorkspaceIconCache::shared() {
  static WorkspaceIconCache* cache = new WorkspaceIconCache();
  return *cache;
}

std::shared_ptr<ui::Image> WorkspaceIconCache::lookup(int32_t pid) {
  auto it = store_.find(pid);
  if (it == store_.end()) return nullptr;
  std::erase(order_, pid);
  order_.insert(order_.begin(), pid);
  return it->second;
}

void WorkspaceIconCache::insert(std::shared_ptr<ui::Image> image, int32_t pid) {
  if (store_.contains(pid)) std::erase(order_, pid);
  store_[pid] = std::move(image);
  order_.insert(order_.begin(), pid);
  while (static_cast<int>(order_.size()) > limit_ && !order_.empty()) {
    store_.erase(order_.back());
    order_.pop_back();
  }
}

std::shared_ptr<ui::Image> WorkspaceIconCache::image(int32_t pid, const std::string& appName) {
  if (auto hit = lookup(pid)) {
    ++hitCount;
    return hit;
  }
  ++missCount;
  auto resolved = resolve(pid, appName);
  insert(resolved, pid);
  return resolved;
}

std::shared_ptr<ui::Image> WorkspaceIconCache::resolve(int32_t pid, const std::string& appName) {
  auto& workspace = ui::Workspace::shared();
  if (auto app = workspace.runningApplication(pid); app && app->icon) return app->icon;
  if (auto path = workspace.fullPathForApplication(appName); path && !path->empty())
    if (auto icon = workspace.iconForFile(*path)) return icon;
  return workspace.iconForContentType(workspace_icons::kApplicationBundleType);
}

}  // namespace velmora::bar
