#pragma once
// The drop-preview overlay: a translucent window that shows where a dragged
// window would land. The reactor creates one on the first request of a drag,
// moves it with show() and fades it with hide(); dropping the object removes
// its overlay window. Every call may fail (the overlay window could not be
// made or moved); the reactor logs the failure and tries again later.
//
//   auto made = factory(request);                 // a new overlay, or its error
//   if (made) (*made)->show(request);             // moved there and faded in
//   preview->hide();                              // faded out, kept for later
#include <functional>
#include <memory>

#include "actor/drag/drag_actor.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::ui {

// Where to show the preview and the drop it stands for.
struct DragPreviewRequest {
  model::CGRect frame;
  actor::drag::DropIntent intent;
  bool operator==(const DragPreviewRequest&) const = default;
};

class DragPreview {
 public:
  virtual ~DragPreview() = default;
  // Moves and resizes the overlay to the request's rectangle (animated) and fades it in.
  virtual velmora::Status show(const DragPreviewRequest& request) = 0;
  // Fades the overlay out.
  virtual velmora::Status hide() = 0;
};

// Makes the overlay window of a first request. Without a factory no overlay
// is shown (the window manager runs without its overlays).
using DragPreviewFactory =
    std::function<velmora::Result<std::shared_ptr<DragPreview>>(const DragPreviewRequest& request)>;

}  // namespace quarn_wm::ui
