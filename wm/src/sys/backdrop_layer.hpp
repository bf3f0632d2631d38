#pragma once
// A backdrop layer that blurs what lies behind an overlay window.
#include <memory>

#include "platform/ui/remote_layer.hpp"

namespace quarn_wm::sys::backdrop_layer {

// A backdrop layer with one Gaussian blur of the radius; none when the
// filter cannot be made.
std::shared_ptr<velmora::ui::BackdropLayer> backdrop_blur(double radius);

}  // namespace quarn_wm::sys::backdrop_layer
