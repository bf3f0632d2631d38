#include "ui/stack_line/group_indicator.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/desktop.hpp"
#include "platform/ui/color.hpp"
#include "platform/ui/overlay_server.hpp"
#include "ui/common/render_layer.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::ui::stack_line {

namespace group_indicator_window {

using velmora::ui::Layer;
using velmora::ui::LayerRef;
using velmora::ui::ScopedTransaction;

constexpr const char* kTarget = "quarn_wm::ui::stack_line";
constexpr const char* kOpacityFailed = "failed to set stack line window opacity";
constexpr const char* kAlphaFailed = "failed to set stack line window alpha";
constexpr const char* kLevelFailed = "failed to set stack line window level";
constexpr const char* kShadowFailed = "failed to disable stack line window shadow";

// Drawing constants, in points.
constexpr double kEndInset = 5.6;
constexpr double kMinTrack = 20.0;
constexpr double kMaxCornerRadius = 3.2;
constexpr double kSeparatorWidth = 1.0;
// The window-server tag that keeps a window's shadow off.
constexpr uint64_t kNoShadowTag = 0x8;
constexpr int kTagSize = 64;
constexpr int kOrderBelow = -1, kOrderOut = 0;

velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }

std::unexpected<CgsError> failed(CgsError::Variant v, int32_t status) { return std::unexpected(CgsError{v, status}); }

void warn(const char* message, CgsError::Variant v, int32_t status) {
  velmora::log::warn(kTarget, message, {{"error", CgsError{v, status}.debug_text()}});
}

velmora::ui::Color color_of(const config::Color& c) { return velmora::ui::Color::srgb(c.r, c.g, c.b, c.a); }

double corner_radius(const velmora::ui::Rect& r) { return std::min({r.width / 2, kMaxCornerRadius, r.height / 2}); }

LayerRef make_layer(const char* name, velmora::ui::Rect frame) {
  LayerRef l = Layer::make();
  l->setName(name);
  l->setFrame(frame);
  return l;
}

}  // namespace group_indicator_window

GroupIndicatorConfig GroupIndicatorConfig::from(const config::StackLineSettings& s) {
  // The file may say nan or inf, which no drawing takes: no line, no gap.
  const auto drawable = [](double v) { return std::isfinite(v) ? v : 0.0; };
  return {s.selected_color, s.unselected_color, s.border_color, drawable(s.thickness),
          drawable(s.spacing), s.horiz_placement, s.vert_placement};
}

std::expected<GroupIndicatorWindow, CgsError> GroupIndicatorWindow::create(CGRect frame, GroupIndicatorConfig config) {
  namespace g = group_indicator_window;
  velmora::ui::LayerRef root = velmora::ui::Layer::make();
  root->setName("stack-line.root");
  {
    g::ScopedTransaction quiet(true);
    root->setFrame({0, 0, frame.width, frame.height});
  }
  auto window = CgsWindow::create(frame);
  if (!window) return std::unexpected(window.error());
  const uint32_t cid = window->cid(), wid = window->id();
  if (int32_t s = g::desk().wsSetWindowOpacity(cid, wid, false); s != 0)
    g::warn(g::kOpacityFailed, CgsError::Variant::Alpha, s);
  if (int32_t s = velmora::ui::overlay_server::setWindowAlpha(cid, wid, 1.0f); s != 0)
    g::warn(g::kAlphaFailed, CgsError::Variant::Alpha, s);
  int32_t level = velmora::ui::overlay_server::setWindowLevel(cid, wid, 0);
  if (level == 0) level = velmora::ui::overlay_server::setWindowSubLevel(cid, wid, 0);
  if (level != 0) g::warn(g::kLevelFailed, CgsError::Variant::Level, level);
  const std::array<uint64_t, 1> tags{g::kNoShadowTag};
  if (int32_t s = velmora::ui::overlay_server::setWindowTags(cid, wid, tags, g::kTagSize); s != 0)
    g::warn(g::kShadowFailed, CgsError::Variant::Tags, s);
  return GroupIndicatorWindow(std::move(*window), std::move(root), frame, config);
}

std::expected<void, CgsError> GroupIndicatorWindow::set_frame(CGRect frame) {
  namespace g = group_indicator_window;
  uint64_t handle = 0;
  int32_t status = g::desk().cgsNewRegionWithRect({0, 0, frame.width, frame.height}, &handle);
  sys::cgs_window::Region region(handle);
  if (status != 0) return g::failed(CgsError::Variant::Region, status);
  status = velmora::ui::overlay_server::setWindowShape(window_.cid(), window_.id(), static_cast<float>(frame.x),
                                      static_cast<float>(frame.y), region.handle());
  region = sys::cgs_window::Region();
  if (status != 0) return g::failed(CgsError::Variant::Shape, status);
  {
    g::ScopedTransaction quiet(true);
    root_->setFrame({0, 0, frame.width, frame.height});
  }
  frame_ = frame;
  return {};
}

