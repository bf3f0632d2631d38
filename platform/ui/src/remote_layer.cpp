// Remote layer contexts, and drawing this process's window-server windows
// through their surfaces; backdrop layers and filters.
#include "platform/ui/remote_layer.hpp"

#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "cairo_context.hpp"
#include "platform/desktop.hpp"
#include "platform/ui/overlay_server.hpp"

namespace velmora::ui {

namespace {

struct ContextEntry {
  LayerRef layer;
  bool valid = true;
};

std::mutex& contextMutex() {
  static std::mutex m;
  return m;
}

std::map<uint32_t, ContextEntry>& contexts() {
  static std::map<uint32_t, ContextEntry> map;
  return map;
}

Result<RenderedImage> failure(std::string text) { return std::unexpected(std::move(text)); }

// Source-over of a premultiplied picture onto another at a pixel offset.
void composite(RenderedImage& dst, const RenderedImage& src, int ox, int oy) {
  for (int y = 0; y < src.height; ++y) {
    int dy = y + oy;
    if (dy < 0 || dy >= dst.height) continue;
    for (int x = 0; x < src.width; ++x) {
      int dx = x + ox;
      if (dx < 0 || dx >= dst.width) continue;
      uint32_t s = src.argb[static_cast<size_t>(y) * src.width + x];
      uint32_t& d = dst.argb[static_cast<size_t>(dy) * dst.width + dx];
      uint32_t keep = 255 - (s >> 24), out = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        uint32_t c = ((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * keep + 127) / 255;
        out |= std::min<uint32_t>(c, 255) << shift;
      }
      d = out;
    }
  }
}

// Paints a backing store over the whole picture, resampled to its scale.
void drawContent(RenderedImage& dst, const overlay_server::BackingImage& content, double scale) {
  std::vector<uint32_t> pixels = content.argb;  // Cairo reads it as a mutable surface
  std::lock_guard lock(detail::drawingLock());
  cairo_surface_t* src = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                             CAIRO_FORMAT_ARGB32, content.width, content.height,
                                                             content.width * 4);
  cairo_surface_t* out = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(dst.argb.data()),
                                                             CAIRO_FORMAT_ARGB32, dst.width, dst.height, dst.width * 4);
  cairo_t* cr = cairo_create(out);
  cairo_scale(cr, scale / content.scale, scale / content.scale);
  cairo_set_source_surface(cr, src, 0, 0);
  // Pixels at the same scale are copied as they are.
  if (scale == content.scale) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  cairo_surface_destroy(out);
  cairo_surface_destroy(src);
}

// Clears every pixel whose centre lies outside the shape.
void clipToShape(RenderedImage& image, const std::vector<platform::Rect>& shape, double scale) {
  std::vector<char> inside(static_cast<size_t>(image.width));
  for (int y = 0; y < image.height; ++y) {
    double cy = (y + 0.5) / scale;
    std::fill(inside.begin(), inside.end(), 0);
    for (const auto& r : shape) {
      if (!(cy >= r.y && cy < r.y + r.height)) continue;
      int from = std::max(0, static_cast<int>(std::ceil(r.x * scale - 0.5)));
      int to = std::min(image.width, static_cast<int>(std::ceil((r.x + r.width) * scale - 0.5)));
      for (int x = from; x < to; ++x) inside[static_cast<size_t>(x)] = 1;
    }
    for (int x = 0; x < image.width; ++x)
      if (!inside[static_cast<size_t>(x)]) image.argb[static_cast<size_t>(y) * image.width + x] = 0;
  }
}

}  // namespace

// ---- remote layer contexts ----

std::shared_ptr<RemoteLayerContext> RemoteLayerContext::contextWithCGSConnection(uint32_t connection) {
  uint32_t id = platform::SimDesktop::shared().caContextCreate(connection);
  if (!id) return nullptr;
  {
    std::lock_guard lock(contextMutex());
    contexts()[id] = {};
  }
  return std::shared_ptr<RemoteLayerContext>(new RemoteLayerContext(id));
}

