#include "ui/drag_preview/drag_preview.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/desktop.hpp"
#include "platform/ui/overlay_server.hpp"
#include "sys/backdrop_layer.hpp"

namespace quarn_wm::ui::drag_preview {

namespace drag_preview_window {

using velmora::ui::Color;
using velmora::ui::LayerRef;
using velmora::ui::ScopedTransaction;
using velmora::ui::Transaction;

constexpr double kInset = 4, kCornerRadius = 12, kInnerInset = 9, kInnerCornerRadius = 8;
constexpr double kBorderWidth = 2, kInnerBorderWidth = 1, kBlurRadius = 6, kContentsScale = 2;
constexpr double kFadeSeconds = 0.12;
// Below this many points a coordinate counts as unchanged.
constexpr double kTolerance = 0.1;
constexpr uint64_t kNoShadowTag = 0x8;
constexpr int kTagSize = 64;
constexpr int kOrderAbove = 1, kOrderOut = 0;
constexpr uint8_t kHighlightKind = 1;

velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }

std::unexpected<CgsError> failed(CgsError::Variant v, int32_t status) { return std::unexpected(CgsError{v, status}); }

// The colours are made once and kept for the process.
const Color& border() {
  static const Color c = Color::srgb(0.13, 0.62, 1.0, 0.95);
  return c;
}
const Color& tint() {
  static const Color c = Color::srgb(0.13, 0.62, 1.0, 0.18);
  return c;
}
const Color& inner() {
  static const Color c = Color::srgb(0.34, 0.64, 1.0, 0.16);
  return c;
}

velmora::ui::Rect inner_frame(double w, double h) {
  return {kInnerInset, kInnerInset, std::max(w - 2 * kInnerInset, 0.0), std::max(h - 2 * kInnerInset, 0.0)};
}

bool differs(double a, double b) { return std::abs(a - b) >= kTolerance; }

}  // namespace drag_preview_window

uint8_t drop_kind(const DragPreviewRequest& request) { return static_cast<uint8_t>(request.intent.action.kind); }

uint32_t relative_window(const DragPreviewRequest& request) {
  // A window's index is its window-server number while it has one.
  const uint32_t number = request.intent.window.idx;
  auto w = drag_preview_window::desk().window(number);
  return w && w->spec.pid == request.intent.window.pid ? number : 0;
}

namespace drag_preview_window {

}  // namespace drag_preview_window

CGRect preview_frame(CGRect t) {
  namespace d = drag_preview_window;
  return {t.x + d::kInset, t.y + d::kInset, std::max(t.width - 2 * d::kInset, 0.0),
          std::max(t.height - 2 * d::kInset, 0.0)};
}

DragPreview::DragPreview(sys::cgs_window::CgsWindow window, sys::window_surface::WindowSurface surface,
                         velmora::ui::LayerRef root, std::shared_ptr<velmora::ui::BackdropLayer> blur,
                         velmora::ui::LayerRef tint, velmora::ui::LayerRef inner, CGRect frame, bool highlight)
    : window_(std::move(window)),
      surface_(std::move(surface)),
      root_(std::move(root)),
      blur_(std::move(blur)),
      tint_(std::move(tint)),
      inner_(std::move(inner)),
      frame_(frame),
      highlight_(highlight) {}

std::expected<std::shared_ptr<DragPreview>, CgsError> DragPreview::create(const DragPreviewRequest& request) {
  namespace d = drag_preview_window;
  const CGRect frame = preview_frame(request.frame);
  const double w = frame.width, h = frame.height;
  auto window = sys::cgs_window::CgsWindow::new_compositor(frame, d::kCornerRadius);
  if (!window) return std::unexpected(window.error());
  // From here on a failure releases the window as it goes out of scope.
  if (int32_t s = velmora::ui::overlay_server::setWindowAlpha(window->cid(), window->id(), 1.0f); s != 0)
    return d::failed(CgsError::Variant::Alpha, s);
  const std::array<uint64_t, 1> tags{d::kNoShadowTag};
  if (int32_t s = velmora::ui::overlay_server::setWindowTags(window->cid(), window->id(), tags, d::kTagSize); s != 0)
    return d::failed(CgsError::Variant::Tags, s);
  d::LayerRef root = velmora::ui::Layer::make();
  root->setName("drag-preview.root");
  std::shared_ptr<velmora::ui::BackdropLayer> blur = sys::backdrop_layer::backdrop_blur(d::kBlurRadius);
  if (blur) blur->setName("drag-preview.blur");
  d::LayerRef tint = velmora::ui::Layer::make();
  tint->setName("drag-preview.tint");
  d::LayerRef inner = velmora::ui::Layer::make();
  inner->setName("drag-preview.inner");
  const bool highlight = drop_kind(request) == d::kHighlightKind;
  {
    d::ScopedTransaction quiet(true);
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, w, h});
    root->setPosition({0, 0});
    root->setOpaque(false);
    root->setContentsScale(d::kContentsScale);
    root->setGeometryFlipped(false);
    root->setMasksToBounds(true);
    root->setCornerRadius(d::kCornerRadius);
    root->setBorderWidth(d::kBorderWidth);
    root->setBorderColor(d::border());
    root->setOpacity(0);
    if (blur) {
      blur->setFrame({0, 0, w, h});
      root->addSublayer(blur);
    }
    tint->setFrame({0, 0, w, h});
    tint->setBackgroundColor(d::tint());
    root->addSublayer(tint);
    inner->setFrame(d::inner_frame(w, h));
    inner->setCornerRadius(d::kInnerCornerRadius);
    inner->setBackgroundColor(d::inner());
    inner->setBorderWidth(d::kInnerBorderWidth);
    inner->setBorderColor(d::border());
    inner->setOpacity(highlight ? 1 : 0);
    root->addSublayer(inner);
  }
  auto surface = sys::window_surface::WindowSurface::create(window->id(), {0, 0, w, h}, root);
  if (!surface) return std::unexpected(surface.error());
  d::Transaction::flush();
  return std::make_shared<DragPreview>(std::move(*window), std::move(*surface), std::move(root), std::move(blur),
                                       std::move(tint), std::move(inner), frame, highlight);
}

