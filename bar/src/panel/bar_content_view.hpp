#pragma once
// The content of one bar panel: the left and right islands with the module
// views this screen shows, laid out around the notch (or at the screen's
// edges), the notch collar, and outside managed mode two file-drop zones
// over the notch and the right island.
//
//   auto content = std::make_shared<BarContentView>(modules, settings, true, displayId, uuid);
//   panel->setContent(content);        // the panel hands it the notch
//   content->layoutSubtreeIfNeeded();  // islands fitted and placed
//
// When an island does not fit its space, its items switch to compact text,
// the media title and the focused-app name give up width, and whole segments
// drop out in a fixed order; every layout pass starts over, so all of it
// comes back when space returns. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/file_stack_drop_zone.hpp"
#include "modules/module_set.hpp"
#include "settings/bar_settings.hpp"
#include "views/module_pod.hpp"
#include "views/notch_collar.hpp"
#include "views/pod_view.hpp"
#include "workspace/workspace_strip_view.hpp"

namespace velmora::bar {

class ModuleItemView;

inline constexpr const char* kCodeOnlyMessage = "BarPanel은 코드로만 구성한다";

class BarContentView : public ui::View {
 public:
  BarContentView(std::shared_ptr<ModuleSet> modules, BarSettings settings = {}, bool usesReplicas = true,
                 std::optional<uint32_t> displayID = std::nullopt,
                 std::optional<std::string> displayUUID = std::nullopt);

  const std::shared_ptr<IslandView>& leftIsland() const { return leftIsland_; }
  const std::shared_ptr<IslandView>& rightIsland() const { return rightIsland_; }
  const std::shared_ptr<NotchCollarView>& collar() const { return collar_; }
  const std::shared_ptr<WorkspaceStripView>& workspaceZone() const { return workspaceZone_; }
  const std::shared_ptr<ModulePod>& focusedAppZone() const { return focusedAppZone_; }
  const std::shared_ptr<ModulePod>& mediaZone() const { return mediaZone_; }
  const std::shared_ptr<ModuleSet>& moduleSet() const { return moduleSet_; }
  const BarSettings& settings() const { return settings_; }

  const std::optional<NotchRange>& notchRange() const { return notchRange_; }
  void setNotchRange(std::optional<NotchRange> range);
  const std::optional<double>& notchTopInset() const { return notchTopInset_; }
  void setNotchTopInset(std::optional<double> inset);
  const std::vector<NotchRange>& reservedRanges() const { return reservedRanges_; }
  void setReservedRanges(std::vector<NotchRange> ranges);
  bool mediaPlaying = false;
  const std::vector<std::shared_ptr<FileStackDropZone>>& fileStackZones() const { return fileStackZones_; }
  const std::shared_ptr<FileStackDropZone>& activeFileStackZone() const { return activeFileStackZone_; }

  void layout() override;
  void setCollarLit(bool on) { collar_->setLit(on); }
  void setCollarAttention(bool on, const std::string& colorHex) { collar_->setAttention(on, colorHex); }
  void applyAppearance(std::optional<ui::Appearance> appearance);
  std::string layoutDescription() const;

  // The zone a point (this view's coordinates) of a file drag aims at.
  std::shared_ptr<FileStackDropZone> fileStackHitZone(ui::Point point) const;
  ui::DragOperation draggingEntered(const ui::DraggingInfo& info) override;
  void draggingExited(const ui::DraggingInfo*) override;
  bool performDragOperation(const ui::DraggingInfo& info) override;

 private:
  void fillSegments(bool usesReplicas);
  void applyIslandVisibility();
  void setupFileStackHitzone();
  void layoutZones();
  void fit(IslandView& island, double limit);
  void clearFileStackHints();

  std::shared_ptr<IslandView> leftIsland_, rightIsland_;
  std::shared_ptr<NotchCollarView> collar_;
  std::shared_ptr<WorkspaceStripView> workspaceZone_;
  std::shared_ptr<ModulePod> focusedAppZone_, mediaZone_;
  std::shared_ptr<ModuleSet> moduleSet_;
  BarSettings settings_;
  std::optional<NotchRange> notchRange_;
  std::optional<double> notchTopInset_;
  std::vector<NotchRange> reservedRanges_;
  std::vector<std::shared_ptr<FileStackDropZone>> fileStackZones_;
  std::shared_ptr<FileStackDropZone> activeFileStackZone_;
};

// The item views of `view` that show: itself when it is an item view, else
// those of its subviews in order; nothing of a hidden view.
std::vector<ModuleItemView*> visibleItems(ui::View& view);

}  // namespace velmora::bar
