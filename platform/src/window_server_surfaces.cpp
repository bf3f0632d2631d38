// This process's own window-server windows on the simulated desktop: regions,
// windows made on the main connection with a shape, their window contexts and
// surfaces, and the remote layer contexts that surfaces show.
#include "window_server_surfaces.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velmora::platform {

namespace {

// Window-server status of an argument the server does not know.
constexpr int32_t kIllegalArgument = StateData::kCgIllegalArgument;

std::string rectText(Rect r) { return fmt::format("({}, {}, {}, {})", r.x, r.y, r.width, r.height); }

std::string rectsText(std::span<const Rect> rects) {
  std::string out = "[";
  for (size_t i = 0; i < rects.size(); ++i) out += (i ? ", " : "") + rectText(rects[i]);
  return out + "]";
}

// Records the call, then answers its injected failure, if any.
std::optional<int32_t> recordCall(State& s, const char* name, std::string args, std::string_view detail = {}) {
  auto& calls = overlaysOf(s).calls;
  calls.push_back({name, std::move(args)});
  if (calls.size() > OverlayData::kCallLogSize) calls.pop_front();
  return s.injected(name, detail);
}

// The window of this process's main connection, or null.
OverlayWindowState* ownWindow(State& s, uint32_t cid, uint32_t windowId) {
  if (cid != s.mainConnection) return nullptr;
  auto& w = overlaysOf(s).windows;
  auto it = w.find(windowId);
  return it == w.end() ? nullptr : &it->second;
}

WsSurfaceState* surfaceOf(OverlayWindowState* w, uint32_t surface) {
  if (!w) return nullptr;
  for (auto& sf : w->surfaces)
    if (sf.id == surface) return &sf;
  return nullptr;
}

// The window a live window context draws on, or null.
OverlayWindowState* windowOfContext(OverlayData& o, uint64_t context) {
  auto it = o.windowContexts.find(context);
  if (it == o.windowContexts.end()) return nullptr;
  auto w = o.windows.find(it->second);
  return w == o.windows.end() ? nullptr : &w->second;
}

Rect extentOf(std::span<const Rect> rects, Point origin) {
  double right = 0, bottom = 0;
  for (const Rect& r : rects) {
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  }
  return {origin.x, origin.y, right, bottom};
}

// A surface call: recorded, failed on request, else applied to the surface.
template <class F>
int32_t surfaceCall(SimDesktop::State& s, const char* name, uint32_t cid, uint32_t windowId, uint32_t surface,
                    std::string extra, F apply) {
  std::lock_guard lock(s.m);
  std::string args = fmt::format("cid={} wid={} surface={}{}{}", cid, windowId, surface, extra.empty() ? "" : " ", extra);
  if (auto code = recordCall(s, name, std::move(args))) return *code;
  OverlayWindowState* w = ownWindow(s, cid, windowId);
  WsSurfaceState* sf = surfaceOf(w, surface);
  if (!sf) return kIllegalArgument;
  apply(*w, *sf);
  return 0;
}

}  // namespace

OverlayData& overlaysOf(StateData& s) {
  if (!s.overlays) s.overlays = std::make_shared<OverlayData>();
  return *s.overlays;
}

std::vector<Rect> overlayShape(const StateData& s, uint32_t windowId) {
  if (!s.overlays) return {};
  auto it = s.overlays->windows.find(windowId);
  return it == s.overlays->windows.end() ? std::vector<Rect>{} : it->second.shape;
}

// ---- regions ----

int32_t SimDesktop::cgsNewRegionWithRect(Rect rect, uint64_t* region) {
  std::lock_guard lock(s_->m);
  *region = 0;
  if (auto code = recordCall(*s_, "CGSNewRegionWithRect", rectText(rect))) return *code;
  auto& o = overlaysOf(*s_);
  *region = o.nextRegion++;
  o.regions[*region] = {rect};
  return 0;
}

