#include "ui/mission_control/previews.hpp"

#include <algorithm>
#include <cmath>

#include "ui/mission_control/geometry.hpp"

namespace quarn_wm::ui::mission_control {

namespace mission_control_previews {

namespace sc = velmora::ui::screen_capture;

uint64_t pixels(double points, double scale, uint64_t cap) {
  const double p = std::ceil(points * scale);
  if (!(p >= 2)) return 2;  // NaN too
  return std::min(static_cast<uint64_t>(std::min(p, 1e12)), cap);
}

CaptureState::Key key_of(const CaptureTarget& t) { return {t.window_id, t.width, t.height}; }

sc::StreamConfiguration configuration_for(const CaptureTarget& t) {
  sc::StreamConfiguration c;
  c.width = std::max<uint64_t>(t.width, 1);
  c.height = std::max<uint64_t>(t.height, 1);
  c.pixelFormat = sc::kPixelFormatBGRA;
  c.showsCursor = false;
  c.scalesToFit = true;
  c.preservesAspectRatio = true;
  c.queueDepth = 3;
  c.capturesAudio = false;
  c.ignoreShadowsSingleWindow = true;
  c.ignoreGlobalClipSingleWindow = true;
  c.shouldBeOpaque = false;
  c.captureResolution = sc::kCaptureResolutionNominal;
  return c;
}

void collect(std::vector<CaptureTarget>& list, std::map<WindowId, std::size_t>& index,
             const std::vector<quarn_protocol::WindowData>& windows, const std::optional<std::vector<Rect>>& rects,
             double scale) {
  if (!rects) return;
  for (std::size_t i = 0; i < windows.size() && i < rects->size(); ++i)
    note_preview_size(list, index, windows[i], (*rects)[i].width, (*rects)[i].height, scale);
}

}  // namespace mission_control_previews

void note_preview_size(std::vector<CaptureTarget>& list, std::map<WindowId, std::size_t>& index,
                       const quarn_protocol::WindowData& window, double width, double height, double scale) {
  namespace p = mission_control_previews;
  if (!window.window_server_id) return;
  const uint64_t w = p::pixels(width, scale, kMaxCaptureWidth), h = p::pixels(height, scale, kMaxCaptureHeight);
  if (auto it = index.find(window.id); it != index.end()) {
    CaptureTarget& t = list[it->second];
    t.width = std::max(t.width, w);
    t.height = std::max(t.height, h);
    return;
  }
  index.emplace(window.id, list.size());
  list.push_back({window.id, w, h, 0, *window.window_server_id});
}

std::vector<CaptureTarget> capture_targets(const MissionControlMode& mode, double width, double height, double scale) {
  namespace p = mission_control_previews;
  std::vector<CaptureTarget> list;
  std::map<WindowId, std::size_t> index;
  const Rect content = content_rect(width, height);
  if (const auto* current = std::get_if<MissionControlMode::Current>(&mode.value)) {
    p::collect(list, index, current->windows, layout_windows(current->windows, content, LayoutMode::Spread), scale);
    return list;
  }
  const auto& all = std::get<MissionControlMode::All>(mode.value);
  const auto tiles = non_empty_workspaces(all.workspaces);
  const std::vector<Rect> grid = tile_grid(content, tiles.size());
  std::vector<std::size_t> order(tiles.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // The active workspace's windows are asked for first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return tiles[a].second->is_active && !tiles[b].second->is_active;
  });
  for (std::size_t k : order)
    p::collect(list, index, tiles[k].second->windows,
               layout_windows(tiles[k].second->windows, grid[k], LayoutMode::Miniature), scale);
  return list;
}

void abandon_capture_targets(const CaptureContext& ctx, const std::vector<CaptureTarget>& targets) {
  std::lock_guard lock(*ctx.mutex);
  for (const CaptureTarget& t : targets) ctx.state->in_flight.erase(mission_control_previews::key_of(t));
}

