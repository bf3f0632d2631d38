#include "protocol/frames.hpp"

#include <array>
#include <cstring>

namespace velmora::share::protocol {
namespace {

struct TypeName {
  MessageType type;
  std::string_view name;
};
constexpr std::array<TypeName, 22> kTypes{{
    {MessageType::hello, "hello"},
    {MessageType::listDisplays, "listDisplays"},
    {MessageType::selectDisplay, "selectDisplay"},
    {MessageType::createHidDevice, "createHidDevice"},
    {MessageType::destroyHidDevice, "destroyHidDevice"},
    {MessageType::hidReport, "hidReport"},
    {MessageType::ping, "ping"},
    {MessageType::shutdown, "shutdown"},
    {MessageType::pointerMoveRel, "pointerMoveRel"},
    {MessageType::pointerButton, "pointerButton"},
    {MessageType::pointerScroll, "pointerScroll"},
    {MessageType::keyEvent, "keyEvent"},
    {MessageType::pointerPlace, "pointerPlace"},
    {MessageType::helloAck, "helloAck"},
    {MessageType::displayList, "displayList"},
    {MessageType::displayChanged, "displayChanged"},
    {MessageType::hidCreated, "hidCreated"},
    {MessageType::hidError, "hidError"},
    {MessageType::pong, "pong"},
    {MessageType::logEvent, "logEvent"},
    {MessageType::fatalError, "fatalError"},
    {MessageType::pointerResult, "pointerResult"},
}};

constexpr std::array<MessageType, 22> kAllTypes = [] {
  std::array<MessageType, 22> a{};
  for (size_t i = 0; i < kTypes.size(); ++i) a[i] = kTypes[i].type;
  return a;
}();

std::vector<QzmFrame> overflow(Bytes& buffer) {
  buffer.clear();
  buffer.shrink_to_fit();
  return {QzmFrame{MessageType::fatalError, 0, {}}};
}

}  // namespace

std::span<const MessageType> allMessageTypes() { return kAllTypes; }

std::optional<MessageType> messageType(uint16_t raw) {
  if ((raw >= 0x0001 && raw <= 0x000D) || (raw >= 0x8001 && raw <= 0x8009)) return static_cast<MessageType>(raw);
  return std::nullopt;
}

bool isRequest(MessageType type) { return static_cast<uint16_t>(type) <= 0x000D; }

std::string_view name(MessageType type) {
  for (const auto& t : kTypes)
    if (t.type == type) return t.name;
  return {};
}

namespace LE {
void putU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void putU32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
Bytes lengthPrefixed(std::span<const uint8_t> bytes) {
  Bytes out;
  out.reserve(4 + bytes.size());
  putU32(out, static_cast<uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}
}  // namespace LE

void encodeTo(const QzmFrame& frame, Bytes& out) {
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  LE::putU16(out, kVersion);
  LE::putU16(out, static_cast<uint16_t>(frame.type));
  LE::putU32(out, frame.requestId);
  LE::putU32(out, static_cast<uint32_t>(frame.payload.size()));
  out.insert(out.end(), frame.payload.begin(), frame.payload.end());
}

Bytes encode(const QzmFrame& frame) {
  Bytes out;
  out.reserve(kHeaderLength + frame.payload.size());
  encodeTo(frame, out);
  return out;
}

std::vector<QzmFrame> FrameParser::append(std::span<const uint8_t> chunk) {
  if (chunk.size() > kBufferLimit || buffer_.size() + chunk.size() > kBufferLimit) return overflow(buffer_);
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
  std::vector<QzmFrame> frames;
  size_t cursor = 0;
  const uint8_t* b = buffer_.data();
  while (buffer_.size() - cursor >= kHeaderLength) {
    const uint8_t* h = b + cursor;
    if (h[0] != 'Q' || h[1] != 'Z' || h[2] != 'M' || LE::u16(h + 3) != kVersion) {
      ++cursor;
      continue;
    }
    const uint32_t length = LE::u32(h + 11);
    if (length > kPayloadLimit) return overflow(buffer_);
    if (buffer_.size() - cursor < kHeaderLength + length) break;
    QzmFrame f;
    // A type outside the table still ends up with someone: as a fatal error
    // that keeps its id and payload.
    f.type = messageType(LE::u16(h + 5)).value_or(MessageType::fatalError);
    f.requestId = LE::u32(h + 7);
    f.payload.assign(h + kHeaderLength, h + kHeaderLength + length);
    frames.push_back(std::move(f));
    cursor += kHeaderLength + length;
  }
  if (cursor > 0) buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(cursor));
  return frames;
}

}  // namespace velmora::share::protocol
