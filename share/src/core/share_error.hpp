#pragma once
// The closed vocabulary of failures that VelmoraShare reports: each case is
// written as its lower-case word in every record.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "velmora/serde.hpp"

namespace velmora::share {

enum class ShareError : uint8_t {
  invalidCommand,
  recordTooLarge,
  invalidSerial,
  adbMissing,
  deviceMissing,
  deviceUnauthorized,
  deviceOffline,
  invalidResource,
  hashMismatch,
  invalidDisplay,
  unsupportedBackend,
  connectionFailed,
  accessibilityRequired,
  inputMonitoringRequired,
  captureUnavailable,
  busy,
  cancelled,
  ownershipDenied,
  ownershipTimeout,
  heldInput,
  helperExited,
};

std::span<const ShareError> allShareErrors();
std::string_view rawValue(ShareError e);
std::optional<ShareError> shareError(std::string_view word);

constexpr auto describe(serde::of<ShareError>) {
  using namespace velmora::serde;
  using E = ShareError;
  return enumeration<E>(
      "ShareError", name(E::invalidCommand, "invalid_command"), name(E::recordTooLarge, "record_too_large"),
      name(E::invalidSerial, "invalid_serial"), name(E::adbMissing, "adb_missing"),
      name(E::deviceMissing, "device_missing"), name(E::deviceUnauthorized, "device_unauthorized"),
      name(E::deviceOffline, "device_offline"), name(E::invalidResource, "invalid_resource"),
      name(E::hashMismatch, "hash_mismatch"), name(E::invalidDisplay, "invalid_display"),
      name(E::unsupportedBackend, "unsupported_backend"), name(E::connectionFailed, "connection_failed"),
      name(E::accessibilityRequired, "accessibility_required"),
      name(E::inputMonitoringRequired, "input_monitoring_required"),
      name(E::captureUnavailable, "capture_unavailable"), name(E::busy, "busy"), name(E::cancelled, "cancelled"),
      name(E::ownershipDenied, "ownership_denied"), name(E::ownershipTimeout, "ownership_timeout"),
      name(E::heldInput, "held_input"), name(E::helperExited, "helper_exited"));
}

}  // namespace velmora::share
