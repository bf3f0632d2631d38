#include "common/diagnosis.hpp"

#include "common/config.hpp"
#include "platform/desktop.hpp"
#include "sys/accessibility.hpp"

namespace quarn_wm::velmora_host {

namespace json = velmora::json;

json::Value permissions() {
  json::Object p;
  p.push_back("accessibility", sys::accessibility::ax_is_trusted());
  p.push_back("input_monitoring", velmora::platform::SimDesktop::shared().inputMonitoringGranted());
  return json::Value(std::move(p));
}

json::Value diagnose(const std::filesystem::path& path) {
  auto config = config::Config::read_valid(path);
  return diagnosis_report(config ? std::string() : config.error());
}

json::Value diagnosis_report(const std::string& failure) {
  // Members in sorted order.
  json::Object report;
  report.push_back("config_error", failure);
  report.push_back("config_valid", failure.empty());
  report.push_back("permission_prompted", false);
  report.push_back("permissions", permissions());
  report.push_back("ready", false);
  report.push_back("remapping_activated", false);
  return json::Value(std::move(report));
}

}  // namespace quarn_wm::velmora_host
