#pragma once
// The simulated workspace's opening of applications, files and URLs. Nothing
// is started: every request is recorded for tests and the control socket to
// read (`opened`), and answered as the system would. The process's workspace
// knows Terminal and the scenario's applications.
//
//   auto& ws = WorkspaceOpener::shared();
//   ws.registerApplication("com.apple.Terminal", "/System/Applications/Utilities/Terminal.app");
//   auto url = ws.urlForApplication("com.apple.Terminal");   // "file:///System/.../Terminal.app/"
//   auto error = ws.openApplication(*url, true);             // none: opened
//   ws.opened();                                              // what was asked, in order
#include <mutex>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

struct Scenario;

inline constexpr std::string_view kTerminalBundleId = "com.apple.Terminal";
inline constexpr std::string_view kTerminalPath = "/System/Applications/Utilities/Terminal.app";

struct OpenRequest {
  std::string kind;    // "application", "url" or "file"
  std::string target;  // the URL or path
  bool activates = false;
  bool operator==(const OpenRequest&) const = default;
};

class WorkspaceOpener {
 public:
  static WorkspaceOpener& shared();

  // Applications the workspace knows by bundle identifier.
  void registerApplication(std::string bundleId, std::string path);
  // Terminal, and each scenario application with a bundle identifier: at its
  // bundle URL's path, else /Applications/<name or bundle identifier>.app.
  void learn(const Scenario& scenario);
  std::optional<std::string> urlForApplication(std::string_view bundleId) const;

  // None when opened; else the error's description. An application URL the
  // workspace does not know fails with "The application cannot be found.".
  std::optional<std::string> openApplication(const std::string& url, bool activates);
  bool openUrl(const std::string& url);
  bool openFile(const std::string& path);
  // The next open of any kind fails with this description.
  void failNextOpen(std::string description);

  std::vector<OpenRequest> opened() const;
  void reset();

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> applications_;
  std::vector<OpenRequest> opened_;
  std::optional<std::string> failNext_;
};

}  // namespace velmora::platform
