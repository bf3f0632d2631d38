#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plexa_bridge/complex_codec/codec.hpp"
#include "plexa_bridge/complex_codec/compiled.hpp"
#include "test_json.hpp"

namespace plexa_bridge::complex_codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::J;
using testing::text;

const ComplexLimits kLimits = ComplexLimits::command();

CompiledComplex codec(std::string_view schema, std::string_view definitions = "{}") {
  return CompiledComplex::make(J(schema), J(definitions));
}

Bytes encode(const CompiledComplex& c, std::string_view value, ComplexLimits limits = kLimits) {
  auto bytes = c.encode_prefixed(J(value), {}, limits);
  EXPECT_TRUE(bytes) << value << ": " << (bytes ? "" : bytes.error().message);
  return bytes ? *bytes : Bytes{};
}

std::string encode_error(const CompiledComplex& c, const Json& value, ComplexLimits limits = kLimits) {
  auto bytes = c.encode_prefixed(value, {}, limits);
  if (bytes) return "encoded";
  EXPECT_EQ(bytes.error().code, "command.invalid_args");
  return bytes.error().message;
}

std::string decode_text(const CompiledComplex& c, const Bytes& bytes, ComplexLimits limits = kLimits) {
  auto value = c.decode(bytes, limits);
  if (!value) return "error: " + value.error().message;
  return text(*value);
}

const char* kRecord = R"({"type":"object","required":["id","flag"],"properties":{
  "id":{"type":"string"},"flag":{"type":"boolean"},"note":{"type":["string","null"]}}})";