void on_shareable_content(const CaptureContext& ctx, std::vector<CaptureTarget> targets,
                          std::optional<velmora::ui::screen_capture::ShareableContent> content) {
  namespace p = mission_control_previews;
  if (targets.empty() || targets.front().generation != ctx.generation->load() || !content) {
    abandon_capture_targets(ctx, targets);
    return;
  }
  std::vector<CaptureRequest> requests;
  std::vector<CaptureTarget> missing;
  for (const CaptureTarget& t : targets) {
    const auto found = std::find_if(content->windows.begin(), content->windows.end(),
                                    [&](const auto& w) { return w.windowID == t.window_server_id; });
    if (found == content->windows.end()) {
      missing.push_back(t);
      continue;
    }
    requests.push_back({t, {found->windowID}, p::configuration_for(t)});
  }
  abandon_capture_targets(ctx, missing);
  {
    std::lock_guard lock(*ctx.mutex);
    for (CaptureRequest& r : requests) ctx.state->queue.push_back(std::move(r));
  }
  start_pending_captures(ctx);
}

void start_pending_captures(const CaptureContext& ctx) {
  std::vector<CaptureRequest> taken;
  {
    std::lock_guard lock(*ctx.mutex);
    CaptureState& s = *ctx.state;
    const uint64_t free = s.in_flight_count < kMaxRunningCaptures ? kMaxRunningCaptures - s.in_flight_count : 0;
    const uint64_t n = std::min<uint64_t>(s.queue.size(), free);
    for (uint64_t i = 0; i < n; ++i) {
      taken.push_back(std::move(s.queue.front()));
      s.queue.pop_front();
    }
    s.in_flight_count += n;
  }
  for (CaptureRequest& r : taken) {
    CaptureContext shared = ctx;
    CaptureTarget target = r.target;
    velmora::ui::screen_capture::captureImage(r.filter, r.configuration,
                                              [shared, target](std::shared_ptr<velmora::ui::Image> image) {
                                                on_capture_complete(shared, target, std::move(image));
                                              });
  }
}

void on_capture_complete(const CaptureContext& ctx, const CaptureTarget& target,
                         std::shared_ptr<velmora::ui::Image> surface) {
  bool notify = false;
  {
    std::lock_guard lock(*ctx.mutex);
    CaptureState& s = *ctx.state;
    s.in_flight.erase(mission_control_previews::key_of(target));
    // A stale completion only frees its mark and drops its image.
    if (target.generation != ctx.generation->load()) return;
    if (s.in_flight_count > 0) --s.in_flight_count;
    if (surface) {
      auto it = s.frames.find(target.window_id);
      if (it == s.frames.end() || it->second.generation <= target.generation) {
        s.frames[target.window_id] = {std::move(surface), target.generation};
        if (!s.notify_pending) notify = s.notify_pending = true;
      }
    }
  }
  if (notify && ctx.on_ready && *ctx.on_ready) (*ctx.on_ready)();
  start_pending_captures(ctx);
}

Previews::Previews(std::function<void()> on_ready) {
  ctx_.on_ready = std::make_shared<const std::function<void()>>(std::move(on_ready));
}

void Previews::request(std::vector<CaptureTarget> targets) {
  const uint64_t g = ctx_.generation->fetch_add(1) + 1;
  std::vector<CaptureTarget> kept;
  {
    std::lock_guard lock(*ctx_.mutex);
    for (CaptureTarget& t : targets) {
      if (!ctx_.state->in_flight.insert(mission_control_previews::key_of(t)).second) continue;
      t.generation = g;
      kept.push_back(t);
    }
  }
  if (kept.empty()) return;
  CaptureContext shared = ctx_;
  velmora::ui::screen_capture::getShareableContent(
      true, false,
      [shared, kept = std::move(kept)](std::optional<velmora::ui::screen_capture::ShareableContent> content) mutable {
        on_shareable_content(shared, std::move(kept), std::move(content));
      });
}

void Previews::clear_preview_cache() {
  ctx_.generation->fetch_add(1);
  std::lock_guard lock(*ctx_.mutex);
  CaptureState& s = *ctx_.state;
  s.frames.clear();
  s.in_flight.clear();
  s.notify_pending = false;
  s.queue.clear();
  s.in_flight_count = 0;
}

std::map<WindowId, CapturedFrame> Previews::take_frames() {
  std::lock_guard lock(*ctx_.mutex);
  ctx_.state->notify_pending = false;
  return std::exchange(ctx_.state->frames, {});
}

CaptureState Previews::snapshot() const {
  std::lock_guard lock(*ctx_.mutex);
  return *ctx_.state;
}

}  // namespace quarn_wm::ui::mission_control
