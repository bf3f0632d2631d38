#include <gtest/gtest.h>

#include <map>

#include "plexa_bridge/complex_codec/compiled.hpp"
#include "plexa_bridge/schema.hpp"
#include "test_json.hpp"
#include "test_records.hpp"

namespace plexa_bridge::complex_codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::J;
using testing::ScanLibraryInput;
using testing::text;
using testing::WallPackage;

const ComplexLimits kMappingLimits = ComplexLimits::command();
const Bytes kPrefix{1, 0, 0, 0, 0, 0, 0, 0};

template <class T>
CompiledComplex codec_for() {
  auto [root, definitions] = schema::schema_value<T>();
  return CompiledComplex::make(root, definitions);
}

CompiledComplex mapping_codec(std::string_view schema, std::string_view definitions = "{}") {
  return CompiledComplex::make(J(schema), J(definitions));
}

struct Note {
  std::string id;
  std::optional<std::string> note;
  std::string extra;  // not in the schema below
};
constexpr auto describe(velmora::serde::of<Note>) {
  using namespace velmora::serde;
  return record<Note>("Note", field("id", &Note::id), field("extra", &Note::extra),
                      field("note", &Note::note).skip_if_none());
}
const char* kNoteSchema = R"({"type":"object","required":["id"],"properties":{
  "id":{"type":"string"},"note":{"type":["string","null"]},"tail":{"type":["boolean","null"]}}})";

struct Counts {
  std::map<std::string, std::uint64_t> counts;
};
constexpr auto describe(velmora::serde::of<Counts>) {
  return velmora::serde::record<Counts>("Counts", velmora::serde::field("counts", &Counts::counts));
}

TEST(ComplexMapping, WallPackagesSameBytesOnEveryPath) {
  std::vector<WallPackage> packages;
  for (int i = 0; i < 12; ++i) packages.push_back(testing::sample_package(i));
  const CompiledComplex out = codec_for<std::vector<WallPackage>>();
  ASSERT_TRUE(out.ir());
  EXPECT_TRUE(out.direct_supported());
  EXPECT_FALSE(out.has_recursion());

  auto direct = out.encode_direct_prefixed(packages, kPrefix, kMappingLimits);
  auto compat = out.encode_compat_prefixed(packages, kPrefix, kMappingLimits);
  ASSERT_TRUE(direct) << direct.error().message;
  ASSERT_TRUE(compat) << compat.error().message;
  EXPECT_EQ(*direct, *compat);
  EXPECT_EQ(Bytes(direct->begin(), direct->begin() + 8), kPrefix);

  const std::span<const std::uint8_t> payload(direct->data() + 8, direct->size() - 8);
  auto decoded = out.decode(payload, kMappingLimits);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(text(*decoded), *velmora::serde::to_json_text(packages));

  Bytes area(payload.size());
  auto n = out.encode_direct_into(packages, area, kMappingLimits);
  ASSERT_TRUE(n);
  EXPECT_EQ(Bytes(payload.begin(), payload.end()), area);
  auto back = out.decode_direct<std::vector<WallPackage>>(payload, kMappingLimits);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, packages);
  auto compat_back = out.decode_compat<std::vector<WallPackage>>(payload, kMappingLimits);
  ASSERT_TRUE(compat_back);
  EXPECT_EQ(*compat_back, packages);
}

TEST(ComplexMapping, OneRecordRoundTripsDirectly) {
  const CompiledComplex c = codec_for<WallPackage>();
  const WallPackage p = testing::sample_package(6);
  auto bytes = c.encode_direct_prefixed(p, {}, kMappingLimits);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, *c.encode_prefixed(*velmora::serde::to_json_value(p), {}, kMappingLimits));
  auto back = c.decode_direct<WallPackage>(*bytes, kMappingLimits);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, p);
}

