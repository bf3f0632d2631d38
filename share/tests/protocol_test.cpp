#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/frames.hpp"
#include "protocol/messages.hpp"

namespace protocol_test {
using namespace velmora::share::protocol;

namespace {

Bytes frameBytes(uint16_t type, uint32_t id, const Bytes& payload, uint16_t version = 1) {
  Bytes out{'Q', 'Z', 'M'};
  LE::putU16(out, version);
  LE::putU16(out, type);
  LE::putU32(out, id);
  LE::putU32(out, static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes header(uint16_t type, uint32_t id, uint32_t length) {
  Bytes out{'Q', 'Z', 'M'};
  LE::putU16(out, 1);
  LE::putU16(out, type);
  LE::putU32(out, id);
  LE::putU32(out, length);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const QzmFrame kOverflow{MessageType::fatalError, 0, {}};

TEST(HelperFrames, WireBytes) {
  EXPECT_EQ(encode({MessageType::hello, 1, Messages::hello(1)}),
            (Bytes{'Q', 'Z', 'M', 1, 0, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0}));
  EXPECT_EQ(encode({MessageType::pointerResult, 0x01020304, {}}),
            (Bytes{'Q', 'Z', 'M', 1, 0, 0x09, 0x80, 4, 3, 2, 1, 0, 0, 0, 0}));
  EXPECT_EQ(LE::lengthPrefixed(Bytes{7, 8, 9}), (Bytes{3, 0, 0, 0, 7, 8, 9}));
  EXPECT_EQ(LE::lengthPrefixed(Bytes{}), (Bytes{0, 0, 0, 0}));
}

TEST(HelperFrames, MessageTypes) {
  ASSERT_EQ(allMessageTypes().size(), 22u);
  int requests = 0;
  for (MessageType t : allMessageTypes()) {
    EXPECT_EQ(messageType(static_cast<uint16_t>(t)), t);
    requests += isRequest(t);
  }
  EXPECT_EQ(requests, 13);
  EXPECT_TRUE(isRequest(MessageType::pointerPlace));
  EXPECT_FALSE(isRequest(MessageType::helloAck));
  for (uint16_t raw : {0x0000, 0x000E, 0x7FFF, 0x8000, 0x800A, 0xFFFF}) EXPECT_EQ(messageType(raw), std::nullopt) << raw;
  EXPECT_EQ(name(MessageType::listDisplays), "listDisplays");
  EXPECT_EQ(name(MessageType::pointerResult), "pointerResult");
}

TEST(HelperFrames, ParserChunking) {
  const Bytes ack = frameBytes(0x8001, 1, {1, 0, 1, 0, 0, 0});
  const Bytes empty = frameBytes(0x8006, 2, {});
  Bytes big(65536, 0xAB);
  Bytes bigPayload = big;
  struct Case {
    const char* what;
    std::vector<Bytes> chunks;
    std::vector<std::vector<QzmFrame>> results;  // one list per chunk
    size_t bufferedAfter;
  };
  const QzmFrame ackFrame{MessageType::helloAck, 1, {1, 0, 1, 0, 0, 0}};
  const QzmFrame emptyFrame{MessageType::pong, 2, {}};
  const Case cases[] = {
      {"an empty payload comes with its header", {empty}, {{emptyFrame}}, 0},
      {"a frame split over calls comes with its last byte",
       {Bytes(ack.begin(), ack.begin() + 3), Bytes(ack.begin() + 3, ack.begin() + 15), Bytes(ack.begin() + 15, ack.end())},
       {{}, {}, {ackFrame}}, 0},
      {"two frames in one chunk in stream order", {concat({ack, empty})}, {{ackFrame, emptyFrame}}, 0},
      {"stray bytes before a frame are skipped", {concat({Bytes{1, 2, 'Q', 'Z'}, ack})}, {{ackFrame}}, 0},
      {"a stray remainder of up to 14 bytes stays", {Bytes(14, 'x')}, {{}}, 14},
      {"15 stray bytes: one is ruled out", {Bytes(15, 'x')}, {{}}, 14},
      {"a version-2 header is skipped and the frame behind it found",
       {concat({frameBytes(0x8001, 9, {}, 2), ack})}, {{ackFrame}}, 0},
      {"unknown types arrive as fatal errors with their id and payload",
       {concat({frameBytes(0x0000, 5, {1}), frameBytes(0x000E, 6, {}), frameBytes(0x800A, 7, {2, 3})})},
       {{{MessageType::fatalError, 5, {1}}, {MessageType::fatalError, 6, {}}, {MessageType::fatalError, 7, {2, 3}}}}, 0},
      {"a payload of 65,536 bytes is accepted", {frameBytes(0x8007, 3, bigPayload)},
       {{{MessageType::logEvent, 3, bigPayload}}}, 0},
      {"a header announcing 65,537 bytes overflows before any payload", {header(0x8007, 3, 65537)}, {{kOverflow}}, 0},
      {"frames before an oversize header are dropped", {concat({ack, header(0x8007, 3, 70000)})}, {{kOverflow}}, 0},
      {"parsing goes on after an overflow", {header(0x8007, 3, 70000), ack}, {{kOverflow}, {ackFrame}}, 0},
      {"a chunk of 131,072 bytes is accepted", {Bytes(131072, 0)}, {{}}, 14},
      {"a chunk of 131,073 bytes overflows", {Bytes(131073, 0)}, {{kOverflow}}, 0},
      {"a buffer that would pass 131,072 bytes overflows",
       {Bytes(ack.begin(), ack.begin() + 14), Bytes(131059, 0)}, {{}, {kOverflow}}, 0},
      {"an incomplete payload waits", {Bytes(ack.begin(), ack.end() - 1)}, {{}}, ack.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameParser p;
    for (size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(p.append(c.chunks[i]), c.results[i]) << "chunk " << i;
    EXPECT_EQ(p.buffered(), c.bufferedAfter);
  }
}

TEST(HelperFrames, ByteByByteStreamOfMixedFrames) {
  std::vector<QzmFrame> sent;
  Bytes stream;
  for (uint32_t i = 1; i <= 50; ++i) {
    QzmFrame f{i % 2 ? MessageType::pointerResult : MessageType::logEvent, i, Bytes(i * 7 % 40, static_cast<uint8_t>(i))};
    encodeTo(f, stream);
    sent.push_back(f);
  }
  FrameParser p;
  std::vector<QzmFrame> got;
  for (uint8_t b : stream)
    for (auto& f : p.append(std::span<const uint8_t>(&b, 1))) got.push_back(std::move(f));
  EXPECT_EQ(got, sent);
  EXPECT_EQ(p.buffered(), 0u);
}

TEST(HelperPayloads, RequestBuilders) {
  EXPECT_EQ(Messages::pointerButton(1, true), (Bytes{1, 0, 0, 0, 1}));
  EXPECT_EQ(Messages::keyEvent(29, 1, 0, 0), (Bytes{0x1D, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Messages::hello(1), (Bytes{1, 0}));
  EXPECT_EQ(Messages::selectDisplay(0x0A0B0C0D), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
  EXPECT_EQ(Messages::pointerMoveRel(-1, 2), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}));
  EXPECT_EQ(Messages::pointerScroll(1.0f, -2.0f), (Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}));
  EXPECT_EQ(Messages::pointerPlace(0.5f, 0.0f), (Bytes{0, 0, 0, 0x3F, 0, 0, 0, 0}));
  EXPECT_EQ(Messages::hidReport(2, Bytes{9}), (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 9}));
  EXPECT_EQ(Messages::createHidDevice(Bytes{5, 6}), (Bytes{2, 0, 0, 0, 5, 6}));
  EXPECT_EQ(Messages::destroyHidDevice(3), (Bytes{3, 0, 0, 0}));
  EXPECT_EQ(Messages::pointerResult(PointerDeliveryStatus::partiallyDelivered, -5, 7),
            (Bytes{2, 0xFB, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}));
  EXPECT_EQ(Messages::decodeKeyEvent(Messages::keyEvent(0xBEEF, 0x12345678, 1, 200)),
            (Messages::KeyEvent{0xBEEF, 0x12345678, 1, 200}));
}

DisplayInfo display(uint32_t id, std::string name = "Built-in", std::string uniqueId = "local:0") {
  return {id, 1, 0x8, 2, 1080, 2400, 420, 0, std::move(name), std::move(uniqueId), 7};
}

TEST(HelperPayloads, DecodersReadWhatTheHelperWrites) {
  const std::vector<DisplayInfo> displays{display(0), display(3, "화면", "virtual:3")};
  EXPECT_EQ(Messages::decodeDisplayList(Messages::displayList(displays)), displays);
  Bytes one;
  Messages::appendDisplay(one, displays[1]);
  EXPECT_EQ(one.size(), 35u + 6 + 9);
  one.push_back(0xEE);  // bytes after the last field are ignored
  EXPECT_EQ(Messages::decodeDisplayChanged(one), displays[1]);
  EXPECT_EQ(Messages::decodeDisplayList(Bytes{0, 0, 0, 0}), std::vector<DisplayInfo>{});
  EXPECT_EQ(Messages::decodePointerResult(Messages::pointerResult(PointerDeliveryStatus::partiallyDelivered, -5, 7)),
            (Messages::PointerResult{PointerDeliveryStatus::partiallyDelivered, -5, 7}));

  struct Ack {
    Bytes payload;
    uint16_t version;
    uint32_t capabilities;
  };
  for (const auto& a : {Ack{{1, 0}, 1, 0}, Ack{{1, 0, 7}, 1, 0}, Ack{{1, 0, 7, 0, 0}, 1, 0},
                        Ack{{2, 0, 7, 0, 0, 0}, 2, 7}, Ack{{1, 0, 2, 0, 0, 0, 9}, 1, 2}}) {
    auto info = Messages::decodeHelloAckInfo(a.payload);
    ASSERT_TRUE(info) << a.payload.size();
    EXPECT_EQ(info->version, a.version);
    EXPECT_EQ(info->capabilities.rawValue, a.capabilities) << a.payload.size();
  }
  HelperCapabilities all{7};
  EXPECT_TRUE(all.contains(HelperCapabilities::semanticPointerResult) &&
              all.contains(HelperCapabilities::explicitPointerRouting) && all.contains(HelperCapabilities::pointerPlace));
  EXPECT_FALSE(HelperCapabilities{2}.contains(HelperCapabilities::semanticPointerResult));

  Bytes log{3};
  auto tag = LE::lengthPrefixed(Bytes{'n', 'e', 't'});
  log.insert(log.end(), tag.begin(), tag.end());
  log.insert(log.end(), {0, 0, 0, 0});
  EXPECT_EQ(Messages::decodeLogEvent(log), (Messages::LogEvent{3, "net", ""}));
  Bytes fatal{9, 0, 0, 0, 2, 0, 0, 0, 'n', 'o'};
  EXPECT_EQ(Messages::decodeFatalError(fatal), (Messages::FatalError{9, "no"}));
  Bytes hidError{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Messages::decodeHidError(hidError), (Messages::HidError{1, 2, ""}));
  EXPECT_EQ(Messages::decodeHidCreated(Bytes{4, 0, 0, 0}), 4u);
}

TEST(HelperPayloads, DecodeErrors) {
  using E = DecodeError;
  Bytes shortName;
  velmora::share::protocol::LE::putU32(shortName, 1);
  Messages::appendDisplay(shortName, display(1));
  shortName.resize(4 + 23 + 4 + 2);  // the name's count says 8, two bytes follow
  Bytes badUtf8;
  LE::putU32(badUtf8, 1);
  {
    DisplayInfo d = display(1);
    d.name = "\xFF";
    Messages::appendDisplay(badUtf8, d);
  }
  Bytes sixtyFive;
  LE::putU32(sixtyFive, 65);
  Bytes twoOfOne;
  LE::putU32(twoOfOne, 2);
  Messages::appendDisplay(twoOfOne, display(1));
  Bytes cutInFlags;
  LE::putU32(cutInFlags, 1);
  cutInFlags.insert(cutInFlags.end(), {1, 0, 0, 0, 1, 0xFF});
  Bytes cutInRotation;
  LE::putU32(cutInRotation, 1);
  Messages::appendDisplay(cutInRotation, display(1));
  cutInRotation.resize(4 + 22);

  struct Case {
    const char* what;
    std::expected<void, E> (*decode)(std::span<const uint8_t>);
    Bytes payload;
    E error;
  };
  auto list = +[](std::span<const uint8_t> p) -> std::expected<void, E> {
    auto r = Messages::decodeDisplayList(p);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  auto pointer = +[](std::span<const uint8_t> p) -> std::expected<void, E> {
    auto r = Messages::decodePointerResult(p);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  auto ack = +[](std::span<const uint8_t> p) -> std::expected<void, E> {
    auto r = Messages::decodeHelloAckInfo(p);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  auto key = +[](std::span<const uint8_t> p) -> std::expected<void, E> {
    auto r = Messages::decodeKeyEvent(p);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  auto logEvent = +[](std::span<const uint8_t> p) -> std::expected<void, E> {
    auto r = Messages::decodeLogEvent(p);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  auto fatal = +[](std::span<const uint8_t> p) -> std::expected<void, E> {
    auto r = Messages::decodeFatalError(p);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  const Case cases[] = {
      {"helloAck of one byte", ack, {1}, E::truncated("u16")},
      {"empty display list", list, {}, E::truncated("u32")},
      {"65 displays whatever follows", list, sixtyFive, E::invalidDisplay()},
      {"count 2 with one record", list, twoOfOne, E::truncated("u32")},
      {"a name longer than what remains", list, shortName, E::truncated("string")},
      {"a name of invalid UTF-8", list, badUtf8, E::invalidString()},
      {"cut inside a u32 field", list, cutInFlags, E::truncated("u32")},
      {"cut at a u8 field", list, cutInRotation, E::truncated("u8")},
      {"empty pointer result", pointer, {}, E::truncated("u8")},
      {"status byte 3", pointer, {3, 0, 0, 0, 0, 0, 0, 0, 0}, E::invalidPointerDelivery()},
      {"status with four bytes after it", pointer, {0, 1, 2, 3, 4}, E::truncated("i32")},
      {"key event without its repeat count", key, {1, 0, 0, 0, 0, 0, 0}, E::truncated("u8")},
      {"key event cut in its meta state", key, {1, 0, 0, 0}, E::truncated("u32")},
      {"empty log event", logEvent, {}, E::truncated("u8")},
      {"fatal error cut in its message", fatal, {1, 0, 0, 0, 5, 0, 0, 0, 'a'}, E::truncated("string")},
  };
  for (const auto& c : cases) {
    auto r = c.decode(c.payload);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what << ": " << r.error().description();
  }
}

TEST(HelperPayloads, DesktopDisplays) {
  struct Case {
    uint8_t type;
    uint32_t flags;
    const char* name;
    const char* uniqueId;
    bool desktop;
  };
  const Case cases[] = {
      {7, 0, "Phone", "local:0", true},         {1, 0x40, "Phone", "local:0", true},
      {1, 0, "DESKTOP", "local:0", true},       {1, 0, "Phone", "virtual:com.x,desktop", true},
      {1, 0, "Desktop 2", "local:0", false},    {1, 0x20, "Phone", "local:0", false},
      {1, 0, "Phone", "desktop", false},
  };
  for (const auto& c : cases) {
    DisplayInfo d = display(1, c.name, c.uniqueId);
    d.type = c.type;
    d.flags = c.flags;
    EXPECT_EQ(d.isDesktop(), c.desktop) << c.name << " " << c.uniqueId;
  }
}

}  // namespace
}  // namespace protocol_test
