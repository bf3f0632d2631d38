#pragma once
// The workspace chips: one chip per workspace (its name, the icons of its
// applications and a "+N" badge), and the strip that lays them out in a
// pod with a glow behind the active one. A click on a chip hands the
// workspace's index to the strip's owner. Each screen shows a replica that
// the strip keeps weakly and brings up to date after every change. Main
// thread only.
//
//   auto strip = ui::make<WorkspaceStripView>();
//   strip->setOnChipActivate([](int64_t index) { ... });
//   strip->update(workspaces);
//   auto other = strip->makeReplica();   // owned by the other screen's bar
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls.hpp"
#include "platform/ui/layer.hpp"
#include "views/pod_view.hpp"
#include "views/weak_presentation.hpp"
#include "workspace/workspace_records.hpp"

namespace velmora::bar {

class WorkspaceChipView : public ui::View {
 public:
  explicit WorkspaceChipView(const QuarnWorkspace& workspace, bool showAppIcons = true);

  void setClickable(bool on) { isClickable_ = on; invalidateCursorRects(); }
  bool isClickable() const { return isClickable_; }
  void refreshTokens();
  double fittingWidth() const;
  std::string labelText() const { return label_->stringValue(); }
  ui::Color resolvedTextColor() const;
  ui::Color resolvedBadgeColor() const;
  double textOpacity() const;
  double badgeOpacity() const;
  std::vector<double> iconOpacities() const;

  bool isActive() const { return isActive_; }
  int shownIconCount() const { return shownIconCount_; }
  int overflowIconCount() const { return overflowIconCount_; }
  double dimAlpha() const { return dimAlpha_; }
  bool isHovered() const { return isHovered_; }
  int64_t workspaceIndex = 0;
  std::function<void()> onActivate;

  const std::shared_ptr<ui::TextField>& label() const { return label_; }
  const std::shared_ptr<ui::TextField>& badge() const { return badge_; }
  const std::vector<std::shared_ptr<ui::ImageView>>& iconViews() const { return iconViews_; }

  void setFrame(ui::Rect frame) override;
  void viewDidChangeEffectiveAppearance() override;
  void updateTrackingAreas() override;
  void mouseEntered(const ui::Event& e) override;
  void mouseExited(const ui::Event& e) override;
  void resetCursorRects() override;
  void mouseUp(const ui::Event& e) override;
  void layout() override;

 private:
  void applyDim();

  std::shared_ptr<ui::TextField> label_;
  std::shared_ptr<ui::TextField> badge_;
  std::vector<std::shared_ptr<ui::ImageView>> iconViews_;
  bool isActive_;
  int shownIconCount_ = 0;
  int overflowIconCount_ = 0;
  double dimAlpha_ = 1.0;
  bool isHovered_ = false;
  std::optional<uint64_t> trackingArea_;
  bool isClickable_ = false;
};

class WorkspaceStripView : public PodView {
 public:
  WorkspaceStripView();

  void update(const QuarnWorkspaceList& workspaces);
  bool showAppIcons() const { return showAppIcons_; }
  void setShowAppIcons(bool on);
  bool chipsClickable() const { return chipsClickable_; }
  void setChipsClickable(bool on);
  void setOnChipActivate(std::function<void(int64_t)> action) { onChipActivate_ = std::move(action); }
  const std::function<void(int64_t)>& onChipActivate() const { return onChipActivate_; }

  std::shared_ptr<WorkspaceStripView> makeReplica();
  size_t liveReplicaCount() const { return countLive(replicas_); }
  bool isEmpty() const { return chips_.empty(); }
  const std::vector<std::shared_ptr<WorkspaceChipView>>& chipViews() const { return chips_; }
  std::vector<std::string> chipLabels() const;
  std::optional<size_t> activeChipIndex() const;
  const QuarnWorkspaceList& lastWorkspaces() const { return lastWorkspaces_; }
  const ui::LayerRef& glowLayer() const { return glowLayer_; }

  double fittingWidth() const override;
  void refreshTokens() override;
  void layout() override;

 private:
  // The chips for lastWorkspaces_; those of `previous` (what the present
  // chips show, none: make them all anew) that read the same are kept.
  void rebuildChips(const QuarnWorkspaceList* previous);
  std::shared_ptr<WorkspaceChipView> makeChip(const QuarnWorkspace& w);
  void applyGlowColor();

  std::vector<std::shared_ptr<WorkspaceChipView>> chips_;
  std::vector<WeakPresentation<WorkspaceStripView>> replicas_;
  ui::LayerRef glowLayer_;
  std::function<void(int64_t)> onChipActivate_;
  bool chipsClickable_ = false;
  QuarnWorkspaceList lastWorkspaces_;
  bool showAppIcons_ = true;
};

}  // namespace velmora::bar
