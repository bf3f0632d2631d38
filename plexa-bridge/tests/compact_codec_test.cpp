#include "plexa_bridge/compact_codec.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>

#include "test_records.hpp"

namespace plexa_bridge::compact {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::WallPackage;

template <class T>
Bytes encode(const T& value) {
  Bytes out;
  auto w = Writer::growing(out);
  EXPECT_TRUE(write(w, value));
  return out;
}

struct Mixed {
  std::int32_t a = 0;
  std::optional<std::uint16_t> b;
  double c = 0;
  float d = 0;
  std::map<std::string, bool> e;
  bool operator==(const Mixed&) const = default;
};
constexpr auto describe(velmora::serde::of<Mixed>) {
  using namespace velmora::serde;
  return record<Mixed>("Mixed", field("a", &Mixed::a), field("b", &Mixed::b), field("c", &Mixed::c),
                       field("d", &Mixed::d), field("e", &Mixed::e));
}

TEST(CompactCodec, ScalarForms) {
  EXPECT_EQ(encode<std::uint64_t>(0), Bytes({0x00}));
  EXPECT_EQ(encode<std::uint64_t>(127), Bytes({0x7F}));
  EXPECT_EQ(encode<std::uint64_t>(128), Bytes({0x80, 0x01}));
  EXPECT_EQ(encode<std::uint64_t>(300), Bytes({0xAC, 0x02}));
  EXPECT_EQ(encode(std::numeric_limits<std::uint64_t>::max()),
            Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
  // Zigzag: 0, -1, 1, -2, 2 become 0, 1, 2, 3, 4.
  EXPECT_EQ(encode<std::int64_t>(-1), Bytes({0x01}));
  EXPECT_EQ(encode<std::int32_t>(2), Bytes({0x04}));
  EXPECT_EQ(encode<std::int64_t>(-64), Bytes({0x7F}));
  EXPECT_EQ(encode<std::int64_t>(64), Bytes({0x80, 0x01}));
  EXPECT_EQ(encode(true), Bytes({0x01}));
  EXPECT_EQ(encode(1.0f), Bytes({0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(encode(1.0), Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(encode(std::string("hé")), Bytes({0x03, 'h', 0xC3, 0xA9}));
  EXPECT_EQ(encode(std::optional<std::string>()), Bytes({0x00}));
  EXPECT_EQ(encode(std::optional<std::string>("x")), Bytes({0x01, 0x01, 'x'}));
  EXPECT_EQ(encode(std::map<std::string, bool>{{"b", true}, {"a", false}}), Bytes({0x02, 0x01, 'a', 0x00, 0x01, 'b', 0x01}));
  EXPECT_EQ(encode(testing::ScanLibraryInput{}), Bytes{});

  const Mixed m{-3, 9, 0.5, -2.0f, {{"k", true}}};
  auto bytes = encode(m);
  EXPECT_EQ(bytes, Bytes({0x05, 0x01, 0x09, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0, 0, 0, 0xC0, 0x01, 0x01, 'k', 0x01}));
  EXPECT_EQ(read<Mixed>(bytes), m);
}

TEST(CompactCodec, WallPackageLayoutAndRoundTrip) {
  WallPackage p;
  p.id = "ab";
  p.title = "T";
  p.path = "/p";
  p.entryPath = "/p/v.mp4";
  p.packageType = "video";
  p.gravity = "cover";
  p.platforms = {"macos"};
  p.audioResponsive = true;
  Bytes expected = {0x02, 'a', 'b', 0x01, 'T', 0x02, '/', 'p', 0x00, 0x01, 0x08, '/', 'p', '/', 'v', '.', 'm', 'p', '4'};
  for (const char* s : {"video", "cover"}) {
    expected.push_back(static_cast<std::uint8_t>(std::strlen(s)));
    expected.insert(expected.end(), s, s + std::strlen(s));
  }
  expected.insert(expected.end(), {0x01, 0x05, 'm', 'a', 'c', 'o', 's', 0x00, 0x01, 0x00});
  EXPECT_EQ(encode(p), expected);

  std::vector<WallPackage> many;
  for (int i = 0; i < 200; ++i) many.push_back(testing::sample_package(i));
  auto bytes = encode(many);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xC8);
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(size_of(many).value(), bytes.size());
  EXPECT_EQ(read<std::vector<WallPackage>>(bytes), many);
}

TEST(CompactCodec, FixedAreaFailsWhenFull) {
  const std::string text = "hello";
  std::array<std::uint8_t, 6> fits{};
  auto w = Writer::fixed(fits);
  ASSERT_TRUE(write(w, text));
  EXPECT_EQ(w.written(), 6u);

  std::array<std::uint8_t, 5> small{};
  auto w2 = Writer::fixed(small);
  auto st = write(w2, text);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().buffer_full);
  EXPECT_EQ(st.error().message, kBufferFull);
}

TEST(CompactCodec, DecodeErrors) {
  struct Case {
    Bytes bytes;
    std::string error;
  };
  const Case strings[] = {
      {{}, "unexpected end of input"},
      {{0x05, 'a'}, "unexpected end of input"},
      {{0x02, 0xC3, 0x28}, "invalid UTF-8 in text"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, "varint exceeds 64 bits"},
      {{0x80, 0x80}, "unexpected end of input"},
  };
  for (const auto& c : strings) {
    auto r = read<std::string>(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(read<bool>(Bytes{0x02}).error(), "invalid boolean byte 0x02");
  EXPECT_EQ(read<std::optional<bool>>(Bytes{0x07}).error(), "invalid option tag 0x07");
  EXPECT_EQ(read<std::uint8_t>(Bytes{0x80, 0x02}).error(), "integer 256 out of range for uint8");
  EXPECT_EQ(read<std::int32_t>(encode<std::int64_t>(std::int64_t{1} << 40)).error(),
            "integer 1099511627776 out of range for int32");
  const Bytes twice{0x02, 0x01, 'a', 0x00, 0x01, 'a', 0x01};
  using Flags = std::map<std::string, bool>;
  EXPECT_EQ(read<Flags>(twice).error(), "duplicate map key `a`");
  // A count the input cannot hold is refused before anything is allocated.
  EXPECT_EQ(read<std::vector<std::string>>(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}).error(),
            "sequence of 4294967295 elements exceeds what the input can hold");
  EXPECT_FALSE(read<std::vector<testing::ScanLibraryInput>>(encode<std::uint64_t>(kMaxEmptyElements + 1)));
  EXPECT_EQ(read<std::vector<testing::ScanLibraryInput>>(encode<std::uint64_t>(3))->size(), 3u);
}

}  // namespace
}  // namespace plexa_bridge::compact
