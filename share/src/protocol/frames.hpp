#pragma once
// The framing spoken with the helper app over its standard streams: a 15-byte
// little-endian header ("QZM", version, type, request id, payload length) and
// the payload. The parser is incremental, bounded and never fails: stray bytes
// are skipped, and anything oversized yields one overflow frame.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::share::protocol {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kMagic[3] = {'Q', 'Z', 'M'};
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHeaderLength = 15;
inline constexpr size_t kBufferLimit = 0x20000;   // bytes the parser keeps at most
inline constexpr size_t kPayloadLimit = 0x10000;  // largest payload accepted

enum class MessageType : uint16_t {
  hello = 0x0001,
  listDisplays = 0x0002,
  selectDisplay = 0x0003,
  createHidDevice = 0x0004,
  destroyHidDevice = 0x0005,
  hidReport = 0x0006,
  ping = 0x0007,
  shutdown = 0x0008,
  pointerMoveRel = 0x0009,
  pointerButton = 0x000A,
  pointerScroll = 0x000B,
  keyEvent = 0x000C,
  pointerPlace = 0x000D,
  helloAck = 0x8001,
  displayList = 0x8002,
  displayChanged = 0x8003,
  hidCreated = 0x8004,
  hidError = 0x8005,
  pong = 0x8006,
  logEvent = 0x8007,
  fatalError = 0x8008,
  pointerResult = 0x8009,
};

// The 22 types in declaration order.
std::span<const MessageType> allMessageTypes();
std::optional<MessageType> messageType(uint16_t raw);
bool isRequest(MessageType type);
// The case name: "listDisplays".
std::string_view name(MessageType type);

struct QzmFrame {
  MessageType type = MessageType::hello;
  uint32_t requestId = 0;
  Bytes payload;
  bool operator==(const QzmFrame&) const = default;
};

Bytes encode(const QzmFrame& frame);
// Appends the frame's bytes to `out` (for writers that batch frames).
void encodeTo(const QzmFrame& frame, Bytes& out);

namespace LE {
void putU16(Bytes& out, uint16_t v);
void putU32(Bytes& out, uint32_t v);
uint16_t u16(const uint8_t* p);
uint32_t u32(const uint8_t* p);
// The bytes' count as a little-endian uint32, then the bytes.
Bytes lengthPrefixed(std::span<const uint8_t> bytes);
}  // namespace LE

class FrameParser {
 public:
  // Every frame this chunk completes, in stream order.
  std::vector<QzmFrame> append(std::span<const uint8_t> chunk);
  size_t buffered() const { return buffer_.size(); }

 private:
  Bytes buffer_;
};

}  // namespace velmora::share::protocol