int32_t SimDesktop::cgsNewRegionWithRectList(std::span<const Rect> rects, uint64_t* region) {
  std::lock_guard lock(s_->m);
  *region = 0;
  if (auto code =
          recordCall(*s_, "CGSNewRegionWithRectList", fmt::format("count={} rects={}", rects.size(), rectsText(rects))))
    return *code;
  auto& o = overlaysOf(*s_);
  *region = o.nextRegion++;
  o.regions[*region] = {rects.begin(), rects.end()};
  return 0;
}

uint64_t SimDesktop::cgRegionCreateEmptyRegion() {
  std::lock_guard lock(s_->m);
  if (recordCall(*s_, "CGRegionCreateEmptyRegion", "")) return 0;
  auto& o = overlaysOf(*s_);
  uint64_t id = o.nextRegion++;
  o.regions[id] = {};
  return id;
}

void SimDesktop::cgsReleaseRegion(uint64_t region) {
  std::lock_guard lock(s_->m);
  recordCall(*s_, "CFRelease", fmt::format("region={}", region));
  overlaysOf(*s_).regions.erase(region);
}

std::optional<std::vector<Rect>> SimDesktop::regionRects(uint64_t region) const {
  std::lock_guard lock(s_->m);
  if (!s_->overlays) return std::nullopt;
  auto it = s_->overlays->regions.find(region);
  if (it == s_->overlays->regions.end()) return std::nullopt;
  return it->second;
}

int SimDesktop::liveRegionCount() const {
  std::lock_guard lock(s_->m);
  return s_->overlays ? static_cast<int>(s_->overlays->regions.size()) : 0;
}

// ---- windows ----

int32_t SimDesktop::wsNewWindowWithOpaqueShapeAndContext(uint32_t cid, int type, uint64_t shape, uint64_t opaqueShape,
                                                         uint64_t options, std::span<const uint64_t> tags, int tagSize,
                                                         uint32_t* windowId, float x, float y, uint64_t context) {
  return withLock(*s_, [&](State::Pending& p) -> int32_t {
    State& s = *s_;
    *windowId = 0;
    std::string tagText;
    for (uint64_t t : tags) tagText += fmt::format("{}{:#x}", tagText.empty() ? "" : ",", t);
    if (auto code = recordCall(s, "SLSNewWindowWithOpaqueShapeAndContext",
                               fmt::format("cid={} type={} shape={} opaqueShape={} options={:#x} tags=[{}] tagSize={} "
                                           "position=({}, {}) context={}",
                                           cid, type, shape, opaqueShape, options, tagText, tagSize, x, y, context)))
      return *code;
    auto& o = overlaysOf(s);
    auto sh = o.regions.find(shape);
    auto op = o.regions.find(opaqueShape);
    if (cid != s.mainConnection || sh == o.regions.end() || op == o.regions.end()) return kIllegalArgument;
    OverlayWindowState w;
    w.connection = cid;
    w.type = type;
    w.options = options;
    w.tags.assign(tags.begin(), tags.end());
    w.tagSize = tagSize;
    w.shape = sh->second;
    w.opaqueShape = op->second;
    w.frame = extentOf(w.shape, {x, y});
    // A new window is ordered out, belongs to no application's accessibility
    // tree and has nothing drawn yet.
    WindowSpec spec;
    spec.pid = s.selfPid;
    spec.frame = w.frame;
    spec.tags = tags.empty() ? 0 : tags.front();
    spec.role = spec.subrole = "";
    spec.orderedIn = false;
    spec.accessible = false;
    spec.settable = false;
    uint32_t id = s.addWindow(p, spec, true);
    if (!id) return StateData::kCgFailure;
    w.id = id;
    o.windows[id] = std::move(w);
    *windowId = id;
    return 0;
  });
}

int32_t SimDesktop::wsSetWindowResolution(uint32_t cid, uint32_t windowId, double resolution) {
  std::lock_guard lock(s_->m);
  if (auto code = recordCall(*s_, "SLSSetWindowResolution",
                             fmt::format("cid={} wid={} resolution={}", cid, windowId, resolution)))
    return *code;
  OverlayWindowState* w = ownWindow(*s_, cid, windowId);
  if (!w || !(resolution > 0)) return kIllegalArgument;
  w->resolution = resolution;
  return 0;
}

