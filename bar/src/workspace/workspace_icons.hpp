#pragma once
// What decides a workspace chip's icons: which windows get one (one per
// process, up to a cap), how strongly they are dimmed, and one process-wide
// cache of application icons by process id, so rebuilding every chip on
// every update does not ask the desktop again. Main thread only.
//
//   ChipIconPlan plan(workspace.windows, DesignTokens::chipIconMax);
//   auto image = WorkspaceIconCache::shared().image(w.pid, w.appName);
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/image.hpp"
#include "workspace/workspace_records.hpp"

namespace velmora::bar {

struct ChipIconPlan {
  std::vector<QuarnWindow> shown;
  int overflow = 0;

  // `cap` must not be negative (a negative one counts as 0).
  ChipIconPlan(const std::vector<QuarnWindow>& windows, int cap);
};

namespace ChipDim {
double alpha(bool isActive, bool isHovered);
}

class WorkspaceIconCache {
 public:
  explicit WorkspaceIconCache(int limit);
  WorkspaceIconCache();
  static WorkspaceIconCache& shared();

  int limit() const { return limit_; }
  // A hit marks the pid most recently used; the counters are left alone.
  std::shared_ptr<ui::Image> lookup(int32_t pid);
  void insert(std::shared_ptr<ui::Image> image, int32_t pid);
  // Never null: the cached icon, else a resolved one that is cached.
  std::shared_ptr<ui::Image> image(int32_t pid, const std::string& appName);
  // The running application's icon, else the icon of the application's
  // file, else the generic application icon.
  static std::shared_ptr<ui::Image> resolve(int32_t pid, const std::string& appName);
  int count() const { return static_cast<int>(store_.size()); }

  int hitCount = 0;
  int missCount = 0;

 private:
  int limit_;
  std::vector<int32_t> order_;  // most recently used first
  std::map<int32_t, std::shared_ptr<ui::Image>> store_;
};

}  // namespace velmora::bar