TEST(ComplexMapping, UnemittedOptionalAndUnknownFields) {
  const CompiledComplex c = mapping_codec(kNoteSchema);
  const Note n{"a", std::nullopt, "dropped"};
  // id, note absent (not emitted), tail absent (struct end).
  const Bytes expected{0x01, 'a', 0x00, 0x00};
  EXPECT_EQ(*c.encode_direct_prefixed(n, {}, kMappingLimits), expected);
  EXPECT_EQ(*c.encode_compat_prefixed(n, {}, kMappingLimits), expected);
  const Note with{"a", "x", ""};
  EXPECT_EQ(*c.encode_direct_prefixed(with, {}, kMappingLimits), *c.encode_compat_prefixed(with, {}, kMappingLimits));
}

struct Numbers {
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
};
constexpr auto describe(velmora::serde::of<Numbers>) {
  using namespace velmora::serde;
  return record<Numbers>("Numbers", field("u", &Numbers::u), field("i", &Numbers::i), field("d", &Numbers::d));
}

TEST(ComplexMapping, NumbersWriteWhatTheirJsonFormWrites) {
  const char* schemas[] = {
      R"({"type":"object","properties":{"u":{"type":"integer","format":"uint64"},"i":{"type":"integer"},"d":{"type":"number"}}})",
      R"({"type":"object","properties":{"u":{"type":"integer"},"i":{"type":"number","format":"float"},"d":{"type":"number","format":"float"}}})",
      R"({"type":"object","properties":{"u":{"type":"number"},"i":{"type":"integer","format":"uint8"},"d":{"type":"integer"}}})",
  };
  const Numbers values[] = {{300, -64, 0.1}, {18446744073709551615u, 5, -2.5}, {0, -1, 1e300}};
  for (const char* schema : schemas) {
    const CompiledComplex c = mapping_codec(schema);
    for (const Numbers& n : values) {
      auto direct = c.encode_direct_prefixed(n, {}, kMappingLimits);
      auto compat = c.encode_compat_prefixed(n, {}, kMappingLimits);
      ASSERT_EQ(direct.has_value(), compat.has_value()) << schema;
      if (direct)
        EXPECT_EQ(*direct, *compat) << schema;
      else
        EXPECT_EQ(direct.error().message, compat.error().message) << schema;
    }
  }
}

TEST(ComplexMapping, DirectErrors) {
  const CompiledComplex empty = codec_for<ScanLibraryInput>();
  EXPECT_TRUE(empty.decode_direct<ScanLibraryInput>(Bytes{}, kMappingLimits));
  auto trailing = empty.decode_direct<ScanLibraryInput>(Bytes{0x00}, kMappingLimits);
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().message, "complex codec: trailing bytes in complex payload");

  const CompiledComplex counts = codec_for<Counts>();
  const Bytes duplicate{0x02, 0x01, 'k', 0x01, 0x01, 'k', 0x02};
  EXPECT_EQ(counts.decode(Bytes{0x02, 0x01, 'k', 0x01, 0x01, 'k', 0x02}, kMappingLimits).error().message,
            "complex codec: duplicate map key k");
  auto counted = counts.decode_direct<Counts>(Bytes{0x02, 0x01, 'k', 0x01, 0x01, 'k', 0x02}, kMappingLimits);
  EXPECT_EQ(counted.error().message, "complex codec: duplicate map key k");

  // A required field the typed value never writes.
  const CompiledComplex strict = mapping_codec(R"({"type":"object","required":["id","need"],"properties":{
    "id":{"type":"string"},"need":{"type":"boolean"}}})");
  auto missing = strict.encode_direct_prefixed(Note{"a", std::nullopt, ""}, {}, kMappingLimits);
  EXPECT_EQ(missing.error().message, "complex codec: missing required field need");

  // A schema field the typed record does not know cannot be skipped.
  const CompiledComplex wider = mapping_codec(kNoteSchema);
  auto unknown = wider.decode_direct<Note>(Bytes{0x01, 'a', 0x00, 0x01, 0x01, 0x01}, kMappingLimits);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("untyped schema node"), std::string::npos);
}

