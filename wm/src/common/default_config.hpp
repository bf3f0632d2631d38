#pragma once
// The documented config.toml that the window manager reads when no file
// exists at the configuration path.
#include <string_view>

#include "common/config.hpp"

namespace quarn_wm::config {

// Its text, comments included.
std::string_view default_config_text();

// The text read; it always reads (a failure is a fault of this build and
// stops the process with the message).
Config default_config();

}  // namespace quarn_wm::config