std::expected<void, CgsError> GroupIndicatorWindow::update(GroupIndicatorConfig config, IndicatorGroup group) {
  namespace g = group_indicator_window;
  config_ = config;
  group_ = group;
  visible = true;
  const std::size_t n = group.total_count;
  const bool vertical = group.vertical;
  // The line fills the window across, however thick the settings ask for.
  const double w = frame_.width, h = frame_.height, t = std::fmin(config.thickness, vertical ? w : h);
  {
    g::ScopedTransaction quiet(true);
    const std::size_t want = n > 1 ? n - 1 : 0;
    while (separators_.size() > want) {
      separators_.back()->removeFromSuperlayer();
      separators_.pop_back();
    }
    while (separators_.size() < want) {
      g::LayerRef s = velmora::ui::Layer::make();
      s->setName("stack-line.separator");
      root_->addSublayer(s);
      separators_.push_back(std::move(s));
    }
    const double length = std::max((vertical ? h : w) - 2 * g::kEndInset, g::kMinTrack);
    velmora::ui::Rect track = vertical ? velmora::ui::Rect{0, g::kEndInset, t, length}
                                       : velmora::ui::Rect{g::kEndInset, 0, length, t};
    // The track and the selected segment keep their layers from one update
    // to the next: the track stays the bottom one, the segment the top one.
    const bool new_track = !background_;
    if (new_track)
      background_ = g::make_layer("stack-line.track", track);
    else
      background_->setFrame(track);
    background_->setBackgroundColor(g::color_of(config.unselected_color));
    background_->setCornerRadius(g::corner_radius(track));
    background_->setShadowOpacity(0.15);
    background_->setShadowOffset({0, 1});
    background_->setShadowRadius(2);
    background_->setShadowColor(velmora::ui::Color::black());
    background_->setBorderWidth(0.3);
    background_->setBorderColor(g::color_of(config.border_color));
    if (new_track) root_->insertSublayer(background_, 0);
    if (n > 1) {
      for (std::size_t i = 1; i < n; ++i) {
        const double at = g::kEndInset + static_cast<double>(i) * length / static_cast<double>(n) - 0.5;
        g::LayerRef& s = separators_[i - 1];
        s->setFrame(vertical ? velmora::ui::Rect{0, at, t, g::kSeparatorWidth}
                             : velmora::ui::Rect{at, 0, g::kSeparatorWidth, t});
        s->setBackgroundColor(g::color_of(config.border_color));
        if (!s->superlayer()) root_->addSublayer(s);
      }
    }
    if (n > 0) {
      const double seg = length / static_cast<double>(n);
      const double s = static_cast<double>(group.selected_index);
      velmora::ui::Rect r;
      if (vertical) {
        const double a = std::round(g::kEndInset + length - seg * (s + 1));
        const double b = std::round(g::kEndInset + length - seg * s);
        r = {0, a, t, b - a};
      } else {
        const double a = std::round(g::kEndInset + seg * s);
        const double b = std::round(g::kEndInset + seg * (s + 1));
        r = {a, 0, b - a, t};
      }
      const config::Color& c = config.selected_color;
      if (!selected_)
        selected_ = g::make_layer("stack-line.selected", r);
      else
        selected_->setFrame(r);
      selected_->setBackgroundColor(g::color_of(c));
      selected_->setCornerRadius(g::corner_radius(r));
      selected_->setShadowOpacity(0.25);
      selected_->setShadowOffset({0, 1.5});
      selected_->setShadowRadius(3);
      selected_->setShadowColor(velmora::ui::Color::black());
      selected_->setBorderWidth(0.5);
      selected_->setBorderColor(velmora::ui::Color::srgb(std::min(c.r + 0.1, 1.0), std::min(c.g + 0.1, 1.0),
                                                         std::min(c.b + 0.1, 1.0), 1.0));
      if (root_->sublayers().back() != selected_) {
        if (selected_->superlayer()) selected_->removeFromSuperlayer();
        root_->addSublayer(selected_);
      }
    }
  }
  const Drawing drawing{config, n, group.selected_index, vertical, w, h};
  const bool same = drawn_ && drawn_of_ == drawing;
  const bool shown_now = common::render_layer_to_cgs_window(window_.id(), root_, w, h, same ? drawn_.get() : nullptr);
  if (auto shown = shown_now ? velmora::ui::overlay_server::extras(window_.id()) : std::nullopt; shown && shown->content) {
    drawn_ = std::move(shown->content);
    drawn_of_ = drawing;
  } else {
    drawn_.reset();
    drawn_of_.reset();
  }
  if (int32_t s = velmora::ui::overlay_server::orderWindow(window_.cid(), window_.id(), g::kOrderBelow, 0); s != 0)
    return g::failed(CgsError::Variant::Level, s);
  return {};
}

std::expected<void, CgsError> GroupIndicatorWindow::clear() {
  namespace g = group_indicator_window;
  {
    g::ScopedTransaction quiet(true);
    auto subs = root_->sublayers();
    for (auto& l : subs) l->removeFromSuperlayer();
  }
  background_.reset();
  selected_.reset();
  separators_.clear();
  drawn_.reset();
  drawn_of_.reset();
  group_.reset();
  visible = false;
  space.reset();
  common::render_layer_to_cgs_window(window_.id(), root_, frame_.width, frame_.height);
  if (int32_t s = velmora::ui::overlay_server::orderWindow(window_.cid(), window_.id(), g::kOrderOut, 0); s != 0)
    return g::failed(CgsError::Variant::Level, s);
  return {};
}

}  // namespace quarn_wm::ui::stack_line
