#pragma once
// Drawing a window into an image: its views and layers with their model
// values (animations are not sampled; shadows and blurs are recorded, not
// drawn; materials are fixed translucent fills), and saving it as PNG.
//
// Threads. Windows and views belong to the main thread (the application's
// main loop), so a window is drawn there: renderWindow on another thread
// fails, and the control socket's snapshot hands its work to the main loop.
// A layer tree is changed on the one thread that owns it, but its committed
// state is drawn on any thread (mission-control previews, screen captures,
// hosted and remote trees), under the commit lock. Text is measured and drawn
// on any thread too: the toolkit's one Pango font map, and every context and
// layout made on it, are used only under the toolkit's text lock, taken
// after the commit lock and held for one measurement or one drawn line.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/color.hpp"
#include "platform/ui/layer.hpp"
#include "velmora/result.hpp"

namespace velmora::ui {

class Window;

// Pixels as the renderer made them: premultiplied ARGB words, row after row.
struct RenderedImage {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;

  // Straight RGBA 0…255 of one pixel (x right, y down from the top-left corner).
  struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
  };
  Pixel pixel(int x, int y) const;
};

// Lays the window out where needed, commits this thread's implicit
// transaction, then draws at `scale` pixels per point. Main thread only: an
// error anywhere else.
Result<RenderedImage> renderWindow(Window& window, double scale = 1);
// A layer tree of `size` points; reads committed state only, so any thread
// (this thread's implicit transaction is committed first).
Result<RenderedImage> renderLayerTree(const LayerRef& root, Size size, double scale = 1);
// The tree a LayerHost bound to the desktop window, at the window's size.
Result<RenderedImage> renderHostedWindow(uint32_t windowNumber, double scale = 1);
// Whatever this program draws for a desktop window: its own window, or a bound tree.
Result<RenderedImage> renderWindowNumber(uint32_t windowNumber, double scale = 1);

Result<std::string> encodePng(const RenderedImage& image);
// Through the platform's image decoder (PNG or JPEG bytes).
Result<RenderedImage> decodePng(const std::string& bytes);
// Writes through a temporary file beside `path`, then renames it over.
Status writePng(const RenderedImage& image, const std::string& path);

}  // namespace velmora::ui
