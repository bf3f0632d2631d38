#include "protocol/messages.hpp"

#include <bit>
#include <cstring>

#include "velmora/utf8.hpp"

namespace velmora::share::protocol {
namespace {

using Unexpected = std::unexpected<DecodeError>;

void putF32(Bytes& out, float f) { LE::putU32(out, std::bit_cast<uint32_t>(f)); }

void putString(Bytes& out, std::string_view s) {
  LE::putU32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool containsIgnoringCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (equalsIgnoringCase(hay.substr(i, needle.size()), needle)) return true;
  return false;
}

Decoded<DisplayInfo> readDisplay(Decoder& d) {
  DisplayInfo info;
  auto displayId = d.u32();
  if (!displayId) return Unexpected(displayId.error());
  auto type = d.u8();
  if (!type) return Unexpected(type.error());
  auto flags = d.u32();
  if (!flags) return Unexpected(flags.error());
  auto state = d.u8();
  if (!state) return Unexpected(state.error());
  auto width = d.u32();
  if (!width) return Unexpected(width.error());
  auto height = d.u32();
  if (!height) return Unexpected(height.error());
  auto density = d.u32();
  if (!density) return Unexpected(density.error());
  auto rotation = d.u8();
  if (!rotation) return Unexpected(rotation.error());
  auto name = d.lengthPrefixedString();
  if (!name) return Unexpected(name.error());
  auto uniqueId = d.lengthPrefixedString();
  if (!uniqueId) return Unexpected(uniqueId.error());
  auto layerStack = d.u32();
  if (!layerStack) return Unexpected(layerStack.error());
  info.displayId = *displayId;
  info.type = *type;
  info.flags = *flags;
  info.state = *state;
  info.width = *width;
  info.height = *height;
  info.densityDpi = *density;
  info.rotation = *rotation;
  info.name = std::move(*name);
  info.uniqueId = std::move(*uniqueId);
  info.layerStack = *layerStack;
  return info;
}

}  // namespace

std::string DecodeError::description() const {
  switch (kind) {
    case Kind::truncated: return "truncated " + field;
    case Kind::invalidString: return "invalid string";
    case Kind::invalidDisplay: return "invalid display";
    case Kind::invalidPointerDelivery: return "invalid pointer delivery";
  }
  return {};
}

bool namedDesktop(std::string_view name, std::string_view uniqueId) {
  return equalsIgnoringCase(name, "Desktop") || containsIgnoringCase(uniqueId, ",Desktop");
}

bool DisplayInfo::isDesktop() const { return (flags & 0x40) != 0 || type == 7 || namedDesktop(name, uniqueId); }

Decoded<uint8_t> Decoder::u8() {
  if (bytes_.size() - offset_ < 1) return Unexpected(DecodeError::truncated("u8"));
  return bytes_[offset_++];
}

Decoded<uint16_t> Decoder::u16() {
  if (bytes_.size() - offset_ < 2) return Unexpected(DecodeError::truncated("u16"));
  const uint16_t v = LE::u16(bytes_.data() + offset_);
  offset_ += 2;
  return v;
}

Decoded<uint32_t> Decoder::u32(const char* field) {
  if (bytes_.size() - offset_ < 4) return Unexpected(DecodeError::truncated(field));
  const uint32_t v = LE::u32(bytes_.data() + offset_);
  offset_ += 4;
  return v;
}

Decoded<std::string> Decoder::lengthPrefixedString() {
  auto count = u32("u32");
  if (!count) return Unexpected(count.error());
  if (bytes_.size() - offset_ < *count) return Unexpected(DecodeError::truncated("string"));
  std::string s(reinterpret_cast<const char*>(bytes_.data() + offset_), *count);
  if (!utf8::valid(s)) return Unexpected(DecodeError::invalidString());
  offset_ += *count;
  return s;
}

namespace Messages {

Bytes hello(uint16_t version) {
  Bytes out;
  LE::putU16(out, version);
  return out;
}

Bytes selectDisplay(uint32_t displayId) {
  Bytes out;
  LE::putU32(out, displayId);
  return out;
}

Bytes createHidDevice(std::span<const uint8_t> descriptor) { return LE::lengthPrefixed(descriptor); }

Bytes destroyHidDevice(uint32_t deviceId) { return selectDisplay(deviceId); }

Bytes hidReport(uint32_t deviceId, std::span<const uint8_t> report) {
  Bytes out;
  LE::putU32(out, deviceId);
  const Bytes tail = LE::lengthPrefixed(report);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

Bytes pointerMoveRel(int32_t dx, int32_t dy) {
  Bytes out;
  LE::putU32(out, static_cast<uint32_t>(dx));
  LE::putU32(out, static_cast<uint32_t>(dy));
  return out;
}

Bytes pointerButton(uint32_t button, bool down) {
  Bytes out;
  LE::putU32(out, button);
  out.push_back(down ? 1 : 0);
  return out;
}

Bytes pointerScroll(float horizontal, float vertical) {
  Bytes out;
  putF32(out, horizontal);
  putF32(out, vertical);
  return out;
}

Bytes keyEvent(uint16_t keyCode, uint32_t metaState, uint8_t action, uint8_t repeatCount) {
  Bytes out;
  LE::putU16(out, keyCode);
  LE::putU32(out, metaState);
  out.push_back(action);
  out.push_back(repeatCount);
  return out;
}

Bytes pointerPlace(float u, float v) { return pointerScroll(u, v); }

Bytes pointerResult(PointerDeliveryStatus status, int32_t deliveredDx, int32_t deliveredDy) {
  Bytes out;
  out.push_back(static_cast<uint8_t>(status));
  LE::putU32(out, static_cast<uint32_t>(deliveredDx));
  LE::putU32(out, static_cast<uint32_t>(deliveredDy));
  return out;
}

Decoded<HelloAckInfo> decodeHelloAckInfo(std::span<const uint8_t> payload) {
  Decoder d(payload);
  auto version = d.u16();
  if (!version) return Unexpected(version.error());
  HelloAckInfo info{*version, {}};
  if (payload.size() - d.offset() >= 4) info.capabilities.rawValue = *d.u32();
  return info;
}

Decoded<uint16_t> decodeHelloAck(std::span<const uint8_t> payload) {
  auto info = decodeHelloAckInfo(payload);
  if (!info) return Unexpected(info.error());
  return info->version;
}

Decoded<std::vector<DisplayInfo>> decodeDisplayList(std::span<const uint8_t> payload) {
  Decoder d(payload);
  auto count = d.u32();
  if (!count) return Unexpected(count.error());
  if (*count > kMaxDisplays) return Unexpected(DecodeError::invalidDisplay());
  std::vector<DisplayInfo> out;
  out.reserve(*count);
  for (uint32_t i = 0; i < *count; ++i) {
    auto display = readDisplay(d);
    if (!display) return Unexpected(display.error());
    out.push_back(std::move(*display));
  }
  return out;
}

Decoded<DisplayInfo> decodeDisplay(std::span<const uint8_t> payload) {
  Decoder d(payload);
  return readDisplay(d);
}

Decoded<DisplayInfo> decodeDisplayChanged(std::span<const uint8_t> payload) { return decodeDisplay(payload); }

Decoded<uint32_t> decodeHidCreated(std::span<const uint8_t> payload) {
  Decoder d(payload);
  return d.u32();
}

Decoded<HidError> decodeHidError(std::span<const uint8_t> payload) {
  Decoder d(payload);
  auto deviceId = d.u32();
  if (!deviceId) return Unexpected(deviceId.error());
  auto code = d.u32();
  if (!code) return Unexpected(code.error());
  auto message = d.lengthPrefixedString();
  if (!message) return Unexpected(message.error());
  return HidError{*deviceId, *code, std::move(*message)};
}

Decoded<LogEvent> decodeLogEvent(std::span<const uint8_t> payload) {
  Decoder d(payload);
  auto level = d.u8();
  if (!level) return Unexpected(level.error());
  auto tag = d.lengthPrefixedString();
  if (!tag) return Unexpected(tag.error());
  auto message = d.lengthPrefixedString();
  if (!message) return Unexpected(message.error());
  return LogEvent{*level, std::move(*tag), std::move(*message)};
}

Decoded<FatalError> decodeFatalError(std::span<const uint8_t> payload) {
  Decoder d(payload);
  auto code = d.u32();
  if (!code) return Unexpected(code.error());
  auto message = d.lengthPrefixedString();
  if (!message) return Unexpected(message.error());
  return FatalError{*code, std::move(*message)};
}

Decoded<PointerResult> decodePointerResult(std::span<const uint8_t> payload) {
  Decoder d(payload);
  auto status = d.u8();
  if (!status) return Unexpected(status.error());
  if (*status > 2) return Unexpected(DecodeError::invalidPointerDelivery());
  auto dx = d.u32("i32");
  if (!dx) return Unexpected(dx.error());
  auto dy = d.u32("i32");
  if (!dy) return Unexpected(dy.error());
  return PointerResult{static_cast<PointerDeliveryStatus>(*status), static_cast<int32_t>(*dx),
                       static_cast<int32_t>(*dy)};
}

Decoded<KeyEvent> decodeKeyEvent(std::span<const uint8_t> payload) {
  Decoder d(payload);
  auto keyCode = d.u16();
  if (!keyCode) return Unexpected(keyCode.error());
  auto meta = d.u32();
  if (!meta) return Unexpected(meta.error());
  auto action = d.u8();
  if (!action) return Unexpected(action.error());
  auto repeat = d.u8();
  if (!repeat) return Unexpected(repeat.error());
  return KeyEvent{*keyCode, *meta, *action, *repeat};
}

void appendDisplay(Bytes& out, const DisplayInfo& x) {
  LE::putU32(out, x.displayId);
  out.push_back(x.type);
  LE::putU32(out, x.flags);
  out.push_back(x.state);
  LE::putU32(out, x.width);
  LE::putU32(out, x.height);
  LE::putU32(out, x.densityDpi);
  out.push_back(x.rotation);
  putString(out, x.name);
  putString(out, x.uniqueId);
  LE::putU32(out, x.layerStack);
}

Bytes displayList(std::span<const DisplayInfo> displays) {
  Bytes out;
  LE::putU32(out, static_cast<uint32_t>(displays.size()));
  for (const auto& d : displays) appendDisplay(out, d);
  return out;
}

}  // namespace Messages
}  // namespace velmora::share::protocol