TEST(ComplexCodec, ByteTables) {
  const struct {
    const char* schema;
    const char* value;
    Bytes bytes;
  } cases[] = {
      {R"({"type":"integer","format":"uint64"})", "300", {0xac, 0x02}},
      {R"({"type":"integer","format":"uint64"})",
       "18446744073709551615",
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
      {R"({"type":"integer"})", "-1", {0x01}},
      {R"({"type":"integer"})", "1", {0x02}},
      {R"({"type":"integer"})", "-64", {0x7f}},
      {R"({"type":"integer"})", "64", {0x80, 0x01}},
      {R"({"type":"integer"})", "-9223372036854775808", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
      {R"({"type":"boolean"})", "true", {0x01}},
      {R"({"type":"string"})", R"("hé")", {0x03, 'h', 0xc3, 0xa9}},
      {R"({"type":"number"})", "1", {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {R"({"type":"number","format":"float"})", "1.5", {0, 0, 0xc0, 0x3f}},
      {R"({"type":"null"})", "null", {}},
      {kRecord, R"({"id":"a","flag":true,"note":null})", {0x01, 'a', 0x01, 0x01, 0x00}},
      {kRecord, R"({"id":"a","flag":true})", {0x01, 'a', 0x01, 0x00}},
      {kRecord, R"({"flag":true,"id":"a","note":"n","extra":5})", {0x01, 'a', 0x01, 0x01, 0x01, 0x01, 'n'}},
      {R"({"type":"array","items":{"type":"boolean"}})", "[true,false]", {0x02, 0x01, 0x00}},
      {R"({"type":"array","items":[{"type":"string"},{"type":"integer"}]})", R"(["x",-2])", {0x02, 0x01, 'x', 0x03}},
      {R"({"type":"object","additionalProperties":{"type":"integer"}})",
       R"({"b":1,"a":2})",
       {0x02, 0x01, 'a', 0x04, 0x01, 'b', 0x02}},
      {R"({"enum":["x",2,null]})", "2", {0x01}},
      {R"({"const":"fixed"})", R"("fixed")", {}},
      {R"({"const":"fixed","type":"string"})", R"("fixed")", {0x05, 'f', 'i', 'x', 'e', 'd'}},
      {R"({"oneOf":[{"const":"b"},{"const":"a"}]})", R"("b")", {0x01}},
      {R"({"oneOf":[{"const":"b"},{"const":"a"}]})", R"("a")", {0x00}},
  };
  for (const auto& c : cases) {
    auto compiled = codec(c.schema);
    EXPECT_EQ(encode(compiled, c.value), c.bytes) << c.schema << " " << c.value;
  }
}

TEST(ComplexCodec, RoundTrips) {
  const struct {
    const char* schema;
    const char* value;
    const char* decoded;  // nullptr: same as value
  } cases[] = {
      {kRecord, R"({"id":"a","flag":false,"note":"n"})", nullptr},
      {kRecord, R"({"flag":true,"id":"a","note":null})", R"({"id":"a","flag":true,"note":null})"},
      {kRecord, R"({"id":"a","flag":true})", nullptr},
      {R"({"type":"number","format":"float"})", "0.1", "0.10000000149011612"},
      {R"({"type":"number"})", "3", "3.0"},
      {R"({"type":"integer"})", "-9223372036854775808", nullptr},
      {R"({"const":"fixed"})", R"("fixed")", nullptr},
      {R"({"oneOf":[
        {"type":"object","required":["kind","r"],"properties":{"kind":{"const":"circle"},"r":{"type":"integer"}}},
        {"type":"object","properties":{"Move":{"type":"integer"}},"required":["Move"]},
        {"enum":["wait"]},
        {"type":"string","title":"text"}]})",
       R"([{"r":3,"kind":"circle"},{"Move":-4},"wait","hello"])",
       R"([{"kind":"circle","r":3},{"Move":-4},"wait","hello"])"},
  };
  for (const auto& c : cases) {
    std::string schema = c.schema;
    std::string value = c.value;
    if (schema.starts_with(R"({"oneOf")")) schema = R"({"type":"array","items":)" + schema + "}";
    auto compiled = codec(schema);
    EXPECT_EQ(decode_text(compiled, encode(compiled, value)), text(J(c.decoded ? c.decoded : c.value))) << schema;
  }
}

TEST(ComplexCodec, MapsDecodeInWireOrderAndRefuseDuplicates) {
  auto map = codec(R"({"type":"object","additionalProperties":{"type":"integer"}})");
  EXPECT_EQ(decode_text(map, {0x02, 0x01, 'b', 0x02, 0x01, 'a', 0x04}), R"({"b":1,"a":2})");
  EXPECT_EQ(decode_text(map, {0x02, 0x01, 'a', 0x02, 0x01, 'a', 0x04}), "error: complex codec: duplicate map key a");
  EXPECT_EQ(decode_text(map, {0x03, 0x01, 'a', 0x02, 0x01, 'b', 0x04, 0x01, 'a', 0x00}),
            "error: complex codec: duplicate map key a");
}

TEST(ComplexCodec, CollectionLimits) {
  auto array = codec(R"({"type":"array","items":{"type":"null"}})");
  velmora::json::Array big(100'001);
  EXPECT_EQ(encode_error(array, Json(big)), "complex codec: collection length exceeds 100000");
  // 100,001 as a varint: 0xA1 0x8D 0x06.
  EXPECT_EQ(decode_text(array, {0xa1, 0x8d, 0x06}), "error: complex codec: collection length exceeds 100000");
  big.pop_back();
  EXPECT_EQ(encode(array, text(Json(big))).size(), 3u);

  auto string = codec(R"({"type":"string"})");
  auto bytes = string.encode_prefixed(Json(std::string(100'001, 'x')), {}, kLimits);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(decode_text(string, *bytes), "error: complex codec: collection length exceeds 100000");
}

TEST(ComplexCodec, PayloadAndCallerArea) {
  auto string = codec(R"({"type":"string"})");
  Bytes area(3);
  auto n = string.encode_into(J(R"("ab")"), area, kLimits);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(area, (Bytes{0x02, 'a', 'b'}));
  auto over = string.encode_into(J(R"("abc")"), area, kLimits);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "complex codec: caller buffer overflow: 4 bytes needed, 3 available");

  ComplexLimits small = kLimits;
  small.max_payload_bytes = 2;
  EXPECT_EQ(encode_error(string, J(R"("ab")"), small), "complex codec: payload exceeds 2 bytes");
  EXPECT_EQ(decode_text(string, {0x01, 'a', 0x00}, small), "error: complex codec: payload exceeds 2 bytes");

  const Bytes prefix{1, 0, 0, 0, 0, 0, 0, 0};
  auto prefixed = string.encode_prefixed(J(R"("a")"), prefix, small);
  ASSERT_TRUE(prefixed);
  EXPECT_EQ(*prefixed, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0x01, 'a'}));
}

TEST(ComplexCodec, ValueDepth) {
  auto nested = codec(R"({"type":"array","items":{"type":"array","items":{"type":"array","items":{"type":"null"}}}})");
  ComplexLimits shallow = kLimits;
  shallow.max_depth = 2;
  EXPECT_EQ(encode_error(nested, J("[[[null]]]"), shallow), "complex codec: value depth exceeds 2");
  EXPECT_EQ(decode_text(nested, {0x01, 0x01, 0x01}, shallow), "error: complex codec: value depth exceeds 2");
  EXPECT_EQ(decode_text(nested, {0x01, 0x01, 0x00}, shallow), "[[[]]]");
}

TEST(ComplexCodec, EncodeErrors) {
  const struct {
    const char* schema;
    const char* value;
    const char* message;
  } cases[] = {
      {R"({"type":"string"})", "1", "expected string"},
      {R"({"type":"boolean"})", "0", "expected boolean"},
      {R"({"type":"integer","format":"uint32"})", "-1", "unsigned integer must be non-negative"},
      {R"({"type":"integer","format":"uint32"})", "1.0", "unsigned integer must be non-negative"},
      {R"({"type":"integer"})", "1.5", "integer must be a JSON integer"},
      {R"({"type":"integer"})", R"("1")", "integer must be a JSON integer"},
      {R"({"type":"number"})", "null", "expected finite number"},
      {R"({"type":"null"})", "0", "expected null"},
      {R"({"type":"array","items":{"type":"null"}})", "{}", "expected array"},
      {R"({"type":"array","items":[{"type":"null"}]})", "[null,null]", "tuple length mismatch"},
      {R"({"type":"object"})", "[]", "expected object"},
      {R"({"type":"object","additionalProperties":{"type":"null"}})", "1", "expected object"},
      {kRecord, R"({"id":"a"})", "missing required field flag"},
      {R"({"enum":[1,2]})", "1.0", "value is not a member of enum"},
      {R"({"const":{"a":[1]}})", R"({"a":[2]})", R"(value does not match const {"a":[1]})"},
      {R"({"oneOf":[{"const":"a"}]})", R"("b")", "value does not match any enum variant"},
      {R"({"oneOf":[{"type":"object","properties":{"k":{"const":"x"},"v":{"type":"null"}}}]})", R"({"k":"x","v":1})",
       "expected null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(encode_error(codec(c.schema), J(c.value)), std::string("complex codec: ") + c.message) << c.schema;
  EXPECT_EQ(encode_error(codec(R"({"type":"number"})"), Json(std::numeric_limits<double>::infinity())),
            "complex codec: expected finite number");
}

TEST(ComplexCodec, DecodeErrors) {
  const struct {
    const char* schema;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {R"({"type":"boolean"})", {0x02}, "invalid boolean value"},
      {R"({"type":["string","null"]})", {0x02}, "invalid option presence tag"},
      {kRecord, {0x01, 'a', 0x01, 0x07}, "invalid optional field presence tag"},
      {kRecord, {0x01, 'a', 0x01}, "truncated complex payload"},
      {R"({"type":"number"})", {0, 0, 0, 0, 0, 0, 0xf0, 0x7f}, "decoded non-finite number"},
      {R"({"type":"number","format":"float"})", {0, 0, 0xc0, 0x7f}, "decoded non-finite number"},
      {R"({"enum":["a"]})", {0x01}, "enum index out of range"},
      {R"({"oneOf":[{"const":"a"}]})", {0x01}, "enum variant index out of range"},
      {R"({"type":"array","items":[{"type":"null"}]})", {0x02}, "tuple length mismatch"},
      {R"({"type":"string"})", {0x01, 0xff}, "invalid UTF-8 string"},
      {R"({"type":"string"})", {0x01, 'a', 'b'}, "trailing bytes in complex payload"},
      {R"({"type":"object"})", {0x00}, "trailing bytes in complex payload"},
      {R"({"type":"integer"})", {}, "truncated complex payload"},
      {R"({"type":"integer"})", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}, "varint exceeds 64 bits"},
      {R"({"type":"integer"})", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x81}, "varint is too long"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_text(codec(c.schema), c.bytes), std::string("error: complex codec: ") + c.message) << c.schema;
  EXPECT_EQ(decode_text(codec(R"({"type":"integer","format":"uint64"})"), {0x80, 0x00}), "0");
}

TEST(ComplexCodec, GuardsBehindTheMatchers) {
  // The matchers only hand objects with the right member to these bodies, so
  // the checks are met only by a direct call or a dropped reference.
  auto variants = codec(R"({"oneOf":[
    {"type":"object","properties":{"k":{"const":"a"},"v":{"type":"null"}}},
    {"type":"object","properties":{"Only":{"type":"null"}}}]})");
  const IrNode& node = **variants.ir();
  ASSERT_EQ(node.variants.size(), 2u);
  Writer w = Writer::with_prefix({}, kLimits);
  EXPECT_EQ(encode_variant_ir(w, node.variants[1], J("1"), kLimits, 1).error().message,
            "complex codec: expected enum object");
  EXPECT_EQ(encode_variant_ir(w, node.variants[0], J(R"({"other":null})"), kLimits, 1).error().message,
            "complex codec: missing enum variant payload Only");

  IrNode dangling;
  dangling.kind = IrKind::Ref;
  dangling.cell = std::make_shared<RefCell>();
  EXPECT_EQ(encode_node_ir(w, dangling, J("null"), kLimits, 0).error().message,
            "complex codec: unresolved schema reference");
  const Bytes none;
  auto reader = Reader::create(none, kLimits);
  EXPECT_EQ(decode_node_ir(*reader, dangling, kLimits, 0).error().message,
            "complex codec: unresolved schema reference");
}

TEST(ComplexCodec, RecursiveSchema) {
  auto tree = codec(
      R"({"$ref":"#/definitions/Tree"})",
      R"({"Tree":{"type":"object","required":["v","kids"],"properties":{"v":{"type":"integer"},"kids":{"type":"array","items":{"$ref":"#/definitions/Tree"}}}}})");
  EXPECT_TRUE(tree.has_recursion());
  const char* value = R"({"v":1,"kids":[{"v":2,"kids":[]},{"v":3,"kids":[{"v":4,"kids":[]}]}]})";
  const Bytes bytes = encode(tree, value);
  EXPECT_EQ(bytes, (Bytes{0x02, 0x02, 0x04, 0x00, 0x06, 0x01, 0x08, 0x00}));
  EXPECT_EQ(decode_text(tree, bytes), text(J(value)));
}

TEST(ComplexCodec, CompileErrorIsReturnedByEveryOperation) {
  auto broken = codec(R"({"type":"array"})");
  const std::string expected = "complex codec: array schema is missing items";
  ASSERT_FALSE(broken.ir());
  EXPECT_EQ(broken.ir().error().message, expected);
  EXPECT_EQ(encode_error(broken, J("[]")), expected);
  Bytes area(4);
  EXPECT_EQ(broken.encode_into(J("[]"), area, kLimits).error().message, expected);
  EXPECT_EQ(decode_text(broken, {0x00}), "error: " + expected);
  EXPECT_FALSE(broken.direct_supported());
  EXPECT_FALSE(broken.has_recursion());
}

}  // namespace
}  // namespace plexa_bridge::complex_codec
