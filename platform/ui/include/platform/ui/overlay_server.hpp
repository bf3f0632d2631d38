#pragma once
// The window server's side of this process's own windows beyond what the
// desktop model keeps (platform/desktop.hpp): alpha, level, tags, ordering
// and shape of such a window, window-server transactions that move and
// reshape windows and surfaces together, and each window's backing store
// (drawn through a WindowContext) and what it shows once its content is
// flushed. Calls are recorded (calls()) and fail on request by their system
// name through the desktop's failNext; a call about a window that is not one
// of this process's fails with the window server's illegal-argument status.
//
//   overlay_server::orderWindow(cid, wid, 1, target);       // above the target
//   auto tx = overlay_server::transactionCreate(cid);
//   overlay_server::transactionMoveWindowWithGroup(tx, wid, 10, 20);
//   overlay_server::transactionCommit(tx, 0);
//   overlay_server::transactionRelease(tx);
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"

namespace velmora::ui::overlay_server {

// Pixels of a window's backing store: premultiplied ARGB words row after row
// from the top-left corner, `scale` pixels a point.
struct BackingImage {
  int width = 0, height = 0;
  double scale = 1;
  std::vector<uint32_t> argb;
};

int32_t setWindowAlpha(uint32_t cid, uint32_t windowId, float alpha);
int32_t setWindowLevel(uint32_t cid, uint32_t windowId, int level);
int32_t setWindowSubLevel(uint32_t cid, uint32_t windowId, int subLevel);
// Adds the tag bits.
int32_t setWindowTags(uint32_t cid, uint32_t windowId, std::span<const uint64_t> tags, int tagSize);
// 1: in, just in front of `relativeTo` (0: in front of every window of its
// level), -1: in, just behind it (0: behind every window of its level), 0:
// out. The desktop's order (its `windows`, what lies on top) follows.
int32_t orderWindow(uint32_t cid, uint32_t windowId, int mode, uint32_t relativeTo);
// The region's rectangles become the shape, with the window at (x, y).
int32_t setWindowShape(uint32_t cid, uint32_t windowId, float x, float y, uint64_t region);
// Recorded, not drawn.
int32_t setWindowBackgroundBlurRadius(uint32_t cid, uint32_t windowId, int radius);

// SLSSetWindowLayerContext, which binds a remote layer context to the whole
// window, is found by a run-time look-up among the loaded images; whether
// the window server offers it is a switch (off by default, so the look-up
// finds nothing). Once bound, the window shows the context's layer over its
// backing store.
using SetWindowLayerContextFn = int32_t (*)(uint32_t cid, uint32_t windowId, uint32_t contextId);
SetWindowLayerContextFn lookupFunction(std::string_view name);
void setLayerContextAvailable(bool available);

// 0 when none can be made. Changes are kept (a region's rectangles copied
// when added) and made at the commit; one whose window is gone by then is
// skipped.
uint64_t transactionCreate(uint32_t cid);
void transactionSetWindowShape(uint64_t transaction, uint32_t windowId, uint64_t region, float x, float y);
void transactionMoveWindowWithGroup(uint64_t transaction, uint32_t windowId, float x, float y);
void transactionSetSurfaceBounds(uint64_t transaction, uint32_t windowId, uint32_t surface, platform::Rect bounds);
int32_t transactionCommit(uint64_t transaction, int synchronous);
void transactionRelease(uint64_t transaction);

// SLSFlushWindowContentRegion: from now on the window shows its backing
// store as it is.
int32_t flushWindowContent(uint32_t cid, uint32_t windowId);

// The backing store a window context of the window draws into: the
// window's size times its resolution, its pixels kept while that stays.
std::shared_ptr<BackingImage> backingStore(uint32_t windowId);

// What the window server holds beyond the desktop model.
struct WindowExtras {
  std::optional<std::vector<platform::Rect>> shape;  // set by a shape change
  uint64_t tags = 0;                                 // bits added
  int subLevel = 0;
  std::shared_ptr<const BackingImage> content;       // as last flushed; null before
  int backgroundBlurRadius = 0;
  uint32_t layerContext = 0;                         // bound remote layer context; 0: none
};
std::optional<WindowExtras> extras(uint32_t windowId);

std::vector<platform::WsCall> calls();
void clearCalls();
// Forgets every window, transaction and call (a test's fresh desktop).
void reset();

}  // namespace velmora::ui::overlay_server