int32_t SimDesktop::wsSetWindowOpacity(uint32_t cid, uint32_t windowId, bool opaque) {
  std::lock_guard lock(s_->m);
  if (auto code = recordCall(*s_, "SLSSetWindowOpacity", fmt::format("cid={} wid={} opaque={}", cid, windowId, opaque)))
    return *code;
  OverlayWindowState* w = ownWindow(*s_, cid, windowId);
  if (!w) return kIllegalArgument;
  w->opaque = opaque;
  return 0;
}

uint64_t SimDesktop::wsWindowContextCreate(uint32_t cid, uint32_t windowId) {
  std::lock_guard lock(s_->m);
  if (recordCall(*s_, "SLWindowContextCreate", fmt::format("cid={} wid={} options=none", cid, windowId))) return 0;
  OverlayWindowState* w = ownWindow(*s_, cid, windowId);
  if (!w) return 0;
  w->backingPixels = {w->frame.width * w->resolution, w->frame.height * w->resolution};
  auto& o = overlaysOf(*s_);
  uint64_t id = o.nextWindowContext++;
  o.windowContexts[id] = windowId;
  return id;
}

void SimDesktop::cgContextClearRect(uint64_t context, Rect rect) {
  std::lock_guard lock(s_->m);
  recordCall(*s_, "CGContextClearRect", fmt::format("context={} rect={}", context, rectText(rect)));
  if (OverlayWindowState* w = windowOfContext(overlaysOf(*s_), context)) {
    w->cleared.push_back(rect);
    if (w->cleared.size() > OverlayData::kClearedKept) w->cleared.erase(w->cleared.begin());
  }
}

void SimDesktop::cgContextFlush(uint64_t context) {
  std::lock_guard lock(s_->m);
  recordCall(*s_, "CGContextFlush", fmt::format("context={}", context));
  if (OverlayWindowState* w = windowOfContext(overlaysOf(*s_), context)) ++w->contextFlushes;
}

void SimDesktop::cgContextRelease(uint64_t context) {
  std::lock_guard lock(s_->m);
  recordCall(*s_, "CGContextRelease", fmt::format("context={}", context));
  overlaysOf(*s_).windowContexts.erase(context);
}

int32_t SimDesktop::wsFlushWindowContentRegion(uint32_t cid, uint32_t windowId, uint64_t region) {
  std::lock_guard lock(s_->m);
  if (auto code =
          recordCall(*s_, "SLSFlushWindowContentRegion", fmt::format("cid={} wid={} region={}", cid, windowId, region)))
    return *code;
  OverlayWindowState* w = ownWindow(*s_, cid, windowId);
  if (!w) return kIllegalArgument;
  ++w->contentFlushes;
  return 0;
}

int32_t SimDesktop::wsReleaseWindow(uint32_t cid, uint32_t windowId) {
  return withLock(*s_, [&](State::Pending& p) -> int32_t {
    if (auto code = recordCall(*s_, "SLSReleaseWindow", fmt::format("cid={} wid={}", cid, windowId))) return *code;
    if (!ownWindow(*s_, cid, windowId)) return kIllegalArgument;
    auto& o = overlaysOf(*s_);
    o.windows.erase(windowId);
    std::erase_if(o.windowContexts, [&](const auto& c) { return c.second == windowId; });
    s_->removeWindow(p, windowId);
    return 0;
  });
}

// ---- surfaces ----

int32_t SimDesktop::wsAddSurface(uint32_t cid, uint32_t windowId, uint32_t* surface) {
  std::lock_guard lock(s_->m);
  *surface = 0;
  if (auto code = recordCall(*s_, "SLSAddSurface", fmt::format("cid={} wid={}", cid, windowId))) return *code;
  OverlayWindowState* w = ownWindow(*s_, cid, windowId);
  if (!w) return kIllegalArgument;
  WsSurfaceState sf;
  sf.id = overlaysOf(*s_).nextSurface++;
  w->surfaces.push_back(sf);
  *surface = sf.id;
  return 0;
}

