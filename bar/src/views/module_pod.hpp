#pragma once
// A module's pod: the capsule of PodView filled with a row of items that it
// measures, lays out left to right and hit-tests. The pods modules hold are
// masters; each screen shows a replica from makeReplica(), whose items are
// replicas of the master's items. The master mirrors its hidden state to its
// replicas; the item replicas follow their masters on their own.
//
//   auto pod = ui::make<ModulePod>(std::vector<ui::ViewRef>{item});
//   auto onScreen = pod->makeReplica();
//   pod->setHidden(true);                    // onScreen hides too
//
// Main thread only.
#include <memory>
#include <vector>

#include "views/pod_view.hpp"
#include "views/weak_presentation.hpp"

namespace velmora::bar {

class ModulePod : public PodView {
 public:
  explicit ModulePod(std::vector<ui::ViewRef> items = {});

  const std::vector<ui::ViewRef>& items() const { return items_; }
  double fittingWidth() const override;
  void layout() override;
  ui::View* hitTest(ui::Point point) override;
  void viewDidHide() override { hiddenChanged(); }
  void viewDidUnhide() override { hiddenChanged(); }

  // Replicates item views and sparklines; a replica pod has the pod
  // defaults and this pod's hidden state.
  std::shared_ptr<ModulePod> makeReplica();
  size_t liveReplicaCount() const { return countLive(replicas_); }

 protected:
  virtual std::shared_ptr<ModulePod> makeBlank(std::vector<ui::ViewRef> items) const;

 private:
  std::vector<ui::View*> visibleItems() const;
  void hiddenChanged();

  std::vector<ui::ViewRef> items_;
  std::vector<WeakPresentation<ModulePod>> replicas_;
};

}  // namespace velmora::bar
