#pragma once
// A surface of an overlay window bound to a remote layer context whose root
// is the caller's layer, so that the layer tree renders into the window.
// Dropping it removes the surface and invalidates the context.
#include <cstdint>
#include <expected>
#include <memory>

#include "platform/ui/layer.hpp"
#include "sys/cgs_window.hpp"

namespace velmora::ui {
class RemoteLayerContext;
}

namespace quarn_wm::sys::window_surface {

using cgs_window::CGRect;
using cgs_window::CgsError;

class WindowSurface {
 public:
  // Every failure is a Surface error with the failing call's status.
  static std::expected<WindowSurface, CgsError> create(uint32_t window, CGRect bounds, velmora::ui::LayerRef root);
  ~WindowSurface();
  WindowSurface(WindowSurface&& other) noexcept;
  WindowSurface& operator=(WindowSurface&& other) noexcept;
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  const std::shared_ptr<velmora::ui::RemoteLayerContext>& context() const { return context_; }
  uint32_t cid() const { return cid_; }
  uint32_t window() const { return window_; }
  uint32_t surface() const { return surface_; }

 private:
  WindowSurface(std::shared_ptr<velmora::ui::RemoteLayerContext> context, uint32_t cid, uint32_t window,
                uint32_t surface)
      : context_(std::move(context)), cid_(cid), window_(window), surface_(surface) {}
  void tear_down();

  std::shared_ptr<velmora::ui::RemoteLayerContext> context_;
  uint32_t cid_ = 0;
  uint32_t window_ = 0;
  uint32_t surface_ = 0;
};

}  // namespace quarn_wm::sys::window_surface
