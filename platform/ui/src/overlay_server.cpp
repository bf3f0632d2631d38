// Alpha, level, tags, order, shape, transactions and backing stores of this
// process's window-server windows on the simulated desktop.
#include "platform/ui/overlay_server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace velmora::ui::overlay_server {

namespace {

// The window server's status for an argument it does not know.
constexpr int32_t kIllegalArgument = 1001;
constexpr size_t kCallLogSize = 4096;

struct TxChange {
  enum class Kind { shape, move, surfaceBounds } kind = Kind::move;
  uint32_t window = 0, surface = 0;
  std::vector<platform::Rect> rects;
  platform::Point origin;
  platform::Rect bounds;
};

struct Server {
  std::mutex m;
  bool layerContextAvailable = false;
  std::map<uint32_t, WindowExtras> windows;
  std::map<uint32_t, std::shared_ptr<BackingImage>> backing;
  std::map<uint64_t, std::vector<TxChange>> transactions;
  uint64_t nextTransaction = 1;
  std::deque<platform::WsCall> calls;  // oldest first
};

Server& server() {
  static Server s;
  return s;
}

platform::SimDesktop& desk() { return platform::SimDesktop::shared(); }

std::string rectText(platform::Rect r) { return fmt::format("({}, {}, {}, {})", r.x, r.y, r.width, r.height); }

// Records the call; answers its injected failure, if any.
std::optional<int32_t> record(const char* name, std::string args) {
  auto& s = server();
  {
    std::lock_guard lock(s.m);
    s.calls.push_back({name, std::move(args)});
    if (s.calls.size() > kCallLogSize) s.calls.pop_front();
  }
  return desk().takeFailure(name);
}

bool own(uint32_t cid, uint32_t windowId) {
  return cid == desk().wsMainConnectionId() && desk().hasOverlayWindow(windowId);
}

// A window call: recorded, failed on request, refused for a window not ours, else applied.
template <class F>
int32_t windowCall(const char* name, uint32_t cid, uint32_t windowId, std::string extra, F apply) {
  if (auto code = record(name, fmt::format("cid={} wid={} {}", cid, windowId, extra))) return *code;
  if (!own(cid, windowId)) return kIllegalArgument;
  return apply();
}

platform::Rect extentAt(const std::vector<platform::Rect>& rects, platform::Point origin) {
  double right = 0, bottom = 0;
  for (const auto& r : rects) right = std::max(right, r.x + r.width), bottom = std::max(bottom, r.y + r.height);
  return {origin.x, origin.y, right, bottom};
}

void reshape(uint32_t windowId, std::optional<std::vector<platform::Rect>> rects, platform::Point origin) {
  auto& s = server();
  std::vector<platform::Rect> shape;
  {
    std::lock_guard lock(s.m);
    auto& w = s.windows[windowId];
    if (rects) w.shape = std::move(*rects);
    if (w.shape) shape = *w.shape;
  }
  if (shape.empty())
    if (auto state = desk().overlayWindow(windowId)) shape = state->shape;
  // The desktop's windows (and its `windows` query) show the new shape too.
  if (rects) desk().setOverlayShape(windowId, shape);
  desk().setWindowFrame(windowId, extentAt(shape, origin));
}

}  // namespace

int32_t setWindowAlpha(uint32_t cid, uint32_t windowId, float alpha) {
  return windowCall("SLSSetWindowAlpha", cid, windowId, fmt::format("alpha={}", alpha),
                    [&] { return desk().setWindowAlpha(windowId, alpha) ? 0 : kIllegalArgument; });
}

int32_t setWindowLevel(uint32_t cid, uint32_t windowId, int level) {
  return windowCall("SLSSetWindowLevel", cid, windowId, fmt::format("level={}", level),
                    [&] { return desk().setWindowLevel(windowId, level) ? 0 : kIllegalArgument; });
}

int32_t setWindowSubLevel(uint32_t cid, uint32_t windowId, int subLevel) {
  return windowCall("SLSSetWindowSubLevel", cid, windowId, fmt::format("subLevel={}", subLevel), [&] {
    std::lock_guard lock(server().m);
    server().windows[windowId].subLevel = subLevel;
    return 0;
  });
}

