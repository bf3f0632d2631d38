#pragma once
// The notch card's content: the song with its progress and transport row,
// the workspace chips, the file stack (list or one-line summary) and the
// utilities row, stacked from the top with thin dividers inside a sheet
// that unfolds downwards from the bar. It folds or hides sections by the
// fold rule so the card stays under its height limit.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cards/file_stack_views.hpp"
#include "media/media_controls_view.hpp"
#include "notch/notch_card_state.hpp"
#include "views/module_item_view.hpp"
#include "views/pod_view.hpp"
#include "workspace/workspace_records.hpp"
#include "workspace/workspace_strip_view.hpp"

namespace velmora::bar {

inline constexpr const char* kEnginePauseText = "배경화면 일시정지";
inline constexpr const char* kEngineResumeText = "배경화면 재개";
inline constexpr const char* kEngineNoWallpaperTip = "활성 배경화면 없음";
inline constexpr const char* kCaptureText = "캡처";
inline constexpr const char* kPomodoroText = "뽀모도로";
inline constexpr const char* kStackSummaryPrefix = "스택 ";

struct NowPlayingSnapshot {
  std::string title;
  bool isPlaying = false;
  std::optional<std::pair<double, double>> progress;  // (elapsed, duration) seconds
};

struct UtilsSectionSnapshot {
  bool engineVisible = false;
  bool engineEnabled = false;
  bool enginePaused = false;
  std::string pomodoroText = kPomodoroText;
};

class NotchHoverCardView : public PodView {
 public:
  static constexpr double padding = DesignTokens::islandInsetX;
  NotchHoverCardView();

  void attach(std::shared_ptr<MediaControlsControlling> media);
  void refresh(const NowPlayingSnapshot& media, const QuarnWorkspaceList& workspaces,
               const std::vector<FileStackEntry>& fileStackEntries, const std::optional<UtilsSectionSnapshot>& utils);
  void refreshMediaControls(bool playing);

  double fittingWidth() const override;
  double fittingHeight() const;
  double mediaFullHeight() const;
  double mediaCompactHeight() const;

  void prepareUnfold();
  void performUnfold();
  void performCollapse(std::function<void()> completion);
  void cancelCollapse();
  void refreshTokens() override;
  void layout() override;

  std::vector<std::string> chipLabels() const { return workspaceStrip_->chipLabels(); }
  bool isProgressHidden() const { return progressFill_->isHidden(); }

  std::function<void()> onEngineToggle, onCapture, onPomodoroToggle;

  const std::shared_ptr<ModuleItemView>& mediaItem() const { return mediaItem_; }
  const ui::ViewRef& progressTrack() const { return progressTrack_; }
  const std::shared_ptr<NotchHoverCardProgressFill>& progressFill() const { return progressFill_; }
  const std::shared_ptr<MediaControlsView>& mediaControls() const { return mediaControls_; }
  const std::shared_ptr<WorkspaceStripView>& workspaceStrip() const { return workspaceStrip_; }
  const std::shared_ptr<FileStackSectionView>& fileStackSection() const { return fileStackSection_; }
  const std::shared_ptr<ModuleItemView>& fileStackSummary() const { return fileStackSummary_; }
  const std::shared_ptr<ModuleItemView>& engineItem() const { return engineItem_; }
  const std::shared_ptr<ModuleItemView>& captureItem() const { return captureItem_; }
  const std::shared_ptr<ModuleItemView>& pomodoroItem() const { return pomodoroItem_; }
  const ui::ViewRef& utilsRow() const { return utilsRow_; }
  const std::vector<ui::ViewRef>& dividers() const { return dividers_; }
  const ui::ViewRef& sheet() const { return sheet_; }
  double progressFraction() const { return progressFraction_; }
  int stackCount() const { return stackCount_; }
  const CardFoldStates& foldStates() const { return foldStates_; }
  bool isMediaSectionVisible() const { return isMediaSectionVisible_; }
  const std::optional<UtilsSectionSnapshot>& utilsSnapshot() const { return utilsSnapshot_; }

 private:
  void computeFold();
  double fileStackFullHeight() const;

  std::shared_ptr<ModuleItemView> mediaItem_;
  ui::ViewRef progressTrack_;
  std::shared_ptr<NotchHoverCardProgressFill> progressFill_;
  std::shared_ptr<MediaControlsView> mediaControls_;
  std::shared_ptr<WorkspaceStripView> workspaceStrip_;
  std::shared_ptr<FileStackSectionView> fileStackSection_;
  std::shared_ptr<ModuleItemView> fileStackSummary_, engineItem_, captureItem_, pomodoroItem_;
  ui::ViewRef utilsRow_;
  std::vector<ui::ViewRef> dividers_;
  ui::ViewRef sheet_;
  double progressFraction_ = 0;
  int stackCount_ = 0;
  std::optional<UtilsSectionSnapshot> utilsSnapshot_;
  CardFoldStates foldStates_;
  bool isMediaSectionVisible_ = false;
};

}  // namespace velmora::bar
