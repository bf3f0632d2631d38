#pragma once
// The window manager's own mission-control view: a borderless window-server
// window over one whole display at level 101 that blurs what lies behind it
// and shows a layer tree. The All view shows each non-empty workspace of the
// active space as a tile with a label and miniatures of its windows; the
// Current view spreads the active workspace's windows over the display. One
// item is selected and drawn with a blue border. Input reaches it through
// the mission-control actor, which moves the selection; the chosen action
// goes to the action handler on a later turn of the main queue.
//
// The tree is bound to the window through a remote layer context when the
// window server offers SLSSetWindowLayerContext; otherwise every change is
// drawn into the window (render_layer_to_cgs_window). Main thread only.
//
//   auto overlay = MissionControlOverlay::create(config, {0, 0, 1280, 800}, on_preview_ready, input_tx, 1.0);
//   overlay->set_action_handler([](MissionControlAction a) { ... });
//   overlay->update(MissionControlMode{MissionControlMode::All{workspaces}});
//   overlay->hide();
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "actor/input/input_request.hpp"
#include "common/config.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/remote_layer.hpp"
#include "sys/cgs_window.hpp"
#include "ui/mission_control/geometry.hpp"
#include "ui/mission_control/previews.hpp"
#include "ui/mission_control/view_state.hpp"
#include "velmora/channel.hpp"

namespace quarn_wm::ui::mission_control {

inline constexpr int kOverlayWindowLevel = 101;
inline constexpr int kOverlayBlurRadius = 30;

class MissionControlOverlay : public std::enable_shared_from_this<MissionControlOverlay> {
 public:
  using ActionHandler = std::function<void(MissionControlAction)>;

  struct State {
    std::optional<MissionControlMode> mode;
    std::optional<MissionControlSelection> selection;
    std::map<WindowId, velmora::ui::LayerRef> window_layers;
    std::map<std::string, velmora::ui::LayerRef> tile_layers;
    std::map<std::string, std::shared_ptr<velmora::ui::TextLayer>> labels;
    std::shared_ptr<ActionHandler> action_handler;
  };

  // Hidden, on the display that holds the active space (or `fallback_frame`
  // and `fallback_scale` when the screens cannot be read). A window that
  // cannot be made is a fatal error.
  static std::shared_ptr<MissionControlOverlay> create(const config::Config& config, Rect fallback_frame,
                                                       std::function<void()> preview_ready,
                                                       velmora::Sender<actor::input::Request> input_tx,
                                                       double fallback_scale);
  ~MissionControlOverlay();
  MissionControlOverlay(const MissionControlOverlay&) = delete;
  MissionControlOverlay& operator=(const MissionControlOverlay&) = delete;

  void set_action_handler(ActionHandler handler);
  // Shows the overlay with this content, or refreshes it when shown.
  void update(MissionControlMode mode);
  // Hides it, fading out when fades are on.
  void hide();
  // Applies the finished previews to the window layers.
  void refresh_previews();
  // Redraws from the state.
  void render();
  // Queues the handler's call with the action on the main queue.
  void emit_action(MissionControlAction action);
  void activate_selection();

  // The selection's default when it is empty: the active workspace's tile
  // (else tile 0), the focused window (else 0); none with nothing to select.
  void init_selection();

  State& state() { return state_; }
  const State& state() const { return state_; }
  // True while a call of the overlay works on its state.
  bool state_in_use() const { return state_in_use_; }
  Rect frame() const { return frame_; }
  double scale() const { return scale_; }
  bool visible() const { return visible_; }
  bool hiding() const { return hiding_; }
  bool has_remote_context() const { return context_ != nullptr; }
  std::optional<uint64_t> pending_fade() const { return pending_fade_; }
  uint32_t window_id() const { return window_.id(); }
  const velmora::ui::LayerRef& root() const { return root_; }
  const Previews& previews() const { return previews_; }

  // A fade's completion, on the main queue.
  static void on_fade_complete(std::shared_ptr<MissionControlOverlay> overlay, uint64_t generation, float target);

  struct Private;

 private:
  MissionControlOverlay(sys::cgs_window::CgsWindow window, velmora::ui::LayerRef root, Rect frame, double scale,
                        std::function<void()> preview_ready, velmora::Sender<actor::input::Request> input_tx,
                        const config::MissionControlSettings& settings);

  void render_window_layers(const std::vector<quarn_protocol::WindowData>& windows, Rect area, LayoutMode mode,
                            std::optional<std::size_t> highlighted);
  void finish_hide();
  // Draws the tree into the window, or flushes it to the remote context.
  void present();
  void set_input_capture(bool on);
  double fade_duration_seconds() const;
  uint64_t start_fade(double from, double to, float target);

  sys::cgs_window::CgsWindow window_;
  velmora::ui::LayerRef root_;
  Rect frame_;
  double scale_ = 1;
  Previews previews_;
  velmora::Sender<actor::input::Request> input_tx_;
  std::shared_ptr<velmora::ui::RemoteLayerContext> context_;
  bool fade_enabled_ = false;
  double fade_duration_ms_ = 0;
  bool visible_ = false;
  bool hiding_ = false;
  bool state_in_use_ = false;
  std::optional<uint64_t> pending_fade_;
  uint64_t fade_generation_ = 0;
  State state_;
};

}  // namespace quarn_wm::ui::mission_control
