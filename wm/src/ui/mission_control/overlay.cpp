#include "ui/mission_control/overlay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>

#include "platform/desktop.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/color.hpp"
#include "platform/ui/overlay_server.hpp"
#include "platform/ui/screen.hpp"
#include "sys/cursor.hpp"
#include "sys/dispatch.hpp"
#include "sys/screen.hpp"
#include "ui/common/render_layer.hpp"

namespace quarn_wm::ui::mission_control {

namespace mission_control_overlay {

using velmora::ui::Color;
using velmora::ui::Layer;
using velmora::ui::LayerRef;
using velmora::ui::ScopedTransaction;
using velmora::ui::Transaction;
namespace os = velmora::ui::overlay_server;

constexpr const char* kWindowFailed = "failed to create CGS window";
constexpr const char* kLayerContextFunction = "SLSSetWindowLayerContext";
constexpr int kOrderAbove = 1, kOrderOut = 0;
constexpr double kTileCornerRadius = 6, kWindowCornerRadius = 4;
constexpr double kSelectedBorder = 3, kTileBorder = 1, kWindowBorder = 0.4;
constexpr double kLabelInset = 6, kLabelHeight = 18, kLabelMinWidth = 10, kLabelFontSize = 12;
constexpr double kTileZ = -1, kWindowZ = 0, kHighlightZ = 1, kLabelZ = 2;

// Made once, kept for the life of the process.
const Color& root_background() {
  static const Color c = Color::white(0.0, 0.25);
  return c;
}
const Color& tile_background() {
  static const Color c = Color::white(1.0, 0.03);
  return c;
}
const Color& tile_border() {
  static const Color c = Color::white(1.0, 0.12);
  return c;
}
const Color& selection_border() {
  static const Color c = Color::srgb(0.2, 0.45, 1.0, 0.85);
  return c;
}
const Color& window_border() {
  static const Color c = Color::white(0.0, 0.65);
  return c;
}
const Color& label_color() {
  static const Color c = Color::labelColor();
  return c;
}

velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }

[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

// One display: its bounds and, when a screen of that number is known, its scale.
struct Display {
  Rect bounds;
  std::optional<double> scale;
};

Display display_of(const sys::screen::ScreenInfo& screen) {
  Display d{desk().cgDisplayBounds(screen.id), std::nullopt};
  if (auto s = velmora::ui::Screen::withNumber(screen.id)) d.scale = s->backingScaleFactor;
  return d;
}

std::optional<std::vector<sys::screen::ScreenInfo>> screens() {
  sys::screen::ScreenCache cache;
  auto snapshot = cache.refresh_snapshot();
  if (!snapshot || snapshot->first.empty()) return std::nullopt;
  return std::move(snapshot->first);
}

const sys::screen::ScreenInfo* of_active_space(const std::vector<sys::screen::ScreenInfo>& list) {
  const std::optional<sys::screen::SpaceId> active = sys::screen::get_active_space_number();
  for (const auto& s : list)
    if (s.space == active) return &s;
  return nullptr;
}

std::string window_layer_name(const WindowId& id) { return fmt::format("mission-control.window.{}.{}", id.pid, id.idx); }

velmora::ui::Rect layer_rect(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

bool differs(const Rect& a, const Rect& b) {
  return a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height;
}

void set_alpha(uint32_t cid, uint32_t wid, float alpha) { (void)os::setWindowAlpha(cid, wid, alpha); }

// Every window the mode shows, by id.
std::set<WindowId> shown_windows(const MissionControlMode& mode) {
  std::set<WindowId> out;
  if (const auto* all = std::get_if<MissionControlMode::All>(&mode.value)) {
    for (const auto& w : all->workspaces)
      for (const auto& win : w.windows) out.insert(win.id);
  } else {
    for (const auto& win : std::get<MissionControlMode::Current>(mode.value).windows) out.insert(win.id);
  }
  return out;
}

// Takes every layer whose key is not in `keep` out of the tree and the map.
template <class Map, class Keys>
void remove_unlisted(Map& layers, const Keys& keep) {
  for (auto it = layers.begin(); it != layers.end();) {
    if (keep.contains(it->first)) {
      ++it;
      continue;
    }
    it->second->removeFromSuperlayer();
    it = layers.erase(it);
  }
}

// Sets a flag for the length of a call.
class InUse {
 public:
  explicit InUse(bool& flag) : flag_(flag), was_(std::exchange(flag, true)) {}
  ~InUse() { flag_ = was_; }

 private:
  bool& flag_;
  bool was_;
};

}  // namespace mission_control_overlay

std::shared_ptr<MissionControlOverlay> MissionControlOverlay::create(const config::Config& config, Rect fallback_frame,
                                                                     std::function<void()> preview_ready,
                                                                     velmora::Sender<actor::input::Request> input_tx,
                                                                     double fallback_scale) {
  namespace o = mission_control_overlay;
  Rect frame = fallback_frame;
  double scale = fallback_scale;
  if (auto list = o::screens()) {
    const sys::screen::ScreenInfo* chosen = o::of_active_space(*list);
    const o::Display d = o::display_of(chosen ? *chosen : list->front());
    frame = d.bounds;
    if (d.scale) scale = *d.scale;
  }
  o::LayerRef root = o::Layer::make();
  root->setName("mission-control.root");
  {
    o::ScopedTransaction quiet(true);
    root->setGeometryFlipped(true);
    root->setFrame({0, 0, frame.width, frame.height});
    root->setContentsScale(scale);
  }
  auto window = sys::cgs_window::CgsWindow::create(frame);
  if (!window) o::fatal(o::kWindowFailed);
  const uint32_t cid = window->cid(), wid = window->id();
  (void)o::desk().wsSetWindowResolution(cid, wid, scale);
  (void)o::desk().wsSetWindowOpacity(cid, wid, false);
  o::set_alpha(cid, wid, 1.0f);
  if (o::os::setWindowLevel(cid, wid, kOverlayWindowLevel) == 0) (void)o::os::setWindowSubLevel(cid, wid, 0);
  (void)o::os::setWindowBackgroundBlurRadius(cid, wid, kOverlayBlurRadius);

  std::shared_ptr<MissionControlOverlay> overlay(
      new MissionControlOverlay(std::move(*window), root, frame, scale, std::move(preview_ready), std::move(input_tx),
                                config.settings.ui.mission_control));
  // The remote layer context, when the window server can bind one to the window.
  if (auto context = velmora::ui::RemoteLayerContext::contextWithCGSConnection(cid)) {
    context->setLayer(root);
    auto bind = o::os::lookupFunction(o::kLayerContextFunction);
    if (bind && bind(cid, wid, context->contextId()) == 0) {
      o::Transaction::flush();
      overlay->context_ = std::move(context);
    } else {
      context->invalidate();
    }
  }
  // Drawn into the window, the context is already flipped so y runs down;
  // a flipped root on top of that would turn the view upside down.
  if (!overlay->context_) {
    o::ScopedTransaction quiet(true);
    root->setGeometryFlipped(false);
  }
  return overlay;
}

MissionControlOverlay::MissionControlOverlay(sys::cgs_window::CgsWindow window, velmora::ui::LayerRef root, Rect frame,
                                             double scale, std::function<void()> preview_ready,
                                             velmora::Sender<actor::input::Request> input_tx,
                                             const config::MissionControlSettings& settings)
    : window_(std::move(window)),
      root_(std::move(root)),
      frame_(frame),
      scale_(scale),
      previews_(std::move(preview_ready)),
      input_tx_(std::move(input_tx)),
      fade_enabled_(settings.fade_enabled),
      fade_duration_ms_(settings.fade_duration_ms) {}

MissionControlOverlay::~MissionControlOverlay() {
  previews_.clear_preview_cache();
  if (context_) context_->invalidate();
}

void MissionControlOverlay::set_action_handler(ActionHandler handler) {
  state_.action_handler = std::make_shared<ActionHandler>(std::move(handler));
}

double MissionControlOverlay::fade_duration_seconds() const {
  const double d = fade_duration_ms_;
  if (std::isnan(d) || d < 0) return 0;
  return d / 1000.0;
}

uint64_t MissionControlOverlay::start_fade(double from, double to, float target) {
  namespace o = mission_control_overlay;
  const uint64_t g = ++fade_generation_;
  o::Transaction::begin();
  o::Transaction::setAnimationDuration(fade_duration_seconds());
  root_->setOpacity(from);
  root_->setOpacity(to);
  o::Transaction::commit();
  std::shared_ptr<MissionControlOverlay> self = shared_from_this();
  auto completion = [self, g, target] { on_fade_complete(self, g, target); };
  sys::dispatch::async_main(std::move(completion));
  pending_fade_ = g;
  return g;
}

void MissionControlOverlay::set_input_capture(bool on) {
  (void)input_tx_.send(actor::input::Request{actor::input::Request::SetMissionControlActive{on}});
}

void MissionControlOverlay::update(MissionControlMode mode) {
  namespace o = mission_control_overlay;
  o::InUse busy(state_in_use_);
  root_->removeAllAnimations();
  pending_fade_.reset();
  hiding_ = false;
  previews_.clear_preview_cache();

  // The display under the pointer, else the one with the active space, else
  // the one holding this overlay's middle, else the first.
  if (auto list = o::screens()) {
    const sys::screen::ScreenInfo* chosen = nullptr;
    if (auto cursor = sys::cursor::current_cursor_location())
      for (const auto& s : *list)
        if (rect_contains(o::desk().cgDisplayBounds(s.id), *cursor)) {
          chosen = &s;
          break;
        }
    if (!chosen) chosen = o::of_active_space(*list);
    if (!chosen)
      for (const auto& s : *list)
        if (rect_contains(o::desk().cgDisplayBounds(s.id), frame_.centre())) {
          chosen = &s;
          break;
        }
    if (!chosen) chosen = &list->front();
    const o::Display d = o::display_of(*chosen);
    const double scale = d.scale.value_or(scale_);
    if (o::differs(d.bounds, frame_) || std::abs(scale - scale_) > std::numeric_limits<double>::epsilon()) {
      uint64_t handle = 0;
      if (o::desk().cgsNewRegionWithRect({0, 0, d.bounds.width, d.bounds.height}, &handle) == 0) {
        sys::cgs_window::Region region(handle);
        (void)o::os::setWindowShape(window_.cid(), window_.id(), static_cast<float>(d.bounds.x),
                                    static_cast<float>(d.bounds.y), region.handle());
      } else {
        sys::cgs_window::Region failed(handle);
      }
      (void)o::desk().wsSetWindowResolution(window_.cid(), window_.id(), scale);
      frame_ = d.bounds;
      scale_ = scale;
      o::ScopedTransaction quiet(true);
      root_->setFrame({0, 0, frame_.width, frame_.height});
      root_->setContentsScale(scale_);
    }
  }

  const std::set<WindowId> shown = o::shown_windows(mode);
  state_.mode = std::move(mode);
  state_.selection.reset();
  o::remove_unlisted(state_.window_layers, shown);
  init_selection();
  const bool was_visible = visible_;
  o::set_alpha(window_.cid(), window_.id(), fade_enabled_ && !was_visible ? 0.0f : 1.0f);
  velmora::ui::Application::shared().activate();
  set_input_capture(true);
  render();
  (void)o::os::orderWindow(window_.cid(), window_.id(), o::kOrderAbove, 0);
  previews_.request(capture_targets(*state_.mode, frame_.width, frame_.height, scale_));

  if (fade_enabled_ && !was_visible) {
    root_->removeAllAnimations();
    pending_fade_.reset();
    if (fade_duration_seconds() > 0) {
      start_fade(0, 1, 1.0f);
    } else {
      o::set_alpha(window_.cid(), window_.id(), 1.0f);
    }
  }
  visible_ = true;
}

void MissionControlOverlay::init_selection() {
  if (state_.selection || !state_.mode) return;
  using Kind = MissionControlSelection::Kind;
  if (const auto* all = std::get_if<MissionControlMode::All>(&state_.mode->value)) {
    const auto tiles = non_empty_workspaces(all->workspaces);
    for (std::size_t k = 0; k < tiles.size(); ++k)
      if (tiles[k].second->is_active) {
        state_.selection = MissionControlSelection{Kind::Workspace, k};
        return;
      }
    if (!tiles.empty()) state_.selection = MissionControlSelection{Kind::Workspace, 0};
    return;
  }
  const auto& windows = std::get<MissionControlMode::Current>(state_.mode->value).windows;
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (windows[i].is_focused) {
      state_.selection = MissionControlSelection{Kind::Window, i};
      return;
    }
  if (!windows.empty()) state_.selection = MissionControlSelection{Kind::Window, 0};
}

void MissionControlOverlay::render() {
  namespace o = mission_control_overlay;
  o::InUse busy(state_in_use_);
  {
    o::ScopedTransaction quiet(true);
    root_->setFrame({0, 0, frame_.width, frame_.height});
    root_->setGeometryFlipped(context_ != nullptr);
    if (state_.mode) {
      init_selection();
      root_->setBackgroundColor(o::root_background());
      const Rect content = content_rect(frame_.width, frame_.height);
      const auto& sel = state_.selection;
      if (const auto* current = std::get_if<MissionControlMode::Current>(&state_.mode->value)) {
        std::optional<std::size_t> highlighted;
        if (sel && sel->kind == MissionControlSelection::Kind::Window && !current->windows.empty())
          highlighted = std::min(sel->index, current->windows.size() - 1);
        render_window_layers(current->windows, content, LayoutMode::Spread, highlighted);
      } else {
        const auto& all = std::get<MissionControlMode::All>(state_.mode->value);
        const auto tiles = non_empty_workspaces(all.workspaces);
        const std::vector<Rect> grid = tile_grid(content, tiles.size());
        std::set<std::string> seen;
        {
          o::ScopedTransaction nested(true);
          for (std::size_t k = 0; k < tiles.size(); ++k) {
            const quarn_protocol::WorkspaceData& ws = *tiles[k].second;
            const Rect& r = grid[k];
            seen.insert(ws.id);
            o::LayerRef& tile = state_.tile_layers[ws.id];
            if (!tile) {
              tile = o::Layer::make();
              tile->setName("mission-control.tile." + ws.id);
              tile->setContentsScale(scale_);
              root_->addSublayer(tile);
            }
            auto& label = state_.labels[ws.id];
            if (!label) {
              label = velmora::ui::TextLayer::make();
              label->setName("mission-control.label." + ws.id);
              label->setContentsScale(scale_);
              root_->addSublayer(label);
            }
            label->setString(ws.name);
            tile->setFrame(o::layer_rect(r));
            tile->setCornerRadius(o::kTileCornerRadius);
            tile->setBackgroundColor(o::tile_background());
            const bool selected = sel && sel->kind == MissionControlSelection::Kind::Workspace && sel->index == k;
            tile->setBorderColor(selected ? o::selection_border() : o::tile_border());
            tile->setBorderWidth(selected ? o::kSelectedBorder : o::kTileBorder);
            tile->setZPosition(o::kTileZ);
            render_window_layers(ws.windows, r, LayoutMode::Miniature, std::nullopt);
            label->setFrame({r.x + o::kLabelInset, r.y + o::kLabelInset,
                             std::max(r.width - 2 * o::kLabelInset, o::kLabelMinWidth), o::kLabelHeight});
            label->setContentsScale(scale_);
            label->setMasksToBounds(false);
            label->setFontSize(o::kLabelFontSize);
            label->setForegroundColor(o::label_color());
            label->setZPosition(o::kLabelZ);
          }
        }
        o::remove_unlisted(state_.tile_layers, seen);
        o::remove_unlisted(state_.labels, seen);
      }
    }
  }
  present();
}

void MissionControlOverlay::render_window_layers(const std::vector<quarn_protocol::WindowData>& windows, Rect area,
                                                 LayoutMode mode, std::optional<std::size_t> highlighted) {
  namespace o = mission_control_overlay;
  const auto rects = layout_windows(windows, area, mode);
  if (!rects) return;
  o::ScopedTransaction quiet(true);
  for (std::size_t i = windows.size(); i-- > 0;) {
    o::LayerRef& layer = state_.window_layers[windows[i].id];
    if (!layer) {
      layer = o::Layer::make();
      layer->setName(o::window_layer_name(windows[i].id));
      layer->setContentsScale(scale_);
      root_->addSublayer(layer);
    }
    layer->setFrame(o::layer_rect((*rects)[i]));
    layer->setMasksToBounds(true);
    layer->setCornerRadius(o::kWindowCornerRadius);
    layer->setContentsScale(scale_);
    const bool lit = highlighted && *highlighted == i;
    layer->setBorderColor(lit ? o::selection_border() : o::window_border());
    layer->setBorderWidth(lit ? o::kSelectedBorder : o::kWindowBorder);
    layer->setZPosition(lit ? o::kHighlightZ : o::kWindowZ);
  }
}

void MissionControlOverlay::present() {
  if (context_) {
    velmora::ui::Transaction::flush();
    return;
  }
  common::render_layer_to_cgs_window(window_.id(), root_, frame_.width, frame_.height);
}

void MissionControlOverlay::hide() {
  namespace o = mission_control_overlay;
  const bool was_visible = std::exchange(visible_, false);
  if (was_visible && fade_enabled_) {
    hiding_ = true;
    root_->removeAllAnimations();
    pending_fade_.reset();
    if (fade_duration_seconds() > 0) {
      start_fade(1, 0, 0.0f);
      return;
    }
    o::set_alpha(window_.cid(), window_.id(), 0.0f);
  }
  finish_hide();
}

void MissionControlOverlay::on_fade_complete(std::shared_ptr<MissionControlOverlay> overlay, uint64_t generation,
                                             float target) {
  if (!overlay) return;
  // Busy right now: come back on the next turn.
  if (overlay->state_in_use_) {
    auto again = [overlay, generation, target] { on_fade_complete(overlay, generation, target); };
    sys::dispatch::async_main(std::move(again));
    return;
  }
  if (overlay->pending_fade_ != generation) return;
  overlay->pending_fade_.reset();
  mission_control_overlay::set_alpha(overlay->window_.cid(), overlay->window_.id(), target);
  if (target <= 0 && overlay->hiding_) overlay->finish_hide();
}

void MissionControlOverlay::finish_hide() {
  namespace o = mission_control_overlay;
  o::InUse busy(state_in_use_);
  root_->removeAllAnimations();
  pending_fade_.reset();
  set_input_capture(false);
  previews_.clear_preview_cache();
  state_.mode.reset();
  state_.selection.reset();
  {
    o::ScopedTransaction quiet(true);
    for (auto& [id, layer] : state_.window_layers) layer->removeFromSuperlayer();
    for (auto& [id, layer] : state_.tile_layers) layer->removeFromSuperlayer();
    for (auto& [id, layer] : state_.labels) layer->removeFromSuperlayer();
  }
  state_.window_layers.clear();
  state_.tile_layers.clear();
  state_.labels.clear();
  (void)o::os::orderWindow(window_.cid(), window_.id(), o::kOrderOut, 0);
  o::set_alpha(window_.cid(), window_.id(), 1.0f);
  o::Transaction::flush();
  visible_ = false;
  hiding_ = false;
}

void MissionControlOverlay::refresh_previews() {
  namespace o = mission_control_overlay;
  auto frames = previews_.take_frames();
  if (frames.empty()) return;
  bool changed = false;
  {
    o::ScopedTransaction quiet(true);
    for (auto& [id, frame] : frames) {
      auto it = state_.window_layers.find(id);
      if (it == state_.window_layers.end()) continue;
      it->second->setContents(std::move(frame.surface));
      changed = true;
    }
  }
  if (changed && visible_) present();
}

void MissionControlOverlay::emit_action(MissionControlAction action) {
  if (!state_.action_handler) return;
  std::shared_ptr<ActionHandler> handler = state_.action_handler;
  auto call = [handler, action = std::move(action)] { (*handler)(action); };
  sys::dispatch::async_main(std::move(call));
}

void MissionControlOverlay::activate_selection() {
  init_selection();
  if (!state_.mode || !state_.selection) return;
  if (const auto* current = std::get_if<MissionControlMode::Current>(&state_.mode->value)) {
    if (state_.selection->kind != MissionControlSelection::Kind::Window || current->windows.empty()) return;
    const auto& w = current->windows[std::min(state_.selection->index, current->windows.size() - 1)];
    emit_action(MissionControlAction{MissionControlAction::FocusWindow{w.id, w.window_server_id}});
    return;
  }
  const auto tiles = non_empty_workspaces(std::get<MissionControlMode::All>(state_.mode->value).workspaces);
  if (state_.selection->kind != MissionControlSelection::Kind::Workspace || tiles.empty()) return;
  emit_action(MissionControlAction{
      MissionControlAction::SwitchToWorkspace{tiles[std::min(state_.selection->index, tiles.size() - 1)].first}});
}

}  // namespace quarn_wm::ui::mission_control
