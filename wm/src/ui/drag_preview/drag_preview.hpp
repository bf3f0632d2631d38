#pragma once
// The drop preview the reactor shows while a window is dragged over a tiled
// layout: a translucent blue rounded rectangle inset 4 points from the drop
// target, with a brighter inner panel for a drop that stacks. Its layers are
// bound to its window through a surface, so its fades are animated; it lives
// on the reactor's thread.
//
//   auto made = DragPreview::create(request);    // hidden, at the request's frame
//   (*made)->show_preview(request);              // moved, ordered in, faded in
//   (*made)->hide();                             // at once: alpha 0, ordered out
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "platform/ui/remote_layer.hpp"
#include "sys/cgs_window.hpp"
#include "sys/window_surface.hpp"
#include "ui/drag_preview.hpp"

namespace quarn_wm::ui::drag_preview {

using sys::cgs_window::CGRect;
using sys::cgs_window::CgsError;

// The preview's frame for a drop target: inset by 4 points, never negative.
CGRect preview_frame(CGRect target);
// The drop's kind: the action's number, 1 (a drop that stacks) lighting the inner panel.
uint8_t drop_kind(const DragPreviewRequest& request);
// The window the preview is ordered above: the target window's
// window-server number, 0 when it has none.
uint32_t relative_window(const DragPreviewRequest& request);

class DragPreview final : public ui::DragPreview {
 public:
  static std::expected<std::shared_ptr<DragPreview>, CgsError> create(const DragPreviewRequest& request);

  // Moves, resizes, orders and fades the preview in as needed; a request
  // like the last one (within 0.1 point) does nothing at all.
  std::expected<void, CgsError> show_preview(const DragPreviewRequest& request);
  velmora::Status show(const DragPreviewRequest& request) override;
  // Hides it at once; never fails.
  velmora::Status hide() override;

  uint32_t window_id() const { return window_.id(); }
  CGRect frame() const { return frame_; }
  bool visible() const { return visible_; }
  bool highlight() const { return highlight_; }
  const velmora::ui::LayerRef& root() const { return root_; }
  const velmora::ui::LayerRef& inner() const { return inner_; }

  DragPreview(sys::cgs_window::CgsWindow window, sys::window_surface::WindowSurface surface,
              velmora::ui::LayerRef root, std::shared_ptr<velmora::ui::BackdropLayer> blur,
              velmora::ui::LayerRef tint, velmora::ui::LayerRef inner, CGRect frame, bool highlight);

 private:
  sys::cgs_window::CgsWindow window_;
  sys::window_surface::WindowSurface surface_;
  velmora::ui::LayerRef root_;
  std::shared_ptr<velmora::ui::BackdropLayer> blur_;
  velmora::ui::LayerRef tint_, inner_;
  CGRect frame_;
  bool ordered_ = false;
  uint32_t relative_window_ = 0;
  bool highlight_ = false;
  bool visible_ = false;
};

// The reactor's factory of real previews.
DragPreviewFactory drag_preview_factory();

}  // namespace quarn_wm::ui::drag_preview
