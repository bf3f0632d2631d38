// Events as values: field meanings, raw-field limits and the serialised form.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "platform/input/event.hpp"

namespace velmora::platform::input {
namespace {

using Bytes = std::vector<uint8_t>;

void be(Bytes& b, uint64_t v, int n) {
  for (int s = (n - 1) * 8; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
// One record: kind, key (type bits and field number), value bytes.
Bytes record(uint16_t kind, uint16_t key, const Bytes& value) {
  Bytes b;
  be(b, kind, 2);
  be(b, key, 2);
  b.insert(b.end(), value.begin(), value.end());
  return b;
}
Bytes num(uint64_t v, int n) {
  Bytes b;
  be(b, v, n);
  return b;
}
Bytes data(std::initializer_list<Bytes> records) {
  Bytes b = num(2, 4);
  for (auto& r : records) b.insert(b.end(), r.begin(), r.end());
  return b;
}

TEST(InputEvent, TypeFlagsTimestampAndLocationAreAlsoTheirFields) {
  Event e;
  e.setIntegerField(field::eventType, type::dockSwipe);
  e.setIntegerField(field::flagsRecord, flags::command);
  e.setIntegerField(field::timestampRecord, 1234);
  e.setDoubleField(field::locationX, 10.5);
  e.setDoubleField(field::locationY, -3.25);
  EXPECT_EQ(e.type(), type::dockSwipe);
  EXPECT_EQ(e.flags(), flags::command);
  EXPECT_EQ(e.timestamp(), 1234u);
  EXPECT_EQ(e.location(), (Point{10.5, -3.25}));
  EXPECT_TRUE(e.fields().empty());
  EXPECT_EQ(e.integerField(field::eventType), type::dockSwipe);
}

TEST(InputEvent, FieldsReadAcrossKindsAndKeepUnknownNumbers) {
  Event e;
  e.setIntegerField(field::keyboardKeycode, 13);
  e.setDoubleField(124, -2.75);
  e.setIntegerField(9999, -5);
  EXPECT_EQ(e.integerField(field::keyboardKeycode), 13);
  EXPECT_EQ(e.doubleField(field::keyboardKeycode), 13.0);
  EXPECT_EQ(e.integerField(124), -2);  // truncated
  EXPECT_EQ(e.doubleField(124), -2.75);
  EXPECT_EQ(e.integerField(9999), -5);
  EXPECT_EQ(e.integerField(777), 0);
  EXPECT_FALSE(e.hasField(777));
  e.setDoubleField(field::keyboardKeycode, 4.0);  // a later set changes the kind
  EXPECT_EQ(e.doubleField(field::keyboardKeycode), 4.0);
  ASSERT_EQ(e.fields().size(), 3u);
  EXPECT_EQ(e.fields()[0].first, field::keyboardKeycode);
  EXPECT_EQ(e.fields()[2].first, 9999u);
}

TEST(InputEvent, RawFieldsOfOneByteOrOverTheLimitAreRefused) {
  struct Case {
    size_t length;
    bool taken;
  };
  for (Case c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{kMaxRawField, true}, Case{kMaxRawField + 1, false}}) {
    Event e;
    EXPECT_EQ(e.setRawField(4205, Bytes(c.length, 0xAB)), c.taken) << c.length;
    EXPECT_EQ(e.rawField(4205).has_value(), c.taken) << c.length;
  }
  Event e;
  EXPECT_FALSE(e.setRawField(field::eventType, {1, 2}));
  EXPECT_FALSE(e.setRawField(field::locationX, {1, 2}));
}

TEST(InputEvent, SerialisesRecordsInAscendingFieldOrder) {
  Event e = Event::ofType(type::keyDown, {1.5, 2});
  e.setFlags(0x100000);
  e.setTimestamp(7);
  e.setIntegerField(field::keyboardKeycode, 13);
  e.setDoubleField(124, 2.25);
  ASSERT_TRUE(e.setRawField(4205, {0xDE, 0xAD, 0xBE}));
  auto bytes = serialize(e);
  ASSERT_TRUE(bytes) << bytes.error();
  Bytes want = data({
      record(2, 0xC000 | 9, num(13, 8)),
      record(2, 0xC000 | 55, num(type::keyDown, 8)),
      record(1, 124, num(std::bit_cast<uint64_t>(2.25), 8)),
      record(3, 4205, {0xDE, 0xAD, 0xBE}),
      record(2, 0xC000 | 16380, num(0x100000, 8)),
      record(2, 0xC000 | 16381, num(7, 8)),
      record(1, 16382, num(std::bit_cast<uint64_t>(1.5), 8)),
      record(1, 16383, num(std::bit_cast<uint64_t>(2.0), 8)),
  });
  EXPECT_EQ(*bytes, want);
  auto back = deserialize(*bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, e);
}

TEST(InputEvent, FieldNumbersBeyondTheKeyCannotBeSerialised) {
  Event e;
  e.setIntegerField(0x4000, 1);
  EXPECT_FALSE(serialize(e));
}

TEST(InputEvent, ReaderTakesEveryFormOfTheTable) {
  Bytes in = data({
      record(1, 0xC000 | 41, num(0xFFFFFFFE, 4)),               // 4-byte integer, signed
      record(2, 0xC000 | 42, num(0x0102030405060708, 8)),       // 8-byte integer
      record(1, 0x4000 | 125, num(std::bit_cast<uint32_t>(0.5f), 4)),  // 4-byte value
      record(1, 126, num(std::bit_cast<uint64_t>(-1.0), 8)),   // double
      record(0, 200, {}),                                        // empty raw
      record(4, 4205, {1, 2, 3, 4}),                             // raw
      record(2, 0xC000 | 42, num(99, 8)),                        // replaces the earlier 42
      record(2, 0xC000 | 55, num(30, 8)),
  });
  auto e = deserialize(in);
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->integerField(41), -2);
  EXPECT_EQ(e->integerField(42), 99);
  EXPECT_EQ(e->doubleField(125), 0.5);
  EXPECT_EQ(e->doubleField(126), -1.0);
  EXPECT_EQ(e->rawField(200), Bytes{});
  EXPECT_EQ(e->rawField(4205), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(e->type(), 30u);
}

TEST(InputEvent, ReaderRefusesMalformedData) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes ok = data({record(2, 0xC000 | 9, num(1, 8))});
  std::vector<Case> cases{
      {"empty", {}},
      {"short header", {0, 0, 2}},
      {"header 3", num(3, 4)},
      {"key type 10", data({record(1, 0x8000 | 9, num(1, 4))})},
      {"integer kind 3", data({record(3, 0xC000 | 9, num(1, 3))})},
      {"4-byte type with kind 2", data({record(2, 0x4000 | 9, num(1, 8))})},
      {"one byte left", [&] { Bytes b = ok; b.push_back(0); return b; }()},
      {"three bytes left", [&] { Bytes b = ok; b.insert(b.end(), {0, 2, 0xC0}); return b; }()},
      {"integer value cut short", data({record(2, 0xC000 | 9, num(1, 7))})},
      {"raw value cut short", data({record(5, 4205, {1, 2, 3})})},
      {"raw flags", data({record(2, 16380, {0, 0})})},
  };
  for (const auto& c : cases) EXPECT_FALSE(deserialize(c.bytes)) << c.what;
  EXPECT_TRUE(deserialize(num(2, 4)));  // a header alone is an empty event
}

}  // namespace
}  // namespace velmora::platform::input
