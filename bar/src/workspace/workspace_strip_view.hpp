#pragma once
// The workspace strip: the pod in which the workspace module shows its
// chips. Each screen shows a replica that the strip keeps weakly.
#include <memory>
#include <vector>

#include "views/pod_view.hpp"
#include "views/weak_presentation.hpp"

namespace velmora::bar {

class WorkspaceStripView : public PodView {
 public:
  bool isEmpty() const { return true; }
  bool showAppIcons() const { return showAppIcons_; }
  void setShowAppIcons(bool on) { showAppIcons_ = on; }

  std::shared_ptr<WorkspaceStripView> makeReplica() {
    auto replica = ui::make<WorkspaceStripView>();
    replica->showAppIcons_ = showAppIcons_;
    replica->setHidden(isHidden());
    dropDead(replicas_);
    replicas_.emplace_back(replica);
    return replica;
  }
  size_t liveReplicaCount() const { return countLive(replicas_); }

 private:
  bool showAppIcons_ = true;
  std::vector<WeakPresentation<WorkspaceStripView>> replicas_;
};

}  // namespace velmora::bar