int32_t SimDesktop::wsBindSurface(uint32_t cid, uint32_t windowId, uint32_t surface, int mode, int arg,
                                  uint32_t contextId) {
  return surfaceCall(*s_, "SLSBindSurface", cid, windowId, surface,
                     fmt::format("mode={} arg={} context={}", mode, arg, contextId),
                     [&](OverlayWindowState&, WsSurfaceState& sf) {
                       sf.bindMode = mode;
                       sf.contextId = contextId;
                     });
}

int32_t SimDesktop::wsSetSurfaceBounds(uint32_t cid, uint32_t windowId, uint32_t surface, Rect bounds) {
  return surfaceCall(*s_, "SLSSetSurfaceBounds", cid, windowId, surface, "bounds=" + rectText(bounds),
                     [&](OverlayWindowState&, WsSurfaceState& sf) { sf.bounds = bounds; });
}

int32_t SimDesktop::wsSetSurfaceResolution(uint32_t cid, uint32_t windowId, uint32_t surface, double resolution) {
  return surfaceCall(*s_, "SLSSetSurfaceResolution", cid, windowId, surface, fmt::format("resolution={}", resolution),
                     [&](OverlayWindowState&, WsSurfaceState& sf) { sf.resolution = resolution; });
}

int32_t SimDesktop::wsSetSurfaceOpacity(uint32_t cid, uint32_t windowId, uint32_t surface, bool opaque) {
  return surfaceCall(*s_, "SLSSetSurfaceOpacity", cid, windowId, surface, fmt::format("opaque={}", opaque),
                     [&](OverlayWindowState&, WsSurfaceState& sf) { sf.opaque = opaque; });
}

int32_t SimDesktop::wsSetSurfaceColorSpace(uint32_t cid, uint32_t windowId, uint32_t surface, uint64_t colorSpace) {
  bool known = [&] {
    std::lock_guard lock(s_->m);
    return overlaysOf(*s_).colorSpaces.count(colorSpace) > 0;
  }();
  return surfaceCall(*s_, "SLSSetSurfaceColorSpace", cid, windowId, surface, fmt::format("colorSpace={}", colorSpace),
                     [&](OverlayWindowState&, WsSurfaceState& sf) {
                       if (known) sf.colorSpace = colorSpace;
                     });
}

int32_t SimDesktop::wsOrderSurface(uint32_t cid, uint32_t windowId, uint32_t surface, int order, int relativeTo) {
  return surfaceCall(*s_, "SLSOrderSurface", cid, windowId, surface,
                     fmt::format("order={} relativeTo={}", order, relativeTo),
                     [&](OverlayWindowState& w, WsSurfaceState& sf) {
                       // Above (1) or below (-1) the others, or out (0).
                       WsSurfaceState moved = sf;
                       moved.ordered = order != 0;
                       std::erase_if(w.surfaces, [&](const WsSurfaceState& x) { return x.id == moved.id; });
                       if (order < 0)
                         w.surfaces.insert(w.surfaces.begin(), moved);
                       else
                         w.surfaces.push_back(moved);
                     });
}

int32_t SimDesktop::wsRemoveSurface(uint32_t cid, uint32_t windowId, uint32_t surface) {
  return surfaceCall(*s_, "SLSRemoveSurface", cid, windowId, surface, "",
                     [&](OverlayWindowState& w, WsSurfaceState& sf) {
                       uint32_t id = sf.id;
                       std::erase_if(w.surfaces, [&](const WsSurfaceState& x) { return x.id == id; });
                     });
}

uint64_t SimDesktop::cgColorSpaceCreateDeviceRGB() {
  std::lock_guard lock(s_->m);
  if (recordCall(*s_, "CGColorSpaceCreateDeviceRGB", "")) return 0;
  auto& o = overlaysOf(*s_);
  uint64_t id = o.nextColorSpace++;
  o.colorSpaces.insert(id);
  return id;
}

