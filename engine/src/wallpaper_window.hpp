#pragma once
// A borderless window at desktop level that clicks fall through, on every
// Space, left in place by Exposé and beside full-screen windows.
#include <memory>

#include "desktop.hpp"
#include "video_player.hpp"
#include "web_view.hpp"

namespace velmora::engine {

inline constexpr int kWallpaperWindowLevel = -2147483610;
// Can join all Spaces (1), stationary (16), full-screen auxiliary (256).
inline constexpr uint64_t kWallpaperCollectionBehavior = 273;

// What a window's content is called in its description.
inline constexpr const char* kContentVideo = "video";
inline constexpr const char* kContentWeb = "web";
inline constexpr const char* kContentSnapshot = "snapshot";

// A still picture standing in a window for a web view: shown scaled to fill
// the view's frame, each axis on its own.
struct ImageView {
  Frame frame;
  WebSnapshot image;
};

class WallpaperWindow {
 public:
  // Borderless, buffered, not deferred; the frame is used as given.
  WallpaperWindow(Desktop& desktop, Frame contentRect);
  ~WallpaperWindow();
  WallpaperWindow(const WallpaperWindow&) = delete;
  WallpaperWindow& operator=(const WallpaperWindow&) = delete;

  // Key only while it takes mouse events (interactive wallpapers).
  bool canBecomeKey() const { return !desc_.ignoresMouseEvents; }
  // A wallpaper may cover the menu bar and Dock areas: never moved or shrunk.
  Frame constrainFrameRect(Frame requested) const { return requested; }

  Frame frame() const { return desc_.frame; }
  void setFrame(Frame f);
  // The standard wallpaper set-up, with the content view's kind, then shown.
  void configureAsWallpaper(std::string content, std::string shows = {});
  void setLevel(int level);
  void setIgnoresMouseEvents(bool ignores);
  void setAcceptsMouseMovedEvents(bool accepts);
  void orderFrontRegardless();
  // Key window and in front of its level (only while it can become key).
  void makeKeyAndOrderFront();
  void resignKey();
  void orderOut();

  // The content view: a web view (which then draws in this window), a
  // still image or a player's layer; setting one takes the others out of
  // the window.
  void setContentView(std::shared_ptr<WebView> view);
  void setContentView(std::shared_ptr<ImageView> view);
  // A video wallpaper's content view: the layer that shows its player.
  void setContentView(std::shared_ptr<PlayerLayer> layer);
  const std::shared_ptr<WebView>& webContent() const { return webContent_; }
  const std::shared_ptr<ImageView>& imageContent() const { return imageContent_; }
  const std::shared_ptr<PlayerLayer>& videoContent() const { return videoContent_; }

  const WindowDescription& description() const { return desc_; }
  bool visible() const { return id_ != 0; }
  // The window server's number for it; 0 while it is not shown.
  uint64_t windowNumber() const { return id_; }

 private:
  void push();
  // Takes the content view out, whichever kind it is.
  void takeOutContent();
  Desktop& desktop_;
  WindowDescription desc_;
  std::shared_ptr<WebView> webContent_;
  std::shared_ptr<ImageView> imageContent_;
  std::shared_ptr<PlayerLayer> videoContent_;
  uint64_t id_ = 0;
};

}  // namespace velmora::engine
