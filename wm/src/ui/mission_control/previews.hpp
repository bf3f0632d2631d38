#pragma once
// Still previews of the windows the mission-control view draws: one
// screenshot per window at exactly its drawn pixel size (each axis capped
// at 1200 × 800), at most four running at a time. Every showing starts a
// new capture generation, so a slow capture of an older showing never
// paints into a newer one. Captures complete on the capture service's
// threads; they only store the image and post one coalesced notification,
// and the overlay applies the waiting images on the main thread.
//
//   Previews previews(on_ready);                      // on_ready: any thread
//   previews.clear_preview_cache();                   // a new showing
//   previews.request(capture_targets(mode, w, h, scale));
//   for (auto& [id, frame] : previews.take_frames()) layer_of(id)->setContents(frame.surface);
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "platform/ui/image.hpp"
#include "platform/ui/screen_capture.hpp"
#include "ui/mission_control/view_state.hpp"

namespace quarn_wm::ui::mission_control {

using quarn_protocol::WindowId;

struct CaptureTarget {
  WindowId window_id;
  uint64_t width = 0, height = 0;  // pixels
  uint64_t generation = 0;         // 0 while collected
  uint32_t window_server_id = 0;
  bool operator==(const CaptureTarget&) const = default;
};

struct CaptureRequest {
  CaptureTarget target;
  velmora::ui::screen_capture::ContentFilter filter;
  velmora::ui::screen_capture::StreamConfiguration configuration;
};

struct CapturedFrame {
  std::shared_ptr<velmora::ui::Image> surface;
  uint64_t generation = 0;
};

struct CaptureState {
  using Key = std::tuple<WindowId, uint64_t, uint64_t>;
  std::deque<CaptureRequest> queue;
  std::map<WindowId, CapturedFrame> frames;
  std::set<Key> in_flight;
  uint64_t in_flight_count = 0;
  bool notify_pending = false;
};

inline constexpr uint64_t kMaxCaptureWidth = 1200, kMaxCaptureHeight = 800;
inline constexpr uint64_t kMaxRunningCaptures = 4;

// Adds the window's target at its drawn size in points, or enlarges the one
// it has. A window without a window-server number gets none.
void note_preview_size(std::vector<CaptureTarget>& list, std::map<WindowId, std::size_t>& index,
                       const quarn_protocol::WindowData& window, double width, double height, double scale);

// The targets of every window the mode shows in an overlay of this size: the
// spread of the Current view, or each tile's miniatures with the active
// workspace's tile first.
std::vector<CaptureTarget> capture_targets(const MissionControlMode& mode, double width, double height, double scale);

// What completions share with the overlay, by reference counting.
struct CaptureContext {
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<CaptureState> state = std::make_shared<CaptureState>();
  std::shared_ptr<const std::function<void()>> on_ready;
  std::shared_ptr<std::atomic<uint64_t>> generation = std::make_shared<std::atomic<uint64_t>>(0);
};

// The steps of the pipeline, each callable from any thread.
void on_shareable_content(const CaptureContext& ctx, std::vector<CaptureTarget> targets,
                          std::optional<velmora::ui::screen_capture::ShareableContent> content);
void start_pending_captures(const CaptureContext& ctx);
void on_capture_complete(const CaptureContext& ctx, const CaptureTarget& target,
                         std::shared_ptr<velmora::ui::Image> surface);
void abandon_capture_targets(const CaptureContext& ctx, const std::vector<CaptureTarget>& targets);

class Previews {
 public:
  explicit Previews(std::function<void()> on_ready);
  // Marks the targets in flight under a new generation and asks for the
  // shareable content once; a target of a window already being captured at
  // that size is dropped.
  void request(std::vector<CaptureTarget> targets);
  // A new generation; every stored frame, queued request and in-flight mark dropped.
  void clear_preview_cache();
  // The finished frames, taken out; the next frame notifies again.
  std::map<WindowId, CapturedFrame> take_frames();

  const CaptureContext& context() const { return ctx_; }
  CaptureState snapshot() const;

 private:
  CaptureContext ctx_;
};

}  // namespace quarn_wm::ui::mission_control
