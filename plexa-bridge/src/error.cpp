#include "plexa_bridge/error.hpp"

#include <fmt/format.h>

#include "velmora/serde.hpp"

#include <cstdio>
#include <cstdlib>

namespace plexa_bridge::error {

PlexaError PlexaError::invalid_args(std::string message) { return PlexaError{kInvalidArgs, std::move(message), false}; }

PlexaError PlexaError::internal(std::string message) { return PlexaError{kInternal, std::move(message), false}; }

PlexaError PlexaError::invalid_args(const velmora::json::ParseError& reader_error) {
  return invalid_args(reader_error.text());
}

PlexaError PlexaError::invalid_args(const velmora::serde::Error& record_error) {
  return invalid_args(record_error.text());
}

PlexaError PlexaError::internal(const velmora::json::ParseError& reader_error) { return internal(reader_error.text()); }

PlexaError PlexaError::internal(const velmora::serde::Error& record_error) { return internal(record_error.text()); }

PlexaError PlexaError::payload_too_large(std::uint64_t actual, std::uint64_t limit) {
  return PlexaError{kPayloadTooLarge, fmt::format("payload {}B exceeds max payload {}B", actual, limit), false};
}

velmora::Status check_error_code(std::string_view code) {
  // Byte-wise is enough: any non-ASCII byte already breaks the rule.
  bool ok = !code.empty() && code[0] >= 'a' && code[0] <= 'z';
  for (std::size_t i = 1; ok && i < code.size(); ++i) {
    const char c = code[i];
    ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  }
  if (ok) return {};
  return velmora::fail(fmt::format("invalid error code '{}': must match ^[a-z][a-z0-9_.]*$", code));
}

Json to_json(const PlexaError& error) {
  velmora::json::Object o{{"code", Json(error.code)}, {"message", Json(error.message)}};
  if (error.retryable) o.push_back("retryable", Json(true));
  return Json(std::move(o));
}

std::string to_json_text(const PlexaError& error) { return velmora::json::write(to_json(error)); }

void stop_program(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

void validate_error_code(std::string_view code) {
  if (auto checked = check_error_code(code); !checked) stop_program(checked.error());
}

}  // namespace plexa_bridge::error

namespace plexa_bridge::error {

std::string debug_text(const PlexaError& e) {
  std::string code, message;
  velmora::serde::append_debug_string(code, e.code);
  velmora::serde::append_debug_string(message, e.message);
  return fmt::format("PlexaError {{ code: {}, message: {}, retryable: {} }}", code, message,
                     e.retryable ? "true" : "false");
}

}  // namespace plexa_bridge::error
