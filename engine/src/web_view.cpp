#include "web_view.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::engine {
namespace fs = std::filesystem;

WebView::WebView(WebViewConfiguration configuration)
    : contentRuleList(configuration.contentRuleList),
      powerPolicy(configuration.powerPolicy),
      initialFrameRate(configuration.initialFrameRate),
      configuration_(std::move(configuration)) {}

WebView::~WebView() = default;

void WebView::load(const fs::path& file, const fs::path& access) {
  loadedFile = file;
  readAccess = access;
  loading = true;
}

void WebView::evaluateJavaScript(const std::string& expression) {
  if (!closed) evaluatedScripts.push_back(expression);
}

void WebView::close() {
  closed = true;
  loading = false;
  delegate = {};
}

void WebView::setAllMediaPlaybackSuspended(bool suspended) { mediaPlaybackSuspended = suspended; }

void WebView::takeSnapshot(const WebSnapshotConfiguration& configuration, WebSnapshotCompletion completion) {
  if (!closed) snapshotRequests.emplace_back(configuration, std::move(completion));
}

void WebView::setInWindow(bool in) { inWindow = in; }

void WebView::setNeedsDisplay() { ++displayRequests; }

void WebView::dispatchKeyEvent(const DesktopEvent& event) { dispatchedEvents.push_back(event); }

void WebView::dispatchMouseEvent(const DesktopEvent& event, Point point) {
  DesktopEvent e = event;
  e.location = point;
  dispatchedEvents.push_back(std::move(e));
}

std::string fileURL(const fs::path& file) {
  std::string url = folderURL(file);
  if (!url.empty() && url.back() == '/' && file.string().back() != '/') url.pop_back();
  return url;
}

std::optional<fs::path> pathOfFileURL(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (url.size() < kScheme.size()) return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return std::nullopt;
  url.remove_prefix(kScheme.size());
  url = url.substr(0, url.find_first_of("?#"));
  // Only this machine's files: an empty host or "localhost".
  if (url.rfind("localhost/", 0) == 0) url.remove_prefix(9);
  if (url.empty() || url.front() != '/') return std::nullopt;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string path;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size() && hex(url[i + 1]) >= 0 && hex(url[i + 2]) >= 0) {
      const char c = static_cast<char>(hex(url[i + 1]) * 16 + hex(url[i + 2]));
      if (c == '\0') return std::nullopt;
      path += c;
      i += 2;
    } else {
      path += url[i];
    }
  }
  return fs::path(path);
}

std::optional<json::Value> parseBridgePayload(std::string_view payload) {
  if (payload.size() > kBridgePayloadLimit) return std::nullopt;
  json::ParseOptions strict;
  strict.duplicates = json::DuplicateKeys::kRefuse;
  auto body = json::parse(payload, strict);
  if (!body) return std::nullopt;
  return std::move(*body);
}

namespace {

// Symbolic links resolved as far as the path exists, then made standard.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  if (ec) r = p;
  return r.lexically_normal();
}

}  // namespace

bool allowsNavigation(const NavigationAction& action, bool viewIsKnown, const std::optional<fs::path>& allowedRoot) {
  const auto path = pathOfFileURL(action.url);
  if (!path) return false;
  std::string extension = path->extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".html" && extension != ".htm") return false;
  if (!viewIsKnown || !action.mainFrame || !allowedRoot) return false;
  std::string root = resolved(*allowedRoot).string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string target = resolved(*path).string();
  return target.size() > root.size() + 1 && target.compare(0, root.size(), root) == 0 && target[root.size()] == '/';
}

}  // namespace velmora::engine