int32_t setWindowTags(uint32_t cid, uint32_t windowId, std::span<const uint64_t> tags, int tagSize) {
  std::string text;
  for (uint64_t t : tags) text += fmt::format("{}{:#x}", text.empty() ? "" : ",", t);
  return windowCall("SLSSetWindowTags", cid, windowId, fmt::format("tags=[{}] tagSize={}", text, tagSize), [&] {
    std::lock_guard lock(server().m);
    if (!tags.empty()) server().windows[windowId].tags |= tags.front();
    return 0;
  });
}

int32_t orderWindow(uint32_t cid, uint32_t windowId, int mode, uint32_t relativeTo) {
  return windowCall("SLSOrderWindow", cid, windowId, fmt::format("mode={} relativeTo={}", mode, relativeTo),
                    [&]() -> int32_t {
                      if (relativeTo && !desk().window(relativeTo)) return kIllegalArgument;
                      return desk().orderWindow(windowId, mode > 0 ? 1 : mode < 0 ? -1 : 0, relativeTo) ? 0
                                                                                                      : kIllegalArgument;
                    });
}

int32_t setWindowShape(uint32_t cid, uint32_t windowId, float x, float y, uint64_t region) {
  return windowCall("SLSSetWindowShape", cid, windowId, fmt::format("position=({}, {}) region={}", x, y, region),
                    [&]() -> int32_t {
                      auto rects = desk().regionRects(region);
                      if (!rects) return kIllegalArgument;
                      reshape(windowId, std::move(*rects), {x, y});
                      return 0;
                    });
}

int32_t setWindowBackgroundBlurRadius(uint32_t cid, uint32_t windowId, int radius) {
  return windowCall("SLSSetWindowBackgroundBlurRadius", cid, windowId, fmt::format("radius={}", radius), [&] {
    std::lock_guard lock(server().m);
    server().windows[windowId].backgroundBlurRadius = radius;
    return 0;
  });
}

namespace {

int32_t setWindowLayerContext(uint32_t cid, uint32_t windowId, uint32_t contextId) {
  return windowCall("SLSSetWindowLayerContext", cid, windowId, fmt::format("context={}", contextId), [&] {
    if (!desk().caContextValid(contextId)) return kIllegalArgument;
    std::lock_guard lock(server().m);
    server().windows[windowId].layerContext = contextId;
    return 0;
  });
}

}  // namespace

SetWindowLayerContextFn lookupFunction(std::string_view name) {
  {
    std::lock_guard lock(server().m);
    server().calls.push_back({"dlsym", fmt::format("name={}", name)});
    if (!server().layerContextAvailable) return nullptr;
  }
  return name == "SLSSetWindowLayerContext" ? &setWindowLayerContext : nullptr;
}

void setLayerContextAvailable(bool available) {
  std::lock_guard lock(server().m);
  server().layerContextAvailable = available;
}

uint64_t transactionCreate(uint32_t cid) {
  if (record("SLSTransactionCreate", fmt::format("cid={}", cid))) return 0;
  if (cid != desk().wsMainConnectionId()) return 0;
  auto& s = server();
  std::lock_guard lock(s.m);
  uint64_t id = s.nextTransaction++;
  s.transactions[id] = {};
  return id;
}

namespace {

void addChange(const char* name, uint64_t transaction, std::string args, TxChange change) {
  (void)record(name, fmt::format("transaction={} {}", transaction, args));
  auto& s = server();
  std::lock_guard lock(s.m);
  if (auto it = s.transactions.find(transaction); it != s.transactions.end()) it->second.push_back(std::move(change));
}

}  // namespace

void transactionSetWindowShape(uint64_t transaction, uint32_t windowId, uint64_t region, float x, float y) {
  TxChange c{TxChange::Kind::shape, windowId, 0, desk().regionRects(region).value_or(std::vector<platform::Rect>{}),
             {x, y}, {}};
  addChange("SLSTransactionSetWindowShape", transaction,
            fmt::format("wid={} region={} position=({}, {})", windowId, region, x, y), std::move(c));
}

