#pragma once
// Error returns of the codec's own texts.
#include <fmt/format.h>

#include <expected>
#include <string_view>

#include "plexa_bridge/complex_codec/wire.hpp"

namespace plexa_bridge::complex_codec {

inline std::unexpected<PlexaError> fail(std::string_view message) { return std::unexpected(error(message)); }

template <class... Args>
std::unexpected<PlexaError> failf(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(error(fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace plexa_bridge::complex_codec
