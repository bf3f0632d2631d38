#include "sys/window_surface.hpp"

#include <utility>

#include "platform/desktop.hpp"
#include "platform/ui/remote_layer.hpp"
#include "sys/skylight.hpp"

namespace quarn_wm::sys::window_surface {

namespace {

// Bind mode, resolution and order of the overlays' surfaces.
constexpr int kBindMode = 4;
constexpr double kSurfaceResolution = 2.0;
constexpr int kOrderAbove = 1;

velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }

std::unexpected<CgsError> surface_error(int32_t status) {
  return std::unexpected(CgsError{CgsError::Variant::Surface, status});
}

}  // namespace

std::expected<WindowSurface, CgsError> WindowSurface::create(uint32_t window, CGRect bounds,
                                                             velmora::ui::LayerRef root) {
  uint32_t cid = skylight::main_connection_id();
  auto context = velmora::ui::RemoteLayerContext::contextWithCGSConnection(cid);
  if (!context) return surface_error(cgs_window::kNoResultStatus);
  context->setLayer(std::move(root));
  uint32_t surface = 0;
  int32_t status = desk().wsAddSurface(cid, window, &surface);
  if (status != 0 || surface == 0) {
    context->setLayer(nullptr);
    context->invalidate();
    return surface_error(status != 0 ? status : cgs_window::kNoResultStatus);
  }
  // From here on a failure tears the surface down as dropping it does.
  WindowSurface made(std::move(context), cid, window, surface);
  uint32_t context_id = made.context_->contextId();
  if (int32_t s = desk().wsBindSurface(cid, window, surface, kBindMode, 0, context_id); s != 0) return surface_error(s);
  if (int32_t s = desk().wsSetSurfaceBounds(cid, window, surface, bounds); s != 0) return surface_error(s);
  if (int32_t s = desk().wsSetSurfaceResolution(cid, window, surface, kSurfaceResolution); s != 0)
    return surface_error(s);
  if (int32_t s = desk().wsSetSurfaceOpacity(cid, window, surface, false); s != 0) return surface_error(s);
  if (uint64_t space = desk().cgColorSpaceCreateDeviceRGB()) {
    desk().wsSetSurfaceColorSpace(cid, window, surface, space);  // its status does not matter
    desk().cgColorSpaceRelease(space);
  }
  if (int32_t s = desk().wsOrderSurface(cid, window, surface, kOrderAbove, 0); s != 0) return surface_error(s);
  return made;
}

WindowSurface::~WindowSurface() { tear_down(); }

WindowSurface::WindowSurface(WindowSurface&& other) noexcept
    : context_(std::move(other.context_)),
      cid_(other.cid_),
      window_(other.window_),
      surface_(std::exchange(other.surface_, 0)) {}

WindowSurface& WindowSurface::operator=(WindowSurface&& other) noexcept {
  if (this != &other) {
    tear_down();
    context_ = std::move(other.context_);
    cid_ = other.cid_;
    window_ = other.window_;
    surface_ = std::exchange(other.surface_, 0);
  }
  return *this;
}

void WindowSurface::tear_down() {
  if (!context_) return;
  desk().wsRemoveSurface(cid_, window_, surface_);
  context_->setLayer(nullptr);
  context_->invalidate();
  context_.reset();
}

}  // namespace quarn_wm::sys::window_surface
