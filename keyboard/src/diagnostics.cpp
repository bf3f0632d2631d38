#include "diagnostics.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/desktop.hpp"
#include "velmora/json.hpp"
#include "velmora/os_error.hpp"
#include "velmora/process.hpp"
#include "velmora/utf8.hpp"

namespace velmora::keyboard {
namespace fs = std::filesystem;

inline constexpr const char* kNotUtf8Text = "The configuration file is not valid UTF-8 text.";

std::expected<std::string, std::string> readConfigurationText(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_os_error());
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string e = last_os_error();
      ::close(fd);
      return std::unexpected(e);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!utf8::valid(text)) return std::unexpected(std::string(kNotUtf8Text));
  return text;
}

namespace {

json::Object stringMap(const std::map<std::string, std::string>& m) {
  json::Object o;
  for (const auto& [k, v] : m) o.push_back(k, v);
  return o;
}

}  // namespace

DiagnosticsProbe DiagnosticsProbe::desktop() {
  DiagnosticsProbe p;
  p.accessibility = [] { return platform::SimDesktop::shared().axIsProcessTrusted(false); };
  p.inputMonitoring = [] { return platform::SimDesktop::shared().inputMonitoringGranted(); };
  p.foregroundApp = [] {
    auto& desktop = platform::SimDesktop::shared();
    auto app = desktop.runningApplication(desktop.frontPid());
    return app && app->bundleId ? *app->bundleId : std::string();
  };
  return p;
}

std::optional<Diagnostics::Report> Diagnostics::report() const {
  const auto& args = location.arguments;
  if (!hasWord(args, "--diagnose") && !hasWord(args, "--check-config")) return std::nullopt;
  fs::path path;
  if (auto checked = hasWord(args, "--check-config") ? wordAfter(args, "--check-config") : std::nullopt) {
    std::error_code ec;
    path = fs::absolute(*checked, ec);
    if (ec) path = *checked;
  } else {
    path = location.current();
  }

  json::Object r;
  r.push_back("version", kReportVersion);
  r.push_back("config_path", path.string());
  r.push_back("accessibility", probe.accessibility ? probe.accessibility() : false);
  r.push_back("input_monitoring", probe.inputMonitoring ? probe.inputMonitoring() : false);
  r.push_back("remapping_activated", false);
  r.push_back("permission_prompted", false);

  int exitCode = kReportValidExit;
  auto text = readConfigurationText(path);
  std::expected<Configuration, std::string> config = std::unexpected(std::string());
  if (text) {
    auto parsed = Configuration::parse(*text);
    if (parsed)
      config = std::move(*parsed);
    else
      config = std::unexpected(parsed.error().message);
  } else
    config = std::unexpected(text.error());
  if (config) {
    r.push_back("config_valid", true);
    r.push_back("mapping_count", config->bindings.size());
    r.push_back("caps_tap", config->capsTap);
    r.push_back("caps_tap_cancel_policy", std::string(rawText(config->capsTapCancel)));
    r.push_back("aerospace_path", config->aerospacePath);
    r.push_back("aerospace_executable_present", velmora::is_executable_file(config->aerospacePath));
    r.push_back("bindings", stringMap(config->bindings));
    r.push_back("foreground_app", probe.foregroundApp ? probe.foregroundApp() : std::string());
    r.push_back("app_rule_count", config->appBindings.size());
    r.push_back("launchers", stringMap(config->launchers));
  } else {
    r.push_back("config_valid", false);
    r.push_back("error", config.error());
    exitCode = kReportInvalidExit;
  }
  r.sort_by_key();
  Report out;
  out.text = json::write(json::Value(std::move(r)), {.pretty = true});
  out.text += '\n';
  out.exitCode = exitCode;
  return out;
}

std::optional<int> Diagnostics::runIfRequested(std::FILE* out) const {
  auto r = report();
  if (!r) return std::nullopt;
  std::fwrite(r->text.data(), 1, r->text.size(), out);
  std::fflush(out);
  return r->exitCode;
}

}  // namespace velmora::keyboard
