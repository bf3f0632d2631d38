#include "plexa_bridge/schema.hpp"

#include <gtest/gtest.h>

#include "test_json.hpp"
#include "test_records.hpp"

namespace plexa_bridge::schema {
namespace {

using testing::DownloadProgress;
using testing::ScanLibraryInput;
using testing::text;
using testing::WallPackage;

struct Node {
  std::string label;
  std::vector<Node> children;
  std::optional<WallPackage> package;
};
constexpr auto describe(velmora::serde::of<Node>) {
  using namespace velmora::serde;
  return record<Node>("Node", field("label", &Node::label), field("children", &Node::children).doc("below"),
                      field("package", &Node::package).doc("shown"));
}

const std::string kWallPackageSchema =
    R"({"type":"object","required":["audioResponsive","gravity","hasProperties","id","packageType","path","platforms","title"],)"
    R"("properties":{"id":{"type":"string"},"title":{"type":"string"},"path":{"type":"string"},)"
    R"("previewPath":{"type":["string","null"]},"entryPath":{"type":["string","null"]},)"
    R"("packageType":{"type":"string"},"gravity":{"type":"string"},"platforms":{"description":)" +
    text(Json(testing::kPlatformsDoc)) +
    R"(,"type":"array","items":{"type":"string"}},"hasProperties":{"type":"boolean"},)"
    R"("audioResponsive":{"type":"boolean"},"sourceKind":{"type":["string","null"]}}})";

TEST(SchemaGeneration, RecordRoot) {
  auto [root, definitions] = schema_value<WallPackage>();
  std::string expected = kWallPackageSchema;
  expected.insert(1, R"("title":"WallPackage",)");
  EXPECT_EQ(text(root), expected);
  EXPECT_EQ(text(definitions), "{}");
}

TEST(SchemaGeneration, ListOfRecordsReferencesTheDefinition) {
  auto [root, definitions] = schema_value<std::vector<WallPackage>>();
  EXPECT_EQ(schema_name<std::vector<WallPackage>>(), "Array_of_WallPackage");
  EXPECT_EQ(text(root),
            R"({"title":"Array_of_WallPackage","type":"array","items":{"$ref":"#/definitions/WallPackage"}})");
  EXPECT_EQ(text(definitions), R"({"WallPackage":)" + kWallPackageSchema + "}");
}

TEST(SchemaGeneration, EmptyRecordAndUnit) {
  EXPECT_EQ(text(schema_value<ScanLibraryInput>().first), R"({"title":"ScanLibraryInput","type":"object"})");
  EXPECT_EQ(text(schema_value<void>().first), R"({"title":"Null","type":"null"})");
}

TEST(SchemaGeneration, OptionalUnsignedField) {
  EXPECT_EQ(text(schema_value<DownloadProgress>().first),
            R"({"title":"DownloadProgress","type":"object","required":["receivedBytes"],"properties":{)"
            R"("receivedBytes":{"type":"integer","format":"uint64","minimum":0.0},)"
            R"("totalBytes":{"type":["integer","null"],"format":"uint64","minimum":0.0}}})");
}

TEST(SchemaGeneration, RecursiveRecordAndDocumentedReferences) {
  auto [root, definitions] = schema_value<std::vector<Node>>();
  EXPECT_EQ(text(root), R"({"title":"Array_of_Node","type":"array","items":{"$ref":"#/definitions/Node"}})");
  // Node is defined before the WallPackage it meets inside; its own reference to itself stays a $ref.
  EXPECT_EQ(text(definitions),
            R"({"Node":{"type":"object","required":["children","label"],"properties":{"label":{"type":"string"},)"
            R"("children":{"description":"below","type":"array","items":{"$ref":"#/definitions/Node"}},)"
            R"("package":{"description":"shown","anyOf":[{"$ref":"#/definitions/WallPackage"},{"type":"null"}]}}},)"
            R"("WallPackage":)" +
                kWallPackageSchema + "}");
}

TEST(SchemaGeneration, CanonicalOrderDropsFalseFlags) {
  Json ordered = canonical(velmora::json::Object{{"x-ext", Json(1)},
                                                 {"$ref", Json("#/definitions/A")},
                                                 {"readOnly", Json(false)},
                                                 {"deprecated", Json(true)},
                                                 {"type", Json("object")},
                                                 {"title", Json("T")},
                                                 {"x-other", Json(2)}});
  EXPECT_EQ(text(ordered),
            R"({"title":"T","deprecated":true,"type":"object","$ref":"#/definitions/A","x-ext":1,"x-other":2})");
}

}  // namespace
}  // namespace plexa_bridge::schema
