#pragma once
// What can go wrong between quarn-cli and the window manager, with the text
// the user reads for each. The codec produces the encode, empty-response,
// missing-NUL and decode kinds; the Mach client the others.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn_cli {

// The most payload one message carries, either way.
inline constexpr std::size_t kPayloadLimit = 262144;

// What a missing NUL or a failed decode was reading.
inline constexpr std::string_view kResponseLabel = "response";
inline constexpr std::string_view kEventLabel = "event";

struct ClientError {
  enum class Kind : std::uint8_t {
    service_not_registered,
    invalid_service_name,
    mach,                   // subject: the operation; code: the kernel's return code
    payload_too_large,
    empty_response,
    missing_nul,            // subject: "response" or "event"
    encode,                 // detail: the JSON writer's message
    decode,                 // subject: "response" or "event"; detail: the JSON error
    subscription_rejected,  // detail: the reply's error value as compact JSON
    timed_out,              // code: the time limit in milliseconds
    connection_lost,        // the service went away before its answer came
    not_answering,          // the name is held, but its process hands out no right (stopped)
    manager_ended,          // a subscription's window manager went away
  };

  Kind kind = Kind::empty_response;
  std::string subject;
  std::string detail;
  std::int32_t code = 0;

  static ClientError service_not_registered() { return of(Kind::service_not_registered); }
  static ClientError invalid_service_name() { return of(Kind::invalid_service_name); }
  static ClientError mach(std::string_view operation, std::int32_t code) {
    return of(Kind::mach, std::string(operation), {}, code);
  }
  static ClientError payload_too_large() { return of(Kind::payload_too_large); }
  static ClientError empty_response() { return of(Kind::empty_response); }
  static ClientError missing_nul(std::string_view label) { return of(Kind::missing_nul, std::string(label)); }
  static ClientError encode(std::string message) { return of(Kind::encode, {}, std::move(message)); }
  static ClientError decode(std::string_view label, std::string message) {
    return of(Kind::decode, std::string(label), std::move(message));
  }
  static ClientError subscription_rejected(std::string error_json) {
    return of(Kind::subscription_rejected, {}, std::move(error_json));
  }
  static ClientError timed_out(std::int32_t milliseconds) { return of(Kind::timed_out, {}, {}, milliseconds); }
  static ClientError connection_lost() { return of(Kind::connection_lost); }
  static ClientError not_answering() { return of(Kind::not_answering); }
  static ClientError manager_ended() { return of(Kind::manager_ended); }

  // "failed to decode event: missing field `type` at line 1 column 2"
  std::string text() const;

  bool operator==(const ClientError&) const = default;

 private:
  static ClientError of(Kind kind, std::string subject = {}, std::string detail = {}, std::int32_t code = 0) {
    ClientError e;
    e.kind = kind;
    e.subject = std::move(subject);
    e.detail = std::move(detail);
    e.code = code;
    return e;
  }
};

}  // namespace quarn_cli
