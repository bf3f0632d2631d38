#pragma once
// The window manager's side of running under velmora_ui: the permissions it
// holds and the diagnosis report that --check-config prints.
//
//   json::Value report = quarn_wm::velmora_host::diagnose(path);
//   // {"config_error":"","config_valid":true,"permission_prompted":false,
//   //  "permissions":{"accessibility":true,"input_monitoring":true},"ready":false,
//   //  "remapping_activated":false}
#include <filesystem>
#include <string>

#include "velmora/json.hpp"

namespace quarn_wm::velmora_host {

// {"accessibility": trusted, "input_monitoring": listening allowed}, asked
// now and without prompting.
velmora::json::Value permissions();

// The report on the configuration file at `path`: read, parsed and
// validated; `config_error` is the reading error or the problems one per line.
velmora::json::Value diagnose(const std::filesystem::path& path);
// The report for a failure text (empty: valid).
velmora::json::Value diagnosis_report(const std::string& failure);

}  // namespace quarn_wm::velmora_host
