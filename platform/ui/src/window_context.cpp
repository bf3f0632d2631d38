// Cairo drawing on an overlay window's backing store.
#include "platform/ui/window_context.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "cairo_context.hpp"
#include "platform/desktop.hpp"
#include "platform/ui/overlay_server.hpp"

namespace velmora::ui {

namespace detail {
// The renderer's: a layer tree as last committed, its bounds at the origin.
void drawLayerTree(cairo_t* cr, const Layer& layer);
}  // namespace detail

struct WindowContext::Impl {
  std::shared_ptr<overlay_server::BackingImage> image;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::unique_ptr<detail::CairoContext> draw;
  double heightPoints = 0;

  ~Impl() {
    std::lock_guard lock(detail::drawingLock());
    draw.reset();
    if (cr) cairo_destroy(cr);
    if (surface) {
      cairo_surface_flush(surface);
      cairo_surface_finish(surface);
      cairo_surface_destroy(surface);
    }
  }
};

std::unique_ptr<WindowContext> WindowContext::create(uint32_t connection, uint32_t windowId) {
  auto& desktop = platform::SimDesktop::shared();
  uint64_t handle = desktop.wsWindowContextCreate(connection, windowId);
  if (!handle) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->image = overlay_server::backingStore(windowId);
  // Made, drawn with and given back under the drawing lock, each call on its own.
  std::lock_guard lock(detail::drawingLock());
  const bool drawable = impl->image && impl->image->width > 0 && impl->image->height > 0;
  if (drawable) {
    auto& img = *impl->image;
    impl->surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(img.argb.data()),
                                                        CAIRO_FORMAT_ARGB32, img.width, img.height, img.width * 4);
  } else {
    // A window without area: drawing goes nowhere.
    impl->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  }
  impl->cr = cairo_create(impl->surface);
  const double k = drawable ? impl->image->scale : 1;
  impl->heightPoints = drawable ? impl->image->height / k : 1;
  // Points with y up: the bottom-left corner is the origin.
  cairo_scale(impl->cr, k, -k);
  cairo_translate(impl->cr, 0, -impl->heightPoints);
  impl->draw = std::make_unique<detail::CairoContext>(impl->cr);
  return std::unique_ptr<WindowContext>(new WindowContext(handle, std::move(impl)));
}

WindowContext::WindowContext(uint64_t handle, std::unique_ptr<Impl> impl) : handle_(handle), impl_(std::move(impl)) {}

WindowContext::~WindowContext() {
  impl_.reset();
  platform::SimDesktop::shared().cgContextRelease(handle_);
}

void WindowContext::flush() {
  {
    std::lock_guard lock(detail::drawingLock());
    cairo_surface_flush(impl_->surface);
  }
  platform::SimDesktop::shared().cgContextFlush(handle_);
}

void WindowContext::clearRect(const Rect& rect) {
  // The rectangle's extent on the device, back in base points.
  double xs[4] = {rect.x, rect.maxX(), rect.x, rect.maxX()}, ys[4] = {rect.y, rect.y, rect.maxY(), rect.maxY()};
  double lx = HUGE_VAL, ly = HUGE_VAL, hx = -HUGE_VAL, hy = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(impl_->cr, &xs[i], &ys[i]);
    lx = std::min(lx, xs[i]), ly = std::min(ly, ys[i]), hx = std::max(hx, xs[i]), hy = std::max(hy, ys[i]);
  }
  const double k = impl_->image && impl_->image->width > 0 ? impl_->image->scale : 1;
  platform::Rect base{lx / k, impl_->heightPoints - hy / k, (hx - lx) / k, (hy - ly) / k};
  {
    std::lock_guard lock(detail::drawingLock());
    cairo_surface_flush(impl_->surface);
  }
  platform::SimDesktop::shared().cgContextClearRect(handle_, base);
  std::lock_guard lock(detail::drawingLock());
  cairo_surface_mark_dirty(impl_->surface);
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, std::floor(lx + 0.5), std::floor(ly + 0.5), std::floor(hx + 0.5) - std::floor(lx + 0.5),
                  std::floor(hy + 0.5) - std::floor(ly + 0.5));
  cairo_fill(cr);
  cairo_restore(cr);
}

// Each call that reaches Cairo holds the drawing lock (see drawingLock()).
void WindowContext::save() {
  std::lock_guard lock(detail::drawingLock());
  impl_->draw->save();
}
void WindowContext::restore() {
  std::lock_guard lock(detail::drawingLock());
  impl_->draw->restore();
}
void WindowContext::translate(double dx, double dy) {
  std::lock_guard lock(detail::drawingLock());
  impl_->draw->translate(dx, dy);
}
void WindowContext::scale(double sx, double sy) {
  std::lock_guard lock(detail::drawingLock());
  impl_->draw->scale(sx, sy);
}
void WindowContext::setFillColor(const Color& color) { impl_->draw->setFillColor(color); }
void WindowContext::setStrokeColor(const Color& color) { impl_->draw->setStrokeColor(color); }
void WindowContext::setLineWidth(double width) { impl_->draw->setLineWidth(width); }
void WindowContext::setAlpha(double alpha) { impl_->draw->setAlpha(alpha); }
void WindowContext::setBlendMode(BlendMode mode) {
  std::lock_guard lock(detail::drawingLock());
  impl_->draw->setBlendMode(mode);
}
void WindowContext::fillPath(const Path& path) {
  std::lock_guard lock(detail::drawingLock());
  impl_->draw->fillPath(path);
}
void WindowContext::strokePath(const Path& path) {
  std::lock_guard lock(detail::drawingLock());
  impl_->draw->strokePath(path);
}
void WindowContext::clip(const Path& path) {
  std::lock_guard lock(detail::drawingLock());
  impl_->draw->clip(path);
}
void WindowContext::beginTransparencyLayer() {
  std::lock_guard lock(detail::drawingLock());
  impl_->draw->beginTransparencyLayer();
}
void WindowContext::endTransparencyLayer() {
  std::lock_guard lock(detail::drawingLock());
  impl_->draw->endTransparencyLayer();
}
void WindowContext::drawTextLine(const TextLine& line, Point origin) {
  std::lock_guard lock(detail::drawingLock());
  impl_->draw->drawTextLine(line, origin);
}
void WindowContext::drawImage(const Image& image, const Rect& rect, std::optional<Color> tint) {
  std::lock_guard lock(detail::drawingLock());
  impl_->draw->drawImage(image, rect, tint);
}
void WindowContext::renderLayer(const Layer& layer) {
  Transaction::flush();
  detail::drawLayerTree(impl_->cr, layer);
}

bool WindowContext::putPixels(const overlay_server::BackingImage& pixels) {
  const auto& image = impl_->image;
  if (!image || image->width != pixels.width || image->height != pixels.height || image->scale != pixels.scale ||
      image->argb.size() != pixels.argb.size())
    return false;
  std::lock_guard lock(detail::drawingLock());
  cairo_surface_flush(impl_->surface);
  std::copy(pixels.argb.begin(), pixels.argb.end(), image->argb.begin());
  cairo_surface_mark_dirty(impl_->surface);
  return true;
}

}  // namespace velmora::ui
