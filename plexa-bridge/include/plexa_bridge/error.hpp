#pragma once
// The one error record the bridge reports to the web user interface.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "plexa_bridge/json.hpp"
#include "velmora/result.hpp"

namespace velmora::serde {
struct Error;
}  // namespace velmora::serde

namespace plexa_bridge::error {

inline constexpr std::string_view kInvalidArgs = "command.invalid_args";
inline constexpr std::string_view kInternal = "internal";
inline constexpr std::string_view kPayloadTooLarge = "payload.too_large";
inline constexpr std::string_view kCommandNotFound = "command.not_found";
inline constexpr std::string_view kCapabilityDenied = "capability.denied";
inline constexpr std::string_view kContractMismatch = "contract.mismatch";
inline constexpr std::string_view kUnknown = "unknown";

// What the dispatch interface answers when an error cannot be turned into JSON.
inline constexpr std::string_view kUnknownErrorJson = R"({"code":"unknown","message":"unknown error"})";

struct PlexaError {
  std::string_view code;  // always a literal: lives for the whole program
  std::string message;
  bool retryable = false;

  static PlexaError invalid_args(std::string message);
  static PlexaError invalid_args(const velmora::json::ParseError& reader_error);
  static PlexaError invalid_args(const velmora::serde::Error& record_error);
  static PlexaError internal(std::string message);
  static PlexaError internal(const velmora::json::ParseError& reader_error);
  static PlexaError internal(const velmora::serde::Error& record_error);
  static PlexaError payload_too_large(std::uint64_t actual, std::uint64_t limit);

  friend bool operator==(const PlexaError&, const PlexaError&) = default;
};

// A command's declared error, kept as metadata and listed in the contract.
struct CommandErrorVariant {
  std::string_view code;
  std::optional<std::string_view> description;
  bool retryable = false;
};

// The machine-code rule ^[a-z][a-z0-9_.]*$: the failure text when the code
// breaks it.
velmora::Status check_error_code(std::string_view code);

// The form the web user interface sees: {"code":…,"message":…}, plus
// "retryable":true only when it is set.
Json to_json(const PlexaError& error);
std::string to_json_text(const PlexaError& error);
// PlexaError { code: "…", message: "…", retryable: false }, texts quoted and escaped.
std::string debug_text(const PlexaError& error);

// Ends the program with a message on standard error: registration mistakes
// are programming errors found at start-up.
[[noreturn]] void stop_program(std::string_view message);

// Registration-time check: a malformed declared code is a programming error
// and stops the program with the rule's message.
void validate_error_code(std::string_view code);

}  // namespace plexa_bridge::error

namespace plexa_bridge {

using error::PlexaError;

template <class T>
using PlexaResult = std::expected<T, PlexaError>;
using PlexaStatus = std::expected<void, PlexaError>;

}  // namespace plexa_bridge