RemoteLayerContext::~RemoteLayerContext() {
  std::lock_guard lock(contextMutex());
  contexts().erase(id_);
}

void RemoteLayerContext::setLayer(LayerRef layer) {
  platform::SimDesktop::shared().caContextSetLayer(id_, layer ? layer->id() : 0);
  std::lock_guard lock(contextMutex());
  if (auto it = contexts().find(id_); it != contexts().end() && it->second.valid) it->second.layer = std::move(layer);
}

LayerRef RemoteLayerContext::layer() const { return layerOfContext(id_); }

void RemoteLayerContext::invalidate() {
  platform::SimDesktop::shared().caContextInvalidate(id_);
  std::lock_guard lock(contextMutex());
  if (auto it = contexts().find(id_); it != contexts().end()) it->second = {nullptr, false};
}

bool RemoteLayerContext::isValid() const {
  std::lock_guard lock(contextMutex());
  auto it = contexts().find(id_);
  return it != contexts().end() && it->second.valid;
}

LayerRef RemoteLayerContext::layerOfContext(uint32_t contextId) {
  std::lock_guard lock(contextMutex());
  auto it = contexts().find(contextId);
  return it == contexts().end() ? nullptr : it->second.layer;
}

// ---- drawing ----

bool drawsRemoteWindow(uint32_t windowNumber) {
  return platform::SimDesktop::shared().hasOverlayWindow(windowNumber);
}

Result<RenderedImage> renderRemoteWindow(uint32_t windowNumber, double scale) {
  auto w = platform::SimDesktop::shared().overlayWindow(windowNumber);
  if (!w) return failure(fmt::format("window {} is not drawn by this program", windowNumber));
  if (!(scale > 0)) return failure("the scale must be above 0");
  RenderedImage out;
  out.width = static_cast<int>(std::lround(w->frame.width * scale));
  out.height = static_cast<int>(std::lround(w->frame.height * scale));
  if (out.width <= 0 || out.height <= 0) return failure(fmt::format("window {} has no area to draw", windowNumber));
  out.argb.assign(static_cast<size_t>(out.width) * out.height, 0);
  // The backing store as last flushed, under the surfaces.
  auto extras = overlay_server::extras(windowNumber);
  if (extras && extras->content && extras->content->width > 0 && extras->content->height > 0)
    drawContent(out, *extras->content, scale);
  // A layer context bound to the whole window, over the backing store.
  if (extras && extras->layerContext)
    if (LayerRef layer = RemoteLayerContext::layerOfContext(extras->layerContext)) {
      auto picture = renderLayerTree(layer, {w->frame.width, w->frame.height}, scale);
      if (!picture) return std::unexpected(picture.error());
      composite(out, *picture, 0, 0);
    }
  for (const auto& sf : w->surfaces) {
    if (!sf.ordered || !sf.contextId || sf.bounds.width <= 0 || sf.bounds.height <= 0) continue;
    LayerRef layer = RemoteLayerContext::layerOfContext(sf.contextId);
    if (!layer) continue;
    auto picture = renderLayerTree(layer, {sf.bounds.width, sf.bounds.height}, scale);
    if (!picture) return std::unexpected(picture.error());
    composite(out, *picture, static_cast<int>(std::lround(sf.bounds.x * scale)),
              static_cast<int>(std::lround(sf.bounds.y * scale)));
  }
  clipToShape(out, extras && extras->shape ? *extras->shape : w->shape, scale);
  return out;
}

// ---- filters and backdrop layers ----

std::shared_ptr<Filter> Filter::filterWithType(const std::string& type) {
  if (!platform::SimDesktop::shared().caFilterCreate(type)) return nullptr;
  return std::shared_ptr<Filter>(new Filter(type));
}

std::optional<Filter::Input> Filter::value(const std::string& key) const {
  auto it = inputs_.find(key);
  if (it == inputs_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<BackdropLayer> BackdropLayer::make() { return std::shared_ptr<BackdropLayer>(new BackdropLayer()); }

}  // namespace velmora::ui