void SimDesktop::cgColorSpaceRelease(uint64_t colorSpace) {
  std::lock_guard lock(s_->m);
  recordCall(*s_, "CGColorSpaceRelease", fmt::format("colorSpace={}", colorSpace));
  overlaysOf(*s_).colorSpaces.erase(colorSpace);
}

// ---- remote layer contexts and filters ----

uint32_t SimDesktop::caContextCreate(uint32_t cid) {
  std::lock_guard lock(s_->m);
  if (recordCall(*s_, "contextWithCGSConnection:options:", fmt::format("cid={} options=none", cid))) return 0;
  if (cid != s_->mainConnection) return 0;
  auto& o = overlaysOf(*s_);
  uint32_t id = o.nextContext++;
  o.remotes[id] = {cid, 0, true};
  return id;
}

void SimDesktop::caContextSetLayer(uint32_t contextId, uint64_t layerId) {
  std::lock_guard lock(s_->m);
  recordCall(*s_,
             "setLayer:", fmt::format("context={} layer={}", contextId, layerId ? std::to_string(layerId) : "nil"));
  auto& o = overlaysOf(*s_);
  if (auto it = o.remotes.find(contextId); it != o.remotes.end() && it->second.valid) it->second.layer = layerId;
}

void SimDesktop::caContextInvalidate(uint32_t contextId) {
  std::lock_guard lock(s_->m);
  recordCall(*s_, "invalidate", fmt::format("context={}", contextId));
  auto& o = overlaysOf(*s_);
  if (auto it = o.remotes.find(contextId); it != o.remotes.end()) it->second = {it->second.connection, 0, false};
}

bool SimDesktop::caContextValid(uint32_t contextId) const {
  std::lock_guard lock(s_->m);
  if (!s_->overlays) return false;
  auto it = s_->overlays->remotes.find(contextId);
  return it != s_->overlays->remotes.end() && it->second.valid;
}

bool SimDesktop::caFilterCreate(std::string_view type) {
  static const std::set<std::string, std::less<>> kFilterTypes{"gaussianBlur", "colorSaturate", "colorMatrix",
                                                                "variableBlur", "luminanceToAlpha"};
  std::lock_guard lock(s_->m);
  if (recordCall(*s_, "filterWithType:", std::string(type), type)) return false;
  return kFilterTypes.count(type) > 0;
}

// ---- snapshots ----

std::vector<WsCall> SimDesktop::wsCalls() const {
  std::lock_guard lock(s_->m);
  if (!s_->overlays) return {};
  return {s_->overlays->calls.begin(), s_->overlays->calls.end()};
}

void SimDesktop::clearWsCalls() {
  std::lock_guard lock(s_->m);
  if (s_->overlays) s_->overlays->calls.clear();
}

bool SimDesktop::hasOverlayWindow(uint32_t windowId) const {
  std::lock_guard lock(s_->m);
  return s_->overlays && s_->overlays->windows.count(windowId);
}

bool SimDesktop::setOverlayShape(uint32_t windowId, std::vector<Rect> shape) {
  std::lock_guard lock(s_->m);
  if (!s_->overlays) return false;
  auto it = s_->overlays->windows.find(windowId);
  if (it == s_->overlays->windows.end()) return false;
  it->second.shape = std::move(shape);
  return true;
}

std::optional<OverlayWindowState> SimDesktop::overlayWindow(uint32_t windowId) const {
  std::lock_guard lock(s_->m);
  if (!s_->overlays) return std::nullopt;
  auto it = s_->overlays->windows.find(windowId);
  if (it == s_->overlays->windows.end()) return std::nullopt;
  OverlayWindowState out = it->second;
  // The frame follows the window when it is moved.
  if (auto w = s_->windows.find(windowId); w != s_->windows.end()) out.frame = w->second.spec.frame;
  return out;
}

int SimDesktop::processInfoOsMajorVersion() const {
  std::lock_guard lock(s_->m);
  return s_->osVersion;
}

}  // namespace velmora::platform
