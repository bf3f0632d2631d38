// The binary handlers built around a command body: the compact path, the
// complex path and the raw path, with their error texts and payload limit.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "plexa_bridge/command.hpp"
#include "test_json.hpp"
#include "test_records.hpp"

namespace plexa_bridge::command {
namespace {

using Bytes = std::vector<std::uint8_t>;
using frame_codec::DirectResponse;
using frame_codec::WrittenInBuffer;
using testing::ScanLibraryInput;
using testing::WallPackage;

const Bytes kHeader{1, 0, 0, 0, 0, 0, 0, 0};
const Bytes kEmptyRequest{0x01, 0x00};

std::vector<WallPackage> library() { return {testing::sample_package(1), testing::sample_package(2)}; }

Command library_command() {
  return build_command<ScanLibraryInput, std::vector<WallPackage>>(
      1, [](const ScanLibraryInput&) -> velmora::Result<std::vector<WallPackage>> { return library(); });
}

Bytes with_header(const Bytes& payload) {
  Bytes out = kHeader;
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

template <class T>
Bytes compact_bytes(const T& value) {
  Bytes out;
  auto w = compact::Writer::growing(out);
  EXPECT_TRUE(compact::write(w, value));
  return out;
}

// ---------------------------------------------------------------- compact path

struct Echo {
  std::string text;
};
constexpr auto describe(velmora::serde::of<Echo>) {
  return velmora::serde::record<Echo>("Echo", velmora::serde::field("text", &Echo::text));
}

// A command whose result is a string of n bytes: its encoding takes n plus the length's varint.
Command echo_command() {
  return build_command<Echo, std::string>(
      2, [](const Echo& in) -> velmora::Result<std::string> {
        if (in.text == "fail") return velmora::fail("본문 실패");
        if (in.text.rfind("len:", 0) == 0) return std::string(std::stoul(in.text.substr(4)), 'x');
        return in.text;
      });
}

Bytes echo_request(const std::string& text) {
  Bytes r = {0x02, 0x00};
  auto payload = compact_bytes(Echo{text});
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

TEST(CompactPath, LibraryCommandTakesIt) {
  Command c = library_command();
  EXPECT_FALSE(c.json_fallback);
  ASSERT_TRUE(c.frame_handler);
  ASSERT_TRUE(c.frame_into_handler);
  EXPECT_FALSE(c.raw_handler);  // no input fields

  auto response = c.frame_handler(kEmptyRequest);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(*response, with_header(compact_bytes(library())));
  // Bytes after the (empty) input are ignored.
  EXPECT_TRUE(c.frame_handler(Bytes{0x01, 0x00, 0xFF, 0xFF}));

  for (const Bytes& shorter : {Bytes{}, Bytes{0x01}}) {
    for (auto result : {c.frame_handler(shorter).error(), c.frame_into_handler(shorter, {}).error()}) {
      EXPECT_EQ(result.code, error::kInvalidArgs);
      EXPECT_EQ(result.message, kPayloadTooShort);
    }
  }
}

TEST(CompactPath, FrameIntoWritesInPlaceOrOwns) {
  Command c = library_command();
  const Bytes expected = with_header(compact_bytes(library()));

  Bytes buffer(expected.size() + 10, 0xEE);
  auto in_place = c.frame_into_handler(kEmptyRequest, buffer);
  ASSERT_TRUE(in_place);
  ASSERT_TRUE(std::holds_alternative<WrittenInBuffer>(*in_place));
  EXPECT_EQ(std::get<WrittenInBuffer>(*in_place).length, expected.size());
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + expected.size()), expected);

  for (std::size_t size : {std::size_t{7}, expected.size() - 1}) {
    Bytes small(size);
    auto owned = c.frame_into_handler(kEmptyRequest, small);
    ASSERT_TRUE(owned);
    ASSERT_TRUE(std::holds_alternative<Bytes>(*owned)) << size;
    EXPECT_EQ(std::get<Bytes>(*owned), expected);
  }
}

TEST(CompactPath, PayloadLimitAtTheEdge) {
  Command c = echo_command();
  ASSERT_TRUE(c.frame_handler);
  // 1,048,565 bytes of text plus a 3-byte length: 1,048,568 encoded, 1,048,576 with the header.
  auto at_edge = c.frame_handler(echo_request("len:1048565"));
  ASSERT_TRUE(at_edge) << at_edge.error().message;
  EXPECT_EQ(at_edge->size(), limits::MAX_PAYLOAD_BYTES);

  Bytes big(limits::MAX_PAYLOAD_BYTES + 64);
  auto into = c.frame_into_handler(echo_request("len:1048565"), big);
  ASSERT_TRUE(into);
  EXPECT_EQ(std::get<WrittenInBuffer>(*into).length, limits::MAX_PAYLOAD_BYTES);

  for (auto over : {c.frame_handler(echo_request("len:1048566")).error(),
                    c.frame_into_handler(echo_request("len:1048566"), big).error()}) {
    EXPECT_EQ(over.code, error::kPayloadTooLarge);
    EXPECT_EQ(over.message, "payload 1048577B exceeds max payload 1048576B");
  }
}

TEST(CompactPath, ArgumentAndBodyErrors) {
  Command c = echo_command();
  auto echoed = c.frame_handler(echo_request("안녕"));
  ASSERT_TRUE(echoed);
  EXPECT_EQ(*echoed, with_header(compact_bytes(std::string("안녕"))));

  auto body = c.frame_handler(echo_request("fail")).error();
  EXPECT_EQ(body.code, error::kInternal);
  EXPECT_EQ(body.message, "본문 실패");

  auto truncated = c.frame_handler(Bytes{0x02, 0x00, 0x05, 'a'}).error();
  EXPECT_EQ(truncated.code, error::kInvalidArgs);
  EXPECT_EQ(truncated.message, "compact decode: unexpected end of input");
}

// ---------------------------------------------------------------- complex path

// A map of lists is beyond the compact encoding but within the complex codec.
struct Tags {
  std::map<std::string, std::vector<std::string>> tags;
  bool operator==(const Tags&) const = default;
};
constexpr auto describe(velmora::serde::of<Tags>) {
  return velmora::serde::record<Tags>("Tags", velmora::serde::field("tags", &Tags::tags));
}

Command tags_command(std::size_t filler = 0) {
  return build_command<Tags, Tags>(3, [filler](const Tags& in) -> velmora::Result<Tags> {
    if (in.tags.contains("fail")) return velmora::fail("태그 실패");
    Tags out = in;
    if (filler > 0) out.tags["filler"] = {std::string(filler, 'y')};
    return out;
  });
}

Bytes tags_request(const Tags& tags) {
  auto [schema, defs] = schema::schema_value<Tags>();
  auto codec = complex_codec::CompiledComplex::make(schema, defs);
  auto bytes = codec.encode_direct_prefixed(tags, Bytes{0x03, 0x00}, complex_codec::ComplexLimits::command());
  EXPECT_TRUE(bytes) << bytes.error().message;
  return *bytes;
}

TEST(ComplexPath, FrameHandlersRoundTrip) {
  const Command c = tags_command();
  EXPECT_FALSE(c.json_fallback);
  ASSERT_TRUE(c.frame_handler);
  const Tags tags{{{"a", {"x", "y"}}, {"b", {}}}};
  const Bytes request = tags_request(tags);

  auto response = c.frame_handler(request);
  ASSERT_TRUE(response) << response.error().message;
  ASSERT_GE(response->size(), 8u);
  EXPECT_EQ(Bytes(response->begin(), response->begin() + 8), kHeader);
  // The response carries the same value in the same form as the request.
  EXPECT_EQ(Bytes(response->begin() + 8, response->end()), Bytes(request.begin() + 2, request.end()));

  Bytes buffer(response->size());
  auto in_place = c.frame_into_handler(request, buffer);
  ASSERT_TRUE(in_place);
  EXPECT_EQ(std::get<WrittenInBuffer>(*in_place).length, response->size());
  EXPECT_EQ(buffer, *response);

  Bytes seven(7);
  auto owned = c.frame_into_handler(request, seven);
  ASSERT_TRUE(owned);
  EXPECT_EQ(std::get<Bytes>(*owned), *response);
  Bytes short_by_one(response->size() - 1);
  EXPECT_EQ(std::get<Bytes>(*c.frame_into_handler(request, short_by_one)), *response);
}

TEST(ComplexPath, Errors) {
  const Command c = tags_command();
  for (const Bytes& shorter : {Bytes{}, Bytes{0x03}}) {
    EXPECT_EQ(c.frame_handler(shorter).error().message, kPayloadTooShort);
    EXPECT_EQ(c.frame_into_handler(shorter, {}).error().message, kPayloadTooShort);
  }
  auto body = c.frame_handler(tags_request(Tags{{{"fail", {}}}})).error();
  EXPECT_EQ(body.code, error::kInternal);
  EXPECT_EQ(body.message, "태그 실패");

  auto garbage = c.frame_handler(Bytes{0x03, 0x00, 0xFF}).error();
  EXPECT_EQ(garbage.code, error::kInvalidArgs);
  EXPECT_EQ(garbage.message.rfind("complex codec: ", 0), 0u) << garbage.message;

  // A payload within the codec's own limit whose response, header included,
  // is over it is refused after the body ran.
  auto [schema, defs] = schema::schema_value<Tags>();
  auto codec = complex_codec::CompiledComplex::make(schema, defs);
  const Tags probe{{{"filler", {std::string(200'000, 'y')}}}};
  const std::size_t overhead =
      codec.encode_direct_prefixed(probe, Bytes{}, complex_codec::ComplexLimits::command())->size() - 200'000;
  const Command big = tags_command(limits::MAX_PAYLOAD_BYTES - 4 - overhead);
  Bytes buffer(limits::MAX_PAYLOAD_BYTES + 64);
  for (auto over : {big.frame_handler(tags_request(Tags{})).error(),
                    big.frame_into_handler(tags_request(Tags{}), buffer).error()}) {
    EXPECT_EQ(over.code, error::kPayloadTooLarge) << over.message;
    EXPECT_EQ(over.message, "payload 1048580B exceeds max payload 1048576B");
  }
}

// ---------------------------------------------------------------- raw path

struct Pair {
  std::int32_t a = 0;
  std::uint32_t b = 0;
};
constexpr auto describe(velmora::serde::of<Pair>) {
  using namespace velmora::serde;
  return record<Pair>("Pair", field("a", &Pair::a), field("b", &Pair::b));
}
struct Flag {
  bool ok = false;
};
constexpr auto describe(velmora::serde::of<Flag>) {
  return velmora::serde::record<Flag>("Flag", velmora::serde::field("ok", &Flag::ok));
}
struct Sum {
  std::int64_t total = 0;
};
constexpr auto describe(velmora::serde::of<Sum>) {
  return velmora::serde::record<Sum>("Sum", velmora::serde::field("total", &Sum::total));
}
struct Floats {
  double wide = 0;
  float narrow = 0;
  bool flip = false;
};
constexpr auto describe(velmora::serde::of<Floats>) {
  using namespace velmora::serde;
  return record<Floats>("Floats", field("wide", &Floats::wide), field("narrow", &Floats::narrow),
                        field("flip", &Floats::flip));
}
struct Narrow {
  float value = 0;
};
constexpr auto describe(velmora::serde::of<Narrow>) {
  return velmora::serde::record<Narrow>("Narrow", velmora::serde::field("value", &Narrow::value));
}

TEST(RawPath, SlotsKindsAndOutputs) {
  const Command sum = build_command<Pair, Sum>(
      4, [](const Pair& p) -> velmora::Result<Sum> { return Sum{std::int64_t{p.a} + p.b}; });
  ASSERT_TRUE(sum.raw_handler);
  EXPECT_EQ(sum.raw_input_kinds,
            (std::vector{frame_codec::RawFieldKind::Signed, frame_codec::RawFieldKind::Unsigned}));
  const std::uint64_t minus_five = static_cast<std::uint64_t>(std::int64_t{-5});
  auto total = sum.raw_handler(std::vector<std::uint64_t>{minus_five, 3});
  ASSERT_TRUE(total) << total.error().message;
  EXPECT_EQ(static_cast<std::int64_t>(*total), -2);

  auto slots = sum.raw_handler(std::vector<std::uint64_t>{1, 2, 3}).error();
  EXPECT_EQ(slots.code, error::kInvalidArgs);
  EXPECT_EQ(slots.message, "raw invoke: expected 2 slots, got 3");
  // A word that does not fit the field's type is an argument error.
  EXPECT_EQ(sum.raw_handler(std::vector<std::uint64_t>{1, std::uint64_t{1} << 40}).error().code, error::kInvalidArgs);

  const Command positive = build_command<Sum, Flag>(
      5, [](const Sum& s) -> velmora::Result<Flag> { return Flag{s.total > 0}; });
  EXPECT_EQ(positive.raw_handler(std::vector<std::uint64_t>{7}).value(), 1u);
  EXPECT_EQ(positive.raw_handler(std::vector<std::uint64_t>{0}).value(), 0u);

  // A bare number has no fields to carry: the answer is 0.
  const Command bare = build_command<Sum, std::int64_t>(
      6, [](const Sum& s) -> velmora::Result<std::int64_t> { return s.total * 2; });
  ASSERT_TRUE(bare.raw_handler);
  EXPECT_EQ(bare.raw_handler(std::vector<std::uint64_t>{21}).value(), 0u);

  const Command floats = build_command<Floats, Narrow>(7, [](const Floats& f) -> velmora::Result<Narrow> {
    return Narrow{static_cast<float>(f.wide + f.narrow + (f.flip ? 1 : 0))};
  });
  ASSERT_TRUE(floats.raw_handler);
  EXPECT_EQ(floats.raw_input_kinds, (std::vector{frame_codec::RawFieldKind::F64, frame_codec::RawFieldKind::F32,
                                                 frame_codec::RawFieldKind::Bool}));
  auto word = floats.raw_handler(
      std::vector<std::uint64_t>{std::bit_cast<std::uint64_t>(1.5), std::bit_cast<std::uint64_t>(0.25), 9});
  ASSERT_TRUE(word);
  // The 32-bit result comes back widened to a 64-bit float.
  EXPECT_EQ(std::bit_cast<double>(*word), 2.75);
}

TEST(RawPath, OnlyForSmallScalarRecords) {
  EXPECT_FALSE(library_command().raw_handler);  // no input fields
  EXPECT_FALSE(echo_command().raw_handler);     // a text field
  const Command body_error = build_command<Sum, Flag>(
      8, [](const Sum&) -> velmora::Result<Flag> { return velmora::fail("안 됨"); });
  auto e = body_error.raw_handler(std::vector<std::uint64_t>{1}).error();
  EXPECT_EQ(e.code, error::kInternal);
  EXPECT_EQ(e.message, "안 됨");
}

TEST(RawPath, DecodeRawOutput) {
  using frame_codec::RawFieldKind;
  EXPECT_EQ(decode_raw_output(Bytes{0x03}, RawFieldKind::Signed), static_cast<std::uint64_t>(std::int64_t{-2}));
  EXPECT_EQ(decode_raw_output(Bytes{0xAC, 0x02}, RawFieldKind::Unsigned), 300u);
  Bytes f64(8);
  const double d = -0.5;
  std::memcpy(f64.data(), &d, 8);
  EXPECT_EQ(decode_raw_output(f64, RawFieldKind::F64), std::bit_cast<std::uint64_t>(d));
  EXPECT_EQ(decode_raw_output(Bytes{0x00, 0x00, 0x80, 0x3F}, RawFieldKind::F32), std::bit_cast<std::uint64_t>(1.0));
  EXPECT_EQ(decode_raw_output(Bytes{0x02}, RawFieldKind::Bool), 1u);
  EXPECT_EQ(decode_raw_output(Bytes{0x00}, RawFieldKind::Bool), 0u);
}

}  // namespace
}  // namespace plexa_bridge::command
