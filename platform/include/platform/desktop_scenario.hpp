#pragma once
// The simulated desktop's scenario file (format in platform/SIMULATED_DESKTOP.md)
// and the readers of its records, which the control socket's commands share.
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop_types.hpp"
#include "velmora/result.hpp"

namespace velmora::json {
class Value;
}

namespace velmora::platform {

// The environment variable naming the scenario file.
inline constexpr const char* kScenarioEnv = "VELMORA_SIM_DESKTOP";

// Errors name the field, e.g. "displays[1].bounds: expected an array of 4 numbers".
Result<Scenario> parseScenario(std::string_view text);
// The file's text, at most 16 MiB; errors start with the path.
Result<std::string> readScenarioText(const std::string& path);
// Errors start with the path.
Result<Scenario> loadScenarioFile(const std::string& path);
// The text of the file named by VELMORA_SIM_DESKTOP, read once per process
// (again only when the variable names another file); none without it.
std::optional<Result<std::string>> scenarioTextFromEnvironment();
// The file named by VELMORA_SIM_DESKTOP, read and parsed once as above, else
// the built-in default.
Result<Scenario> scenarioFromEnvironment();

// One record of the file, read from a JSON object; `where` prefixes errors.
Result<DisplaySpec> readDisplaySpec(const json::Value& v, const std::string& where);
Result<AppSpec> readAppSpec(const json::Value& v, const std::string& where);
Result<WindowSpec> readWindowSpec(const json::Value& v, const std::string& where);

}  // namespace velmora::platform
