#pragma once
// Failures are values: an operation returns its value or the error text that
// is shown or logged.
#include <expected>
#include <string>

namespace velmora {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace velmora
