#include "codec/client_error.hpp"

#include <fmt/format.h>

namespace quarn_cli {

namespace {

constexpr std::string_view kServiceNotRegistered = "Quarn's Mach service is not registered";
constexpr std::string_view kInvalidServiceName = "invalid Mach service name";
constexpr std::string_view kMachFailed = "Mach operation {} failed with code {}";
constexpr std::string_view kPayloadTooLarge = "IPC payload exceeds the {}-byte limit";
constexpr std::string_view kEmptyResponse = "Quarn returned an empty response";
constexpr std::string_view kMissingNul = "{} payload is missing its NUL terminator";
constexpr std::string_view kEncodeFailed = "failed to encode request: {}";
constexpr std::string_view kDecodeFailed = "failed to decode {}: {}";
constexpr std::string_view kSubscriptionRejected = "Quarn rejected the subscription: {}";
constexpr std::string_view kTimedOut = "Quarn did not answer within {} seconds";
constexpr std::string_view kConnectionLost = "lost the connection to Quarn before it answered";
constexpr std::string_view kNotAnswering =
    "Quarn's Mach service is registered, but the window manager did not answer (it is stopped or busy)";
constexpr std::string_view kManagerEnded = "the window manager ended, and the subscription with it";

}  // namespace

std::string ClientError::text() const {
  switch (kind) {
    case Kind::service_not_registered: return std::string(kServiceNotRegistered);
    case Kind::invalid_service_name: return std::string(kInvalidServiceName);
    case Kind::mach: return fmt::format(fmt::runtime(kMachFailed), subject, code);
    case Kind::payload_too_large: return fmt::format(fmt::runtime(kPayloadTooLarge), kPayloadLimit);
    case Kind::empty_response: return std::string(kEmptyResponse);
    case Kind::missing_nul: return fmt::format(fmt::runtime(kMissingNul), subject);
    case Kind::encode: return fmt::format(fmt::runtime(kEncodeFailed), detail);
    case Kind::decode: return fmt::format(fmt::runtime(kDecodeFailed), subject, detail);
    case Kind::subscription_rejected: return fmt::format(fmt::runtime(kSubscriptionRejected), detail);
    case Kind::timed_out: return fmt::format(fmt::runtime(kTimedOut), fmt::format("{:g}", code / 1000.0));
    case Kind::connection_lost: return std::string(kConnectionLost);
    case Kind::not_answering: return std::string(kNotAnswering);
    case Kind::manager_ended: return std::string(kManagerEnded);
  }
  return std::string(kEmptyResponse);
}

}  // namespace quarn_cli