void transactionMoveWindowWithGroup(uint64_t transaction, uint32_t windowId, float x, float y) {
  addChange("SLSTransactionMoveWindowWithGroup", transaction, fmt::format("wid={} position=({}, {})", windowId, x, y),
            {TxChange::Kind::move, windowId, 0, {}, {x, y}, {}});
}

void transactionSetSurfaceBounds(uint64_t transaction, uint32_t windowId, uint32_t surface, platform::Rect bounds) {
  addChange("SLSTransactionSetSurfaceBounds", transaction,
            fmt::format("wid={} surface={} bounds={}", windowId, surface, rectText(bounds)),
            {TxChange::Kind::surfaceBounds, windowId, surface, {}, {}, bounds});
}

int32_t transactionCommit(uint64_t transaction, int synchronous) {
  if (auto code = record("SLSTransactionCommit", fmt::format("transaction={} synchronous={}", transaction, synchronous)))
    return *code;
  std::vector<TxChange> changes;
  {
    auto& s = server();
    std::lock_guard lock(s.m);
    auto it = s.transactions.find(transaction);
    if (it == s.transactions.end()) return kIllegalArgument;
    changes = std::exchange(it->second, {});
  }
  const uint32_t cid = desk().wsMainConnectionId();
  for (auto& c : changes) {
    if (!desk().hasOverlayWindow(c.window)) continue;
    switch (c.kind) {
      case TxChange::Kind::shape: reshape(c.window, std::move(c.rects), c.origin); break;
      case TxChange::Kind::move: reshape(c.window, std::nullopt, c.origin); break;
      case TxChange::Kind::surfaceBounds: (void)desk().wsSetSurfaceBounds(cid, c.window, c.surface, c.bounds); break;
    }
  }
  return 0;
}

void transactionRelease(uint64_t transaction) {
  (void)record("CFRelease", fmt::format("transaction={}", transaction));
  auto& s = server();
  std::lock_guard lock(s.m);
  s.transactions.erase(transaction);
}

int32_t flushWindowContent(uint32_t cid, uint32_t windowId) {
  if (int32_t status = desk().wsFlushWindowContentRegion(cid, windowId, 0); status != 0) return status;
  auto& s = server();
  std::lock_guard lock(s.m);
  if (auto b = s.backing.find(windowId); b != s.backing.end())
    s.windows[windowId].content = std::make_shared<const BackingImage>(*b->second);
  return 0;
}

std::shared_ptr<BackingImage> backingStore(uint32_t windowId) {
  auto state = desk().overlayWindow(windowId);
  if (!state) return nullptr;
  const int width = std::max(0, static_cast<int>(std::lround(state->frame.width * state->resolution)));
  const int height = std::max(0, static_cast<int>(std::lround(state->frame.height * state->resolution)));
  auto& s = server();
  std::lock_guard lock(s.m);
  // Windows released since leave nothing behind.
  std::erase_if(s.backing, [](const auto& b) { return !desk().hasOverlayWindow(b.first); });
  std::erase_if(s.windows, [](const auto& w) { return !desk().hasOverlayWindow(w.first); });
  auto& store = s.backing[windowId];
  if (!store || store->width != width || store->height != height || store->scale != state->resolution) {
    store = std::make_shared<BackingImage>();
    store->width = width;
    store->height = height;
    store->scale = state->resolution;
    store->argb.assign(static_cast<size_t>(width) * height, 0);
  }
  return store;
}

std::optional<WindowExtras> extras(uint32_t windowId) {
  auto& s = server();
  std::lock_guard lock(s.m);
  auto it = s.windows.find(windowId);
  if (it == s.windows.end()) return std::nullopt;
  return it->second;
}

std::vector<platform::WsCall> calls() {
  std::lock_guard lock(server().m);
  return {server().calls.begin(), server().calls.end()};
}

void clearCalls() {
  std::lock_guard lock(server().m);
  server().calls.clear();
}

void reset() {
  auto& s = server();
  std::lock_guard lock(s.m);
  s.windows.clear();
  s.backing.clear();
  s.transactions.clear();
  s.calls.clear();
  s.layerContextAvailable = false;
}

}  // namespace velmora::ui::overlay_server
