#include "plexa_bridge/complex_codec/wire.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace plexa_bridge::complex_codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes written(auto&& write) {
  Writer w = Writer::with_prefix({}, ComplexLimits{});
  auto status = write(w);
  EXPECT_TRUE(status) << (status ? "" : status.error().message);
  return w.take_buffer();
}

Reader reader(const Bytes& bytes, ComplexLimits limits = {}) { return *Reader::create(bytes, limits); }

std::string message(const PlexaError& e) { return e.message; }

TEST(Wire, VarintBytes) {
  const struct {
    std::uint64_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7f}},
      {128, {0x80, 0x01}},
      {300, {0xac, 0x02}},
      {std::numeric_limits<std::uint64_t>::max(), {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written([&](Writer& w) { return w.varint(c.value); }), c.bytes) << c.value;
    auto r = reader(c.bytes);
    EXPECT_EQ(r.varint().value(), c.value);
    EXPECT_EQ(r.remaining(), 0u);
  }
}

TEST(Wire, Varint128UsesMoreThanTenBytes) {
  // 2^64: the codec never produces it from JSON, but the writer takes 128 bits.
  Bytes b = written([](Writer& w) { return w.varint(0, 1); });
  EXPECT_EQ(b, (Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}));
}

TEST(Wire, ZigzagBytes) {
  const struct {
    std::int64_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {-1, {0x01}},
      {1, {0x02}},
      {-2, {0x03}},
      {-64, {0x7f}},
      {64, {0x80, 0x01}},
      {std::numeric_limits<std::int64_t>::min(), {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
      {std::numeric_limits<std::int64_t>::max(), {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written([&](Writer& w) { return w.zigzag(c.value); }), c.bytes) << c.value;
    EXPECT_EQ(reader(c.bytes).zigzag().value(), c.value);
  }
}

TEST(Wire, VarintDecodeErrors) {
  const struct {
    Bytes bytes;
    const char* error;  // nullptr: decodes to 0
  } cases[] = {
      {{0x80, 0x00}, nullptr},  // non-shortest forms are accepted
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}, "complex codec: varint exceeds 64 bits"},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x81}, "complex codec: varint is too long"},
      {{0x80}, "complex codec: truncated complex payload"},
      {{}, "complex codec: truncated complex payload"},
  };
  for (const auto& c : cases) {
    auto r = reader(c.bytes);
    auto v = r.varint();
    if (!c.error) {
      EXPECT_EQ(v.value(), 0u);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message, c.error);
      EXPECT_EQ(v.error().code, "command.invalid_args");
    }
  }
}

TEST(Wire, Strings) {
  EXPECT_EQ(written([](Writer& w) { return w.string("a\xc3\xa9"); }), (Bytes{0x03, 'a', 0xc3, 0xa9}));
  EXPECT_EQ(reader({0x03, 'a', 0xc3, 0xa9}).string().value(), "a\xc3\xa9");
  EXPECT_EQ(message(reader({0x02, 0xc3, 0x28}).string().error()), "complex codec: invalid UTF-8 string");
  EXPECT_EQ(message(reader({0x05, 'a'}).string().error()), "complex codec: truncated complex payload");
  ComplexLimits small;
  small.max_collection_len = 2;
  EXPECT_EQ(message(reader({0x03, 'a', 'b', 'c'}, small).string().error()),
            "complex codec: collection length exceeds 2");
  EXPECT_EQ(message(reader({0x03}, small).length().error()), "complex codec: collection length exceeds 2");
}

TEST(Wire, Floats) {
  EXPECT_EQ(written([](Writer& w) { return w.float32(1.0f); }), (Bytes{0x00, 0x00, 0x80, 0x3f}));
  EXPECT_EQ(written([](Writer& w) { return w.float64(1.0); }), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f}));
  EXPECT_EQ(written([](Writer& w) { return w.float64(-0.1); }),
            (Bytes{0x9a, 0x99, 0x99, 0x99, 0x99, 0x99, 0xb9, 0xbf}));
  // A single-precision 0.1 widens exactly.
  Bytes single = written([](Writer& w) { return w.float32(static_cast<float>(0.1)); });
  EXPECT_EQ(reader(single).float32().value(), 0.10000000149011612);
  EXPECT_EQ(message(reader({0, 0, 0}).float32().error()), "complex codec: truncated complex payload");
  EXPECT_EQ(message(reader({0, 0, 0, 0, 0, 0, 0}).float64().error()), "complex codec: truncated complex payload");
}

TEST(Wire, PayloadLimitBothWays) {
  ComplexLimits limits;
  limits.max_payload_bytes = 3;
  const Bytes prefix{9, 9, 9, 9, 9, 9, 9, 9};
  Writer w = Writer::with_prefix(prefix, limits);
  ASSERT_TRUE(w.string("ab"));  // the prefix does not count
  auto over = w.byte(1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "complex codec: payload exceeds 3 bytes");
  EXPECT_EQ(w.take_buffer(), (Bytes{9, 9, 9, 9, 9, 9, 9, 9, 2, 'a', 'b'}));

  const Bytes four{1, 2, 3, 4};
  auto r = Reader::create(four, limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "complex codec: payload exceeds 3 bytes");
}

TEST(Wire, CallerAreaFillsExactlyThenOverflows) {
  Bytes area(3, 0);
  Writer w(area, ComplexLimits{});
  ASSERT_TRUE(w.string("ab"));
  EXPECT_EQ(area, (Bytes{2, 'a', 'b'}));
  EXPECT_EQ(w.written(), 3u);
  auto over = w.byte(0);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "complex codec: caller buffer overflow: 4 bytes needed, 3 available");
}

}  // namespace
}  // namespace plexa_bridge::complex_codec
