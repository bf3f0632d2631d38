#pragma once
// The media module's popover, as far as the bar's shell drives it: shown
// beside the item that was clicked, closed on a rebuild or at shutdown, and
// refreshed on every now-playing change while shown. Until the popover's
// own content is built it keeps only whether it is shown and where.
#include <memory>

#include "modules/media_module.hpp"
#include "platform/ui/view.hpp"

namespace velmora::bar {

class MediaPopoverController {
 public:
  explicit MediaPopoverController(std::shared_ptr<MediaModule> media) : media_(std::move(media)) {}

  bool isShown() const { return shown_; }
  const std::weak_ptr<ui::View>& anchor() const { return anchor_; }
  int refreshCount() const { return refreshes_; }

  // Harmless when not shown.
  void close() {
    shown_ = false;
    anchor_.reset();
  }
  void toggle(ui::View& from) {
    if (shown_) return close();
    shown_ = true;
    anchor_ = from.weak_from_this();
    refresh();
  }
  void refresh() {
    if (shown_) ++refreshes_;
  }

 private:
  std::shared_ptr<MediaModule> media_;
  bool shown_ = false;
  std::weak_ptr<ui::View> anchor_;
  int refreshes_ = 0;
};

}  // namespace velmora::bar