TEST(ComplexMapping, DirectSupportFlags) {
  EXPECT_FALSE(mapping_codec(R"({"const":"x","type":"string"})").direct_supported());
  EXPECT_FALSE(mapping_codec(R"({"oneOf":[{"type":"object","properties":{"k":{"const":"a"},"v":{"type":"null"}}}]})")
                   .direct_supported());
  EXPECT_TRUE(
      mapping_codec(R"({"oneOf":[{"const":"a"},{"enum":["b"]},{"type":"object","properties":{"C":{"type":"integer"}}}]})")
          .direct_supported());
  EXPECT_FALSE(mapping_codec(R"({"oneOf":[{"type":"string","title":"s"}]})").direct_supported());
}

struct Tree {
  std::int64_t v = 0;
  std::vector<Tree> kids;
  std::string extra;
  bool operator==(const Tree&) const = default;
};
constexpr auto describe(velmora::serde::of<Tree>) {
  using namespace velmora::serde;
  return record<Tree>("Tree", field("v", &Tree::v), field("kids", &Tree::kids), field("extra", &Tree::extra))
      .unknown_fields(Unknown::kIgnore);
}

TEST(ComplexMapping, RecursionFallsBackToCompat) {
  const char* defs =
      R"({"Tree":{"type":"object","required":["v","kids"],"properties":{"v":{"type":"integer"},)"
      R"("kids":{"type":"array","items":{"$ref":"#/definitions/Tree"}},"more":{"type":["boolean","null"]}}}})";
  const CompiledComplex tree = mapping_codec(R"({"$ref":"#/definitions/Tree"})", defs);
  EXPECT_TRUE(tree.has_recursion());
  EXPECT_TRUE(tree.direct_supported());
  Tree t{1, {Tree{2, {}, ""}}, ""};
  auto bytes = tree.encode_direct_prefixed(t, {}, kMappingLimits);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (Bytes{0x02, 0x01, 0x04, 0x00, 0x00, 0x00}));
  // The direct read cannot skip "more"; the compat read (JSON, then the record kit) can.
  const Bytes with_more{0x02, 0x00, 0x01, 0x01, 0x01};
  auto back = tree.decode_direct<Tree>(with_more, kMappingLimits);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->v, 1);

  // The same failure without recursion is returned as it is.
  const CompiledComplex flat = mapping_codec(kNoteSchema);
  auto direct = flat.decode_direct<Note>(Bytes{0x01, 'a', 0x00, 0x01, 0x01, 0x01}, kMappingLimits);
  ASSERT_FALSE(direct);
  EXPECT_NE(direct.error().message.find("untyped schema node"), std::string::npos);
}

TEST(ComplexMapping, CompatErrors) {
  const CompiledComplex c = mapping_codec(R"({"type":"object","properties":{"id":{"type":"integer"}}})");
  auto decoded = c.decode_compat<Note>(Bytes{0x01, 0x02}, kMappingLimits);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().code, "command.invalid_args");
  EXPECT_TRUE(decoded.error().message.starts_with("complex decode: invalid type: integer `1`"))
      << decoded.error().message;
}

TEST(ComplexMapping, CompileErrorFromTypedOperations) {
  const CompiledComplex broken = mapping_codec(R"({"type":"object","additionalProperties":true})");
  const std::string expected = "complex codec: map schema is missing value type";
  EXPECT_EQ(broken.decode_direct<Note>(Bytes{}, kMappingLimits).error().message, expected);
  EXPECT_EQ(broken.encode_direct_prefixed(Note{}, {}, kMappingLimits).error().message, expected);
  Bytes area(4);
  EXPECT_EQ(broken.encode_direct_into(Note{}, area, kMappingLimits).error().message, expected);
  EXPECT_EQ(broken.decode_compat<Note>(Bytes{}, kMappingLimits).error().message, expected);
  EXPECT_EQ(broken.encode_compat_prefixed(Note{}, {}, kMappingLimits).error().message, expected);
}

}  // namespace
}  // namespace plexa_bridge::complex_codec
