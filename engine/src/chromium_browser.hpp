#pragma once
// The engine's one headless Chromium, started at the first web view and
// driven over its debugging pipe. Every web view is a page of its own, in a
// browser context of its own (nothing persists, and each page is the only
// one of its context, so it is shown and gets frames), sized to its window.
// Every load of a page pauses at the browser and passes the view's rule list
// (documents also the owner's navigation policy) or fails. Pages that the
// engine did not make (a page's popups) are closed before they run.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devtools_client.hpp"
#include "velmora/process.hpp"
#include "velmora/run_loop.hpp"
#include "web_view.hpp"

namespace velmora::engine {

inline constexpr const char* kDefaultChromium = "/usr/bin/chromium";
inline constexpr const char* kChromiumVariable = "VELMORA_CHROMIUM";
inline constexpr const char* kReasonWebViewUnavailable = "web-view-unavailable: ";
inline constexpr const char* kWebViewsUnavailableLine = "Velmora: web views unavailable: ";
// The page's binding, behind window.webkit.messageHandlers.velmoraBridge.
inline constexpr const char* kBridgeBindingName = "__velmoraBridgePost";

class ChromiumWebView;

class ChromiumBrowser : public std::enable_shared_from_this<ChromiumBrowser> {
 public:
  struct Options {
    std::string program{};  // empty: VELMORA_CHROMIUM, else the default path
    std::function<void(std::string_view)> err;  // diagnostic lines
    std::chrono::milliseconds startTimeout{30000};
  };
  static std::shared_ptr<ChromiumBrowser> create(RunLoop& loop, Options options);
  ~ChromiumBrowser();

  // The web views' factory: a page of this browser, which starts now when it
  // is not running.
  std::shared_ptr<WebView> makeWebView(WebViewConfiguration configuration);
  WebViewFactory factory();

  bool isRunning() const { return state_ == State::ready || state_ == State::starting; }
  pid_t pid() const { return child_.pid(); }
  const std::filesystem::path& profileFolder() const { return profile_; }
  // Closes the browser (Browser.close, then a graceful stop) and removes its
  // profile; the pages end without a report.
  void shutDown();
  // For tests: the client, and the session of a view's page (empty before
  // the page exists or for a view of another browser).
  DevToolsClient* client() { return client_.get(); }
  std::string sessionOf(const WebView& view) const;

 private:
  friend class ChromiumWebView;
  enum class State { idle, starting, ready, failed };
  ChromiumBrowser(RunLoop& loop, Options options);
  void start();
  void started();
  void startFailed(std::string description);
  void died(std::string description);
  void createPage(const std::shared_ptr<ChromiumWebView>& view);
  void handleBrowserEvent(const std::string& method, const json::Object& params);
  void viewClosed(ChromiumWebView& view);
  void release();

  RunLoop& loop_;
  Options options_;
  State state_ = State::idle;
  std::string failure_;
  Child child_;
  std::filesystem::path profile_;
  std::unique_ptr<DevToolsClient> client_;
  std::optional<RunLoop::TimerId> startTimer_;
  std::vector<std::weak_ptr<ChromiumWebView>> views_;
  std::map<std::string, std::weak_ptr<ChromiumWebView>> contexts_;  // browser context → its view
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::engine
