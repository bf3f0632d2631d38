#include "wallpaper_window.hpp"

#include <algorithm>

namespace velmora::engine {

Frame Frame::united(const Frame& o) const {
  const double left = std::min(x, o.x), bottom = std::min(y, o.y);
  const double right = std::max(x + width, o.x + o.width), top = std::max(y + height, o.y + o.height);
  return {left, bottom, right - left, top - bottom};
}

WallpaperWindow::WallpaperWindow(Desktop& desktop, Frame contentRect) : desktop_(desktop) {
  desc_.frame = constrainFrameRect(contentRect);
}

WallpaperWindow::~WallpaperWindow() {
  takeOutContent();
  orderOut();
}

void WallpaperWindow::push() {
  if (id_) desktop_.updateWindow(id_, desc_);
}

void WallpaperWindow::setFrame(Frame f) {
  desc_.frame = constrainFrameRect(f);
  push();
}

void WallpaperWindow::configureAsWallpaper(std::string content, std::string shows) {
  desc_.level = kWallpaperWindowLevel;
  desc_.opaque = false;
  desc_.blackBackground = true;
  desc_.ignoresMouseEvents = true;
  desc_.collectionBehavior = kWallpaperCollectionBehavior;
  desc_.content = std::move(content);
  desc_.shows = std::move(shows);
  push();
  orderFrontRegardless();
}

void WallpaperWindow::takeOutContent() {
  if (webContent_) webContent_->setInWindow(false);
  webContent_.reset();
  imageContent_.reset();
  videoContent_.reset();
}

void WallpaperWindow::setContentView(std::shared_ptr<WebView> view) {
  if (view == webContent_ && !imageContent_ && !videoContent_) return;
  takeOutContent();
  webContent_ = std::move(view);
  if (webContent_) webContent_->setInWindow(true);
  desc_.content = webContent_ ? kContentWeb : "";
  push();
}

void WallpaperWindow::setContentView(std::shared_ptr<ImageView> view) {
  takeOutContent();
  imageContent_ = std::move(view);
  desc_.content = imageContent_ ? kContentSnapshot : "";
  push();
}

void WallpaperWindow::setContentView(std::shared_ptr<PlayerLayer> layer) {
  takeOutContent();
  videoContent_ = std::move(layer);
  desc_.content = videoContent_ ? kContentVideo : "";
  push();
}

void WallpaperWindow::setLevel(int level) {
  desc_.level = level;
  push();
}

void WallpaperWindow::setIgnoresMouseEvents(bool ignores) {
  desc_.ignoresMouseEvents = ignores;
  push();
}

void WallpaperWindow::setAcceptsMouseMovedEvents(bool accepts) {
  desc_.acceptsMouseMovedEvents = accepts;
  push();
}

void WallpaperWindow::makeKeyAndOrderFront() {
  if (!canBecomeKey()) return;
  if (!id_) id_ = desktop_.showWindow(desc_);
  if (id_) desktop_.makeKeyAndOrderFront(id_);
}

void WallpaperWindow::resignKey() {
  if (id_) desktop_.resignKey(id_);
}

void WallpaperWindow::orderFrontRegardless() {
  if (id_) {
    desktop_.removeWindow(id_);
    id_ = 0;
  }
  id_ = desktop_.showWindow(desc_);
}

void WallpaperWindow::orderOut() {
  if (!id_) return;
  desktop_.removeWindow(id_);
  id_ = 0;
}

}  // namespace velmora::engine
