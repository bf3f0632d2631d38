#pragma once
// A drawing context on the backing store of one of this process's
// window-server windows, as SLWindowContextCreate gives it: points with y up
// from the window's bottom-left corner, the window's resolution applied.
// Clearing and flushing go through the desktop (recorded, failable); what is
// drawn shows once the window's content region is flushed.
//
//   auto context = WindowContext::create(cid, wid);
//   if (!context) return;               // no such window, or the call failed
//   context->clearRect({0, 0, w, h});
//   context->renderLayer(*root);
//   context->flush();                   // then overlay_server::flushWindowContent
#include <cstdint>
#include <memory>

#include "platform/ui/draw.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/overlay_server.hpp"

namespace velmora::ui {

class WindowContext final : public DrawContext {
 public:
  // None when the desktop makes no context for the window.
  static std::unique_ptr<WindowContext> create(uint32_t connection, uint32_t windowId);
  ~WindowContext() override;  // CGContextRelease
  WindowContext(const WindowContext&) = delete;
  WindowContext& operator=(const WindowContext&) = delete;

  uint64_t handle() const { return handle_; }
  // CGContextFlush: what was drawn is in the backing store.
  void flush();

  void save() override;
  void restore() override;
  void translate(double dx, double dy) override;
  void scale(double sx, double sy) override;
  void setFillColor(const Color& color) override;
  void setStrokeColor(const Color& color) override;
  void setLineWidth(double width) override;
  void setAlpha(double alpha) override;
  void setBlendMode(BlendMode mode) override;
  void fillPath(const Path& path) override;
  void strokePath(const Path& path) override;
  void clip(const Path& path) override;
  // CGContextClearRect, of the rectangle's extent in the base space.
  void clearRect(const Rect& rect) override;
  void beginTransparencyLayer() override;
  void endTransparencyLayer() override;
  void drawTextLine(const TextLine& line, Point origin) override;
  void drawImage(const Image& image, const Rect& rect, std::optional<Color> tint = std::nullopt) override;
  // The layer's renderInContext: the tree as last committed (this thread's
  // implicit transaction is committed first), its bounds at the current origin.
  void renderLayer(const Layer& layer);
  // Puts back pixels this window's backing store held before (as a flush
  // left them, overlay_server::extras' content), in place of drawing them
  // again: every pixel is replaced. False, and nothing changed, when the
  // store's size or scale is no longer theirs.
  bool putPixels(const overlay_server::BackingImage& pixels);

 private:
  struct Impl;
  WindowContext(uint64_t handle, std::unique_ptr<Impl> impl);
  uint64_t handle_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::ui
