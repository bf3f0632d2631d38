#pragma once
// A wallpaper's web view: a page that shows a staged package's entry, with
// the page script run before the page's own scripts, the package's rule list
// on every load and the controller as its delegate. This base records what
// it was asked (the tests' view and the view of an engine without a browser
// backend); the browser's page view derives from it.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "content_rule_list.hpp"
#include "desktop.hpp"
#include "velmora/json.hpp"

namespace velmora::engine {

class WebView;

struct WebViewConfiguration {
  std::shared_ptr<ContentRuleList> contentRuleList;
  std::string powerPolicy;
  int initialFrameRate = 0;
  std::string userScript;  // the page script, for the main frame at document start
  double width = 0;
  double height = 0;
};

// A document the page is about to load.
struct NavigationAction {
  std::string url;
  bool mainFrame = false;
};

// The owner's answers and what it is told; a view without a delegate
// refuses every navigation and tells nobody.
struct WebViewDelegate {
  std::function<bool(WebView&, const NavigationAction&)> decidePolicy;
  std::function<void(WebView&)> didFinish;
  std::function<void(WebView&, const std::string& description)> didFail;
  std::function<void(WebView&)> contentProcessDidTerminate;
  std::function<void(WebView&, const std::string& name, const json::Value& body)> didReceiveScriptMessage;
};

// A still picture of a page: PNG bytes and their size in pixels.
struct WebSnapshot {
  std::string png;
  int width = 0, height = 0;
};
// What to picture: a rectangle of the view (in its own coordinates) and the
// width of the picture in points, the height following the rectangle's shape.
struct WebSnapshotConfiguration {
  Frame rect;
  double snapshotWidth = 0;
};
// Nothing when no picture could be made.
using WebSnapshotCompletion = std::function<void(std::optional<WebSnapshot>)>;

class WebView : public std::enable_shared_from_this<WebView> {
 public:
  explicit WebView(WebViewConfiguration configuration = {});
  virtual ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  const WebViewConfiguration& configuration() const { return configuration_; }

  // Loads `file`, letting the page read what lies under `readAccess`.
  virtual void load(const std::filesystem::path& file, const std::filesystem::path& readAccess);
  // Runs an expression in the page's main world; its result is not wanted.
  virtual void evaluateJavaScript(const std::string& expression);
  // Ends the page: the delegate is dropped and nothing more is reported.
  virtual void close();
  // Holds every audio and video element of the page (and any that starts)
  // paused while set; lifting it plays again those it paused.
  virtual void setAllMediaPlaybackSuspended(bool suspended);
  // Pictures the page; the completion comes later, on the main loop.
  virtual void takeSnapshot(const WebSnapshotConfiguration& configuration, WebSnapshotCompletion completion);
  // The view was put into a window (it draws) or taken out of one (it does
  // no work at all until it is back).
  virtual void setInWindow(bool inWindow);
  // The whole view is to be drawn again.
  virtual void setNeedsDisplay();
  // Input for the page while the wallpaper is interactive: a key event, or a
  // pointer event at a point of the view (top left, y down).
  virtual void dispatchKeyEvent(const DesktopEvent& event);
  virtual void dispatchMouseEvent(const DesktopEvent& event, Point point);

  // Its place in its window (the whole content area) and its own rectangle.
  Frame frame() const { return {0, 0, configuration_.width, configuration_.height}; }
  Frame bounds() const { return frame(); }

  WebViewDelegate delegate;

  // What the view was asked, for the controller's checks and for tests.
  std::filesystem::path loadedFile;
  std::filesystem::path readAccess;
  std::vector<std::string> scriptMessageHandlers;
  std::shared_ptr<ContentRuleList> contentRuleList;
  std::string powerPolicy;
  int initialFrameRate = 0;
  bool loading = false;
  bool closed = false;
  std::vector<std::string> evaluatedScripts;
  bool mediaPlaybackSuspended = false;
  bool inWindow = false;
  int displayRequests = 0;
  // Input given to the page; pointer events with their point in the view.
  std::vector<DesktopEvent> dispatchedEvents;
  // Pictures asked for and not answered here: whoever drives the view answers them.
  std::vector<std::pair<WebSnapshotConfiguration, WebSnapshotCompletion>> snapshotRequests;

 protected:
  WebViewConfiguration configuration_;
};

using WebViewFactory = std::function<std::shared_ptr<WebView>(WebViewConfiguration)>;

// file:///… of a file, percent-encoded as the rule list's folder URLs are.
std::string fileURL(const std::filesystem::path& file);
// The path a file URL names (percent-decoded, without query or fragment);
// absent for any other URL.
std::optional<std::filesystem::path> pathOfFileURL(std::string_view url);

// A page's bridge message as its binding delivers it (JSON text): the value,
// or nothing for text over 64 KiB or that is not strict JSON.
inline constexpr size_t kBridgePayloadLimit = 64 * 1024;
std::optional<json::Value> parseBridgePayload(std::string_view payload);

// Whether a page may go to a document: only a file of the package's
// staging folder with an .html or .htm name, in the main frame of one of
// the controller's views. Symbolic links are resolved on both sides (the
// part of a path that does not exist is kept as it is written).
bool allowsNavigation(const NavigationAction& action, bool viewIsKnown,
                      const std::optional<std::filesystem::path>& allowedRoot);

}  // namespace velmora::engine
