#pragma once
// The payloads of the helper protocol: builders for what we send, decoders
// for what the helper sends (each returns all its values or one DecodeError,
// never reads past the payload and ignores bytes after the last field).
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/frames.hpp"

namespace velmora::share::protocol {

struct HelperCapabilities {
  uint32_t rawValue = 0;
  static constexpr uint32_t semanticPointerResult = 1, explicitPointerRouting = 2, pointerPlace = 4,
                            currentPointerPath = 7;
  bool contains(uint32_t members) const { return (rawValue & members) == members; }
  bool operator==(const HelperCapabilities&) const = default;
};

enum class PointerDeliveryStatus : uint8_t { delivered = 0, failed = 1, partiallyDelivered = 2 };

struct DecodeError {
  enum class Kind : uint8_t { truncated, invalidString, invalidDisplay, invalidPointerDelivery };
  Kind kind = Kind::truncated;
  std::string field;  // truncated: "u8", "u16", "u32", "i32" or "string"

  static DecodeError truncated(std::string field) { return {Kind::truncated, std::move(field)}; }
  static DecodeError invalidString() { return {Kind::invalidString, {}}; }
  static DecodeError invalidDisplay() { return {Kind::invalidDisplay, {}}; }
  static DecodeError invalidPointerDelivery() { return {Kind::invalidPointerDelivery, {}}; }
  std::string description() const;
  bool operator==(const DecodeError&) const = default;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

// A display's name is "Desktop" (any case) or its unique id holds ",Desktop" (any case).
bool namedDesktop(std::string_view name, std::string_view uniqueId);

struct DisplayInfo {
  uint32_t displayId = 0;
  uint8_t type = 0;
  uint32_t flags = 0;
  uint8_t state = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t densityDpi = 0;
  uint8_t rotation = 0;
  std::string name;
  std::string uniqueId;
  uint32_t layerStack = 0;

  bool isDesktop() const;
  bool operator==(const DisplayInfo&) const = default;
};

// The read cursor of the decoders.
class Decoder {
 public:
  explicit Decoder(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  Decoded<uint8_t> u8();
  Decoded<uint16_t> u16();
  Decoded<uint32_t> u32(const char* field = "u32");
  Decoded<std::string> lengthPrefixedString();
  size_t offset() const { return offset_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t offset_ = 0;
};

namespace Messages {

inline constexpr size_t kMaxDisplays = 64;

Bytes hello(uint16_t version);
Bytes selectDisplay(uint32_t displayId);
Bytes createHidDevice(std::span<const uint8_t> descriptor);
Bytes destroyHidDevice(uint32_t deviceId);
Bytes hidReport(uint32_t deviceId, std::span<const uint8_t> report);
Bytes pointerMoveRel(int32_t dx, int32_t dy);
Bytes pointerButton(uint32_t button, bool down);
Bytes pointerScroll(float horizontal, float vertical);
Bytes keyEvent(uint16_t keyCode, uint32_t metaState, uint8_t action, uint8_t repeatCount);
Bytes pointerPlace(float u, float v);
Bytes pointerResult(PointerDeliveryStatus status, int32_t deliveredDx, int32_t deliveredDy);

struct HelloAckInfo {
  uint16_t version = 0;
  HelperCapabilities capabilities;
  bool operator==(const HelloAckInfo&) const = default;
};
struct PointerResult {
  PointerDeliveryStatus status = PointerDeliveryStatus::delivered;
  int32_t deliveredDx = 0, deliveredDy = 0;
  bool operator==(const PointerResult&) const = default;
};
struct HidError {
  uint32_t deviceId = 0, code = 0;
  std::string message;
  bool operator==(const HidError&) const = default;
};
struct LogEvent {
  uint8_t level = 0;
  std::string tag, message;
  bool operator==(const LogEvent&) const = default;
};
struct FatalError {
  uint32_t code = 0;
  std::string message;
  bool operator==(const FatalError&) const = default;
};
struct KeyEvent {
  uint16_t keyCode = 0;
  uint32_t metaState = 0;
  uint8_t action = 0, repeatCount = 0;
  bool operator==(const KeyEvent&) const = default;
};

Decoded<HelloAckInfo> decodeHelloAckInfo(std::span<const uint8_t> payload);
Decoded<uint16_t> decodeHelloAck(std::span<const uint8_t> payload);
Decoded<std::vector<DisplayInfo>> decodeDisplayList(std::span<const uint8_t> payload);
Decoded<DisplayInfo> decodeDisplayChanged(std::span<const uint8_t> payload);
Decoded<DisplayInfo> decodeDisplay(std::span<const uint8_t> payload);
Decoded<uint32_t> decodeHidCreated(std::span<const uint8_t> payload);
Decoded<HidError> decodeHidError(std::span<const uint8_t> payload);
Decoded<LogEvent> decodeLogEvent(std::span<const uint8_t> payload);
Decoded<FatalError> decodeFatalError(std::span<const uint8_t> payload);
Decoded<PointerResult> decodePointerResult(std::span<const uint8_t> payload);
Decoded<KeyEvent> decodeKeyEvent(std::span<const uint8_t> payload);

// The wire form of one display record (what the helper writes).
void appendDisplay(Bytes& out, const DisplayInfo& display);
Bytes displayList(std::span<const DisplayInfo> displays);

}  // namespace Messages
}  // namespace velmora::share::protocol