std::expected<void, CgsError> DragPreview::show_preview(const DragPreviewRequest& request) {
  namespace d = drag_preview_window;
  const CGRect to = preview_frame(request.frame);
  const uint32_t r = relative_window(request);
  const bool highlight = drop_kind(request) == d::kHighlightKind;
  const bool resized = d::differs(to.width, frame_.width) || d::differs(to.height, frame_.height);
  const bool moved = resized || d::differs(to.x, frame_.x) || d::differs(to.y, frame_.y);
  const bool reorder = !visible_ || !ordered_ || r != relative_window_;
  if (visible_ && !reorder && highlight == highlight_ && !moved) return {};
  const uint32_t cid = window_.cid(), wid = window_.id();
  if (resized) {
    d::ScopedTransaction quiet(true);
    root_->setBounds({0, 0, to.width, to.height});
    if (blur_) blur_->setFrame({0, 0, to.width, to.height});
    tint_->setFrame({0, 0, to.width, to.height});
    inner_->setFrame(d::inner_frame(to.width, to.height));
  }
  if (moved) {
    const uint64_t tx = velmora::ui::overlay_server::transactionCreate(cid);
    if (!tx) return d::failed(CgsError::Variant::Surface, sys::cgs_window::kNoResultStatus);
    const float x = static_cast<float>(to.x), y = static_cast<float>(to.y);
    if (resized) {
      auto region = sys::cgs_window::rounded_rect_region(to.width, to.height, d::kCornerRadius);
      if (!region) {
        velmora::ui::overlay_server::transactionRelease(tx);
        return std::unexpected(region.error());
      }
      velmora::ui::overlay_server::transactionSetWindowShape(tx, wid, region->handle(), x, y);
      velmora::ui::overlay_server::transactionMoveWindowWithGroup(tx, wid, x, y);
      region = sys::cgs_window::Region();
      velmora::ui::overlay_server::transactionSetSurfaceBounds(tx, wid, surface_.surface(), {0, 0, to.width, to.height});
    } else {
      velmora::ui::overlay_server::transactionMoveWindowWithGroup(tx, wid, x, y);
    }
    const int32_t committed = velmora::ui::overlay_server::transactionCommit(tx, 0);
    velmora::ui::overlay_server::transactionRelease(tx);
    if (committed != 0) return d::failed(CgsError::Variant::Surface, committed);
    frame_ = to;
  }
  if (reorder) {
    if (!visible_)
      if (int32_t s = velmora::ui::overlay_server::setWindowAlpha(cid, wid, 1.0f); s != 0) return d::failed(CgsError::Variant::Alpha, s);
    if (int32_t s = velmora::ui::overlay_server::orderWindow(cid, wid, d::kOrderAbove, r); s != 0)
      return d::failed(CgsError::Variant::Level, s);
    ordered_ = true;
    relative_window_ = r;
  }
  const bool fade = highlight != highlight_ || !visible_;
  if (fade) {
    d::ScopedTransaction animated(false, d::kFadeSeconds);
    if (highlight != highlight_) inner_->setOpacity(highlight ? 1 : 0);
    if (!visible_) root_->setOpacity(1);
    highlight_ = highlight;
  }
  if (fade || resized) d::Transaction::flush();
  visible_ = true;
  return {};
}

velmora::Status DragPreview::show(const DragPreviewRequest& request) {
  if (auto shown = show_preview(request); !shown) return velmora::fail(shown.error().debug_text());
  return {};
}

velmora::Status DragPreview::hide() {
  namespace d = drag_preview_window;
  if (!visible_) return {};
  {
    d::ScopedTransaction quiet(true);
    root_->setOpacity(0);
  }
  d::Transaction::flush();
  (void)velmora::ui::overlay_server::setWindowAlpha(window_.cid(), window_.id(), 0.0f);
  (void)velmora::ui::overlay_server::orderWindow(window_.cid(), window_.id(), d::kOrderOut, 0);
  visible_ = false;
  return {};
}

DragPreviewFactory drag_preview_factory() {
  return [](const DragPreviewRequest& request) -> velmora::Result<std::shared_ptr<ui::DragPreview>> {
    auto made = DragPreview::create(request);
    if (!made) return velmora::fail(made.error().debug_text());
    return std::shared_ptr<ui::DragPreview>(std::move(*made));
  };
}

}  // namespace quarn_wm::ui::drag_preview
