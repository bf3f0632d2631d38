#include "plexa_bridge/frame_codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "plexa_bridge/command.hpp"
#include "test_json.hpp"

namespace plexa_bridge::frame_codec {
namespace {

using testing::J;
using testing::text;
using Bytes = std::vector<std::uint8_t>;

const Json kFixedSchema = J(
    R"({"type":"object","required":["a","b","c"],"properties":{"a":{"type":"boolean"},)"
    R"("b":{"type":"integer","format":"int64"},"c":{"type":"integer","format":"int32"}}})");
const Json kVarSchema = J(
    R"({"type":"object","required":["a","b","c","d"],"properties":{"a":{"type":"boolean"},)"
    R"("b":{"type":"integer","format":"int64"},"c":{"type":"integer","format":"int32"},"d":{"type":"string"}}})");

template <class T>
void put(Bytes& b, std::size_t at, T v) {
  if (b.size() < at + sizeof(T)) b.resize(at + sizeof(T));
  std::memcpy(b.data() + at, &v, sizeof(T));
}

TEST(FrameCodec, WireKinds) {
  struct Case {
    const char* schema;
    std::optional<WireFieldKind> kind;
  };
  const Case cases[] = {
      {R"({"type":"integer","format":"int64"})", WireFieldKind::I64},
      {R"({"type":"integer","format":"uint64"})", WireFieldKind::I32},
      {R"({"type":"integer"})", WireFieldKind::I32},
      {R"({"type":"number","format":"double"})", WireFieldKind::F64},
      {R"({"type":"number","format":"float"})", WireFieldKind::F32},
      {R"({"type":"boolean"})", WireFieldKind::Bool},
      {R"({"type":"string"})", WireFieldKind::Str},
      {R"({"type":"array","items":{"type":"integer"}})", WireFieldKind::I64List},
      {R"({"type":"array","items":{"type":"integer","format":"int32"}})", WireFieldKind::I32List},
      {R"({"type":"array","items":{"type":"integer","format":"uint64"}})", std::nullopt},
      {R"({"type":"array","items":{"type":"number"}})", WireFieldKind::F64List},
      {R"({"type":"array","items":{"type":"number","format":"float"}})", std::nullopt},
      {R"({"type":"array","items":{"type":"boolean"}})", WireFieldKind::BoolList},
      {R"({"type":"array","items":{"type":"string"}})", std::nullopt},
      {R"({"type":"array"})", std::nullopt},
      {R"({"type":"object"})", std::nullopt},
      {R"({"type":["string","null"]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(wire_kind_from_schema(J(c.schema)), c.kind) << c.schema;
}

TEST(FrameCodec, FixedLayoutTier1) {
  auto layout = lay_out({{"a", WireFieldKind::Bool}, {"b", WireFieldKind::I64}, {"c", WireFieldKind::I32}});
  ASSERT_EQ(layout.fixed.size(), 3u);
  EXPECT_EQ(layout.fixed[0].offset, 8u);
  EXPECT_EQ(layout.fixed[1].offset, 16u);
  EXPECT_EQ(layout.fixed[2].offset, 24u);
  EXPECT_EQ(layout.fixed_size, 28u);

  auto decoder = build_frame_decoder(kFixedSchema);
  EXPECT_EQ(decoder.tier, 0);
  Bytes frame(28, 0xEE);  // header and gaps are never read
  frame[8] = 2;
  put<std::int64_t>(frame, 16, -5);
  put<std::int32_t>(frame, 24, 77);
  auto args = decoder.decode(frame);
  ASSERT_TRUE(args) << args.error().message;
  EXPECT_EQ(text(*args), R"({"a":true,"b":-5,"c":77})");

  frame.pop_back();
  auto truncated = decoder.decode(frame);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().code, error::kInvalidArgs);
  EXPECT_EQ(truncated.error().message, "frame: payload truncated");
}

TEST(FrameCodec, VariableFieldTier2) {
  auto decoder = build_frame_decoder(kVarSchema);
  EXPECT_EQ(decoder.tier, 1);
  Bytes frame(28, 0);
  put<std::uint32_t>(frame, 28, 6);
  for (char ch : std::string("배경")) frame.push_back(static_cast<std::uint8_t>(ch));
  auto args = decoder.decode(frame);
  ASSERT_TRUE(args) << args.error().message;
  EXPECT_EQ(text(*args), R"({"a":false,"b":0,"c":0,"d":"배경"})");

  struct Case {
    Bytes frame;
    std::string_view message;
  };
  Bytes bad_utf8(28, 0);
  put<std::uint32_t>(bad_utf8, 28, 1);
  bad_utf8.push_back(0xFF);
  Bytes short_data(28, 0);
  put<std::uint32_t>(short_data, 28, 5);
  short_data.push_back('x');
  const Case cases[] = {
      {Bytes(30, 0), "frame: payload truncated at var-field length"},
      {short_data, "frame: payload truncated at var-field data"},
      {bad_utf8, "frame: invalid UTF-8 in string field"},
  };
  for (const auto& c : cases) {
    auto r = decoder.decode(c.frame);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(FrameCodec, ListsAndNonFiniteNumbers) {
  auto decoder = build_frame_decoder(J(
      R"({"type":"object","required":["x","l","f"],"properties":{"x":{"type":"number","format":"double"},)"
      R"("l":{"type":"array","items":{"type":"integer","format":"int32"}},"f":{"type":"array","items":{"type":"number"}}}})"));
  Bytes frame(16, 0);
  put(frame, 8, std::numeric_limits<double>::quiet_NaN());
  put<std::uint32_t>(frame, 16, 8);
  put<std::int32_t>(frame, 20, -1);
  put<std::int32_t>(frame, 24, 2);
  put<std::uint32_t>(frame, 28, 8);
  put(frame, 32, std::numeric_limits<double>::infinity());
  auto args = decoder.decode(frame);
  ASSERT_TRUE(args) << args.error().message;
  EXPECT_EQ(text(*args), R"({"x":null,"l":[-1,2],"f":[null]})");

  Bytes six(16, 0);
  put<std::uint32_t>(six, 16, 6);
  six.resize(26);
  auto r = decoder.decode(six);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "frame: data length not a multiple of 4");
}

TEST(FrameCodec, Tier3AndSchemasWithoutLayout) {
  auto optional_member = J(R"({"type":"object","required":["a"],"properties":{"a":{"type":"boolean"},"b":{"type":"boolean"}}})");
  EXPECT_EQ(build_frame_decoder(optional_member).tier, 2);
  auto tier3 = build_frame_decoder(optional_member).decode;

  auto ok = tier3(Bytes{9, 9, ' ', '[', '1', ']', ' '});
  ASSERT_TRUE(ok);
  EXPECT_EQ(text(*ok), "[1]");
  struct Case {
    Bytes frame;
    std::string_view prefix;
  };
  const Case cases[] = {
      {Bytes{1}, "frame tier3: payload too short for command_id"},
      {Bytes{1, 2}, "frame tier3: JSON parse failed: "},
      {Bytes{1, 2, '1', ' ', '2'}, "frame tier3: JSON parse failed: "},
      {Bytes{1, 2, '"', 0xC3, '"'}, "frame tier3: invalid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = tier3(c.frame);
    ASSERT_FALSE(r) << c.prefix;
    EXPECT_EQ(r.error().code, error::kInvalidArgs);
    EXPECT_EQ(r.error().message.substr(0, c.prefix.size()), c.prefix);
    if (c.prefix.back() == ' ') {
      EXPECT_GT(r.error().message.size(), c.prefix.size());
    }
  }

  auto none = build_frame_decoder(J(R"({"type":"object"})"));
  EXPECT_EQ(none.tier, 2);
  auto r = none.decode(Bytes{0, 0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, error::kInternal);
  EXPECT_EQ(r.error().message, "no properties in input schema");

  auto empty = build_frame_decoder(J(R"({"type":"object","properties":{}})"));
  EXPECT_EQ(empty.tier, 0);
  EXPECT_EQ(text(*empty.decode(Bytes{})), "{}");
}

TEST(FrameCodec, ResponseEncoders) {
  auto json = build_frame_response_encoder(J("{}"), true)(J(R"({"a":1})"));
  Bytes expected{1, 0, 0, 0, 7, 0, 0, 0};
  for (char ch : std::string(R"({"a":1})")) expected.push_back(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(json, expected);

  EXPECT_EQ(build_frame_response_encoder(J(R"({"type":"array"})"), false)(J("[1,2]")), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));

  auto encoder = build_frame_response_encoder(
      J(R"({"type":"object","required":["big","low","s","l"],"properties":{"big":{"type":"integer","format":"int64"},)"
        R"("low":{"type":"integer","format":"uint64"},"opt":{"type":"boolean"},"s":{"type":"string"},)"
        R"("l":{"type":"array","items":{"type":"boolean"}}}})"),
      false);
  // 18446744073709551615 does not fit an I64 field; 4294967297 in an I32 field keeps its low 32 bits.
  auto frame = encoder(J(R"({"big":18446744073709551615,"low":4294967297,"opt":true,"s":7,"l":[true,1,false]})"));
  Bytes want(20, 0);
  want[0] = 1;
  put<std::int32_t>(want, 16, 1);
  put<std::uint32_t>(want, 20, 0);
  put<std::uint32_t>(want, 24, 3);
  want.insert(want.end(), {1, 0, 0});
  EXPECT_EQ(frame, want);
}

TEST(FrameCodec, CompactEncodingCheck) {
  struct Case {
    const char* schema;
    bool supported;
  };
  const Json definitions = J(R"({"Rec":{"type":"object","properties":{"a":{"type":"string"}}},)"
                             R"("Deep":{"type":"object","properties":{"m":{"type":"object","additionalProperties":{"type":"array"}}}}})");
  const Case cases[] = {
      {R"({"type":"object"})", true},
      {R"({"type":"array","items":{"$ref":"#/definitions/Rec"}})", true},
      {R"({"type":"array","items":{"$ref":"#/definitions/Deep"}})", false},
      {R"({"type":"array","items":{"type":"string"},"uniqueItems":true})", false},
      {R"({"oneOf":[{"type":"string"}]})", false},
      {R"({"type":["string","null"]})", true},
      {R"({"type":["string","integer"]})", false},
      {R"({"anyOf":[{"type":"null"},{"$ref":"#/definitions/Rec"}]})", true},
      {R"({"anyOf":[{"type":"null"},{"type":"string"}]})", false},
      {R"({"type":"object","additionalProperties":{"type":"integer"}})", true},
      {R"({"type":"object","additionalProperties":{"type":"object"}})", false},
      {R"({"allOf":[{"type":"string"},{"type":"string"}]})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(js_compact_codec_supported_with_defs(J(c.schema), &definitions), c.supported) << c.schema;
  // Nesting past depth 8 fails.
  std::string deep = R"({"type":"string"})";
  for (int i = 0; i < 10; ++i) deep = R"({"type":"array","items":)" + deep + "}";
  EXPECT_FALSE(js_field_supported_with_defs(J(deep), nullptr, 0));
  EXPECT_EQ(resolved_ref(J(R"({"$ref":"#/definitions/Rec"})"), &definitions), definitions.find("Rec"));
  EXPECT_EQ(resolved_ref(J(R"({"$ref":"#/definitions/None"})"), &definitions), nullptr);
}

TEST(FrameCodec, ResponseLengthLimitEdge) {
  const std::uint64_t limit = limits::MAX_PAYLOAD_BYTES;
  EXPECT_EQ(limit, 1'048'576u);
  auto at_edge = command::checked_frame_response_len(limit - 8);
  ASSERT_TRUE(at_edge);
  EXPECT_EQ(*at_edge, limit);
  auto over = command::checked_frame_response_len(limit - 7);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, error::kPayloadTooLarge);
  EXPECT_EQ(over.error().message, "payload 1048577B exceeds max payload 1048576B");
  auto saturated = command::checked_frame_response_len(std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(saturated);
  EXPECT_EQ(saturated.error().message, "payload 18446744073709551615B exceeds max payload 1048576B");
}

TEST(FrameCodec, RawKinds) {
  using command::raw_field_kind;
  EXPECT_EQ(raw_field_kind(J(R"({"type":"integer","format":"int32"})")), RawFieldKind::Signed);
  EXPECT_EQ(raw_field_kind(J(R"({"type":"integer","format":"uint32"})")), RawFieldKind::Unsigned);
  EXPECT_EQ(raw_field_kind(J(R"({"type":"number","format":"float"})")), RawFieldKind::F32);
  EXPECT_EQ(command::raw_scalar_kind(J(R"({"type":"number","format":"float"})")), RawFieldKind::F64);
  EXPECT_EQ(raw_field_kind(J(R"({"type":"string"})")), std::nullopt);
  auto one_int = J(R"({"properties":{"a":{"type":"integer"}}})");
  EXPECT_TRUE(command::raw_shape(one_int, J(R"({"properties":{"ok":{"type":"boolean"}}})")));
  EXPECT_FALSE(command::raw_shape(J(R"({"properties":{}})"), J("{}")));
  EXPECT_FALSE(command::raw_shape(J(R"({"properties":{"s":{"type":"string"}}})"), J("{}")));
  EXPECT_FALSE(command::raw_shape(one_int, J(R"({"properties":{"a":{"type":"boolean"},"b":{"type":"boolean"}}})")));
}

}  // namespace
}  // namespace plexa_bridge::frame_codec
