#include <gtest/gtest.h>

#include <string>

#include "plexa_bridge/complex_codec/schema.hpp"
#include "test_json.hpp"

namespace plexa_bridge::complex_codec {
namespace {

using testing::J;
using testing::text;

IrNodePtr compile_ok(std::string_view schema, std::string_view definitions = "{}") {
  const Json defs = J(definitions);
  auto node = compile_schema(J(schema), defs);
  EXPECT_TRUE(node) << schema << ": " << (node ? "" : node.error().message);
  return node ? *node : nullptr;
}

std::string compile_error(std::string_view schema, std::string_view definitions = "{}") {
  const Json defs = J(definitions);
  auto node = compile_schema(J(schema), defs);
  if (node) return "compiled";
  EXPECT_EQ(node.error().code, "command.invalid_args");
  return node.error().message;
}

std::string nested_all_of(int levels) {
  std::string s = R"({"type":"string"})";
  for (int i = 0; i < levels; ++i) s = R"({"allOf":[)" + s + "]}";
  return s;
}

TEST(SchemaCompiler, NodeKinds) {
  EXPECT_EQ(compile_ok(R"({"type":"string"})")->kind, IrKind::String);
  EXPECT_EQ(compile_ok(R"({"type":"boolean"})")->kind, IrKind::Bool);
  EXPECT_EQ(compile_ok(R"({"type":"null"})")->kind, IrKind::Null);
  EXPECT_FALSE(compile_ok(R"({"type":"integer","format":"int64"})")->is_unsigned);
  EXPECT_TRUE(compile_ok(R"({"type":"integer","format":"uint8"})")->is_unsigned);
  EXPECT_FALSE(compile_ok(R"({"type":"integer","format":"uin"})")->is_unsigned);
  EXPECT_TRUE(compile_ok(R"({"type":"number","format":"float"})")->single);
  EXPECT_FALSE(compile_ok(R"({"type":"number","format":"double"})")->single);

  auto option = compile_ok(R"({"type":["string","null"]})");
  ASSERT_EQ(option->kind, IrKind::Option);
  EXPECT_EQ(option->inner->kind, IrKind::String);

  auto tuple = compile_ok(R"({"type":"array","items":[{"type":"string"},{"type":"boolean"}]})");
  ASSERT_TRUE(tuple->tuple);
  EXPECT_EQ(tuple->tuple->size(), 2u);

  auto map = compile_ok(R"({"type":"object","additionalProperties":{"type":"integer"}})");
  ASSERT_EQ(map->kind, IrKind::Map);
  EXPECT_EQ(map->value->kind, IrKind::Integer);

  EXPECT_EQ(compile_ok(R"({"type":"object"})")->kind, IrKind::Struct);
  EXPECT_TRUE(compile_ok(R"({"type":"object"})")->fields.empty());

  auto constant = compile_ok(R"({"const":"x","type":"string"})");
  ASSERT_EQ(constant->kind, IrKind::Const);
  ASSERT_TRUE(constant->inner);
  EXPECT_EQ(constant->inner->kind, IrKind::String);
  EXPECT_FALSE(compile_ok(R"({"const":3})")->inner);

  EXPECT_EQ(compile_ok(R"({"enum":["a",1]})")->values->size(), 2u);
}

TEST(SchemaCompiler, StructFieldsAndRequired) {
  auto node = compile_ok(
      R"({"type":"object","required":["b","ghost",7],"properties":{"a":{"type":"string"},"b":{"type":"boolean"}}})");
  ASSERT_EQ(node->fields.size(), 2u);
  EXPECT_EQ(node->fields[0].name, "a");
  EXPECT_EQ(node->fields[1].name, "b");
  EXPECT_EQ(node->required, (std::vector<bool>{false, true}));
}

TEST(SchemaCompiler, AnyOfRefAndNullIsOptionOfTheDefinition) {
  const Json defs = J(R"({"Point":{"type":"object","properties":{"x":{"type":"integer"}}}})");
  auto node = compile_schema(J(R"({"anyOf":[{"$ref":"#/definitions/Point"},{"type":"null"}]})"), defs);
  ASSERT_TRUE(node);
  ASSERT_EQ((*node)->kind, IrKind::Option);
  EXPECT_EQ((*node)->inner->kind, IrKind::Struct);
  EXPECT_EQ((*node)->inner->fields[0].name, "x");
}

TEST(SchemaCompiler, SharedDefinitionIsCompiledOnce) {
  auto node = compile_ok(R"({"type":"array","items":[{"$ref":"#/definitions/P"},{"$ref":"#/definitions/P"}]})",
                         R"({"P":{"type":"string"}})");
  EXPECT_EQ((*node->tuple)[0], (*node->tuple)[1]);
}

TEST(SchemaCompiler, RecursiveDefinitionBecomesRefToOuterNode) {
  auto root = compile_ok(
      R"({"$ref":"#/definitions/Tree"})",
      R"({"Tree":{"type":"object","properties":{"children":{"type":"array","items":{"$ref":"#/definitions/Tree"}}}}})");
  ASSERT_EQ(root->kind, IrKind::Struct);
  const IrNodePtr& items = root->fields[0].node->items;
  ASSERT_EQ(items->kind, IrKind::Ref);
  EXPECT_EQ(items->cell->resolve(), root);
}

TEST(SchemaCompiler, VariantOrderIsByKeyBytes) {
  auto node = compile_ok(R"({"oneOf":[{"const":"b"},{"const":"a"}]})");
  ASSERT_EQ(node->variants.size(), 2u);
  EXPECT_EQ(node->variants[0].key, "a");
  EXPECT_EQ(node->variants[1].key, "b");

  auto mixed = compile_ok(R"({"oneOf":[{"const":"ab"},{"const":"a"},{"const":"B"}]})");
  EXPECT_EQ(mixed->variants[0].key, "B");
  EXPECT_EQ(mixed->variants[1].key, "a");
  EXPECT_EQ(mixed->variants[2].key, "ab");

  // Explicit keys name the entries in array order; the sort still decides the index.
  auto annotated = compile_ok(R"({"oneOf":[{"const":1},{"const":2}],"x-plexa-variant-order":["two","one"]})");
  EXPECT_EQ(annotated->variants[0].key, "one");
  EXPECT_EQ(text(annotated->variants[0].body.value), "2");
}

TEST(SchemaCompiler, VariantBodiesAndMatchers) {
  auto node = compile_ok(R"({"oneOf":[
    {"type":"object","required":["kind","r"],"properties":{"kind":{"const":"circle"},"r":{"type":"number"}}},
    {"type":"object","title":"sq","properties":{"kind":{"enum":["sq"]},"side":{"type":"number"}},"required":["kind","side"]},
    {"type":"object","properties":{"Move":{"type":"integer"}},"required":["Move"]},
    {"const":"stop"},
    {"enum":["wait"]},
    {"type":"string","title":"text"}
  ]})");
  ASSERT_EQ(node->variants.size(), 6u);
  // Sorted keys: Move, circle, sq, stop, text, wait.
  const auto& v = node->variants;
  EXPECT_EQ(v[0].key, "Move");
  EXPECT_EQ(v[0].body.kind, IrBodyKind::KeyedBody);
  EXPECT_EQ(v[0].body.key, "Move");
  EXPECT_EQ(v[0].matcher.kind, IrMatcherKind::HasKey);

  EXPECT_EQ(v[1].key, "circle");
  EXPECT_EQ(v[1].body.kind, IrBodyKind::StructBody);
  ASSERT_TRUE(v[1].tag);
  EXPECT_EQ(v[1].tag->first, "kind");
  EXPECT_EQ(v[1].matcher.kind, IrMatcherKind::FieldEquals);

  EXPECT_EQ(v[2].key, "sq");
  EXPECT_FALSE(v[2].tag);
  EXPECT_EQ(v[2].matcher.kind, IrMatcherKind::FieldEquals);
  EXPECT_EQ(v[2].body.kind, IrBodyKind::NodeBody);
  EXPECT_EQ(v[2].body.node->fields.size(), 2u);  // the tag stays a field

  EXPECT_EQ(v[3].body.kind, IrBodyKind::ConstBody);
  EXPECT_EQ(v[3].matcher.kind, IrMatcherKind::ConstEquals);
  EXPECT_EQ(v[4].key, "text");
  EXPECT_EQ(v[4].matcher.kind, IrMatcherKind::AnyString);
  EXPECT_EQ(v[4].body.kind, IrBodyKind::NodeBody);
  EXPECT_EQ(v[5].body.kind, IrBodyKind::EnumBody);
  EXPECT_EQ(v[5].matcher.kind, IrMatcherKind::EnumEquals);
}

TEST(SchemaCompiler, AllOfDepthLimit) {
  EXPECT_EQ(compile_ok(nested_all_of(32))->kind, IrKind::String);
  EXPECT_EQ(compile_error(nested_all_of(33)), "complex codec: schema reference depth exceeded");
}

TEST(SchemaCompiler, Errors) {
  const struct {
    const char* schema;
    const char* definitions;
    const char* message;
  } cases[] = {
      {R"({"type":["string","integer"]})", "{}", "unsupported schema type None"},
      {R"({"type":"date"})", "{}", R"(unsupported schema type Some("date"))"},
      {R"({})", "{}", "unsupported schema type None"},
      {R"({"$ref":"#/definitions/Nope"})", "{}", "missing schema definition #/definitions/Nope"},
      {R"({"$ref":"#/definitions/Nope"})", "[]", "missing schema definition #/definitions/Nope"},
      {R"({"allOf":[]})", "{}", "complex codec does not support multi-entry allOf"},
      {R"({"allOf":[{"type":"string"},{"type":"string"}]})", "{}", "complex codec does not support multi-entry allOf"},
      {R"({"oneOf":[{"const":1}]})", "{}", "enum variants require a stable key or explicit metadata"},
      {R"({"oneOf":[{"const":"a"},{"enum":["a"]}]})", "{}", "enum variant keys must be unique"},
      {R"({"oneOf":[{"title":"e","enum":[]}]})", "{}", "enum variant is empty"},
      {R"({"type":"array"})", "{}", "array schema is missing items"},
      {R"({"type":"array","items":true})", "{}", "array schema is missing items"},
      {R"({"type":"object","additionalProperties":true})", "{}", "map schema is missing value type"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compile_error(c.schema, c.definitions), std::string("complex codec: ") + c.message) << c.schema;
  // A numeric const is keyed by a title or by the parent's annotation.
  compile_ok(R"({"oneOf":[{"const":1,"title":"one"}]})");
  compile_ok(R"({"oneOf":[{"const":1}],"x-plexa-variant-order":["one"]})");
}

TEST(VariantKeys, Rules) {
  const struct {
    const char* entry;
    const char* key;  // nullptr: none
  } cases[] = {
      {R"({"const":"a"})", "a"},
      {R"({"const":1,"title":"t"})", "t"},
      {R"({"const":1})", nullptr},
      {R"({"enum":[1]})", "1"},
      {R"({"enum":[{"a":1}]})", R"({"a":1})"},
      {R"({"enum":["x","y"]})", nullptr},
      {R"({"properties":{"k":{"const":true},"v":{}}})", "true"},
      {R"({"properties":{"only":{}}})", "only"},
      {R"({"properties":{"a":{},"b":{}},"title":"T"})", "T"},
  };
  for (const auto& c : cases) {
    auto key = variant_key(J(c.entry));
    if (c.key)
      EXPECT_EQ(key, std::optional<std::string>(c.key)) << c.entry;
    else
      EXPECT_FALSE(key) << c.entry;
  }
  EXPECT_FALSE(explicit_variant_keys(J(R"({"oneOf":[{},{}],"x-plexa-variant-order":["a","a"]})")));
  EXPECT_FALSE(explicit_variant_keys(J(R"({"oneOf":[{}],"x-plexa-variant-order":["a","b"]})")));
  EXPECT_FALSE(explicit_variant_keys(J(R"({"oneOf":[{}],"x-plexa-variant-order":[1]})")));
}

TEST(VariantKeys, AnnotationIsIdempotentAndSkipsArrays) {
  Json schema = J(R"({"oneOf":[{"const":"b"},{"const":"a"}],
    "properties":{"inner":{"oneOf":[{"const":"x"}]}},
    "items":[{"oneOf":[{"const":"y"}]}],
    "other":{"oneOf":[{"const":1}]}})");
  annotate_variant_order(schema);
  const std::string once = text(schema);
  EXPECT_EQ(once,
            R"({"oneOf":[{"const":"b"},{"const":"a"}],"properties":{"inner":{"oneOf":[{"const":"x"}],)"
            R"("x-plexa-variant-order":["x"]}},"items":[{"oneOf":[{"const":"y"}]}],"other":{"oneOf":[{"const":1}]},)"
            R"("x-plexa-variant-order":["b","a"]})");
  annotate_variant_order(schema);
  EXPECT_EQ(text(schema), once);
}

TEST(SchemaSupport, Cases) {
  const char* defs =
      R"({"Tree":{"type":"object","properties":{"kids":{"type":"array","items":{"$ref":"#/definitions/Tree"}}}}})";
  const struct {
    const char* schema;
    bool supported;
  } cases[] = {
      {R"({"$ref":"#/definitions/Tree"})", true},
      {R"({"$ref":"#/definitions/Missing"})", false},
      {R"({"oneOf":[]})", false},
      {R"({"oneOf":[{"const":"a"},{"const":"a"}]})", false},
      {R"({"oneOf":[{"const":1}]})", false},
      {R"({"oneOf":[{"const":"a"},{"type":"string","title":"s"}]})", true},
      {R"({"type":"object","properties":{"a":{"type":"string"}},"additionalProperties":false})", true},
      {R"({"type":"object","properties":{"a":{"type":"string"}},"additionalProperties":true})", false},
      {R"({"type":"object","additionalProperties":{"type":"string"}})", true},
      {R"({"type":"object","additionalProperties":true})", false},
      {R"({"type":"array","items":[]})", true},
      {R"({"type":"array"})", false},
      {R"({"type":["integer","null"]})", true},
      {R"({"allOf":[{"type":"string"},{"type":"string"}]})", false},
      {R"({"type":"date"})", false},
      {R"({"enum":[]})", true},
  };
  const Json definitions = J(defs);
  for (const auto& c : cases) EXPECT_EQ(complex_schema_supported(J(c.schema), definitions), c.supported) << c.schema;
  EXPECT_TRUE(complex_schema_supported(J(nested_all_of(32)), definitions));
  EXPECT_FALSE(complex_schema_supported(J(nested_all_of(33)), definitions));
}

TEST(SchemaSupport, SortedMapKeys) {
  const Json object = J(R"({"b":1,"a":2,"B":3,"ab":4})");
  auto keys = sorted_map_keys(object);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"B", "a", "ab", "b"}));
}

}  // namespace
}  // namespace plexa_bridge::complex_codec
