#include "velmora/serde_schema.hpp"

#include <gtest/gtest.h>

namespace json = velmora::json;
namespace serde = velmora::serde;

namespace demo_schema {

struct WallPackage {
  std::string id, title, path;
  std::optional<std::string> previewPath, entryPath;
  std::string packageType, gravity;
  std::vector<std::string> platforms;
  bool hasProperties = false, audioResponsive = false;
  std::optional<std::string> sourceKind;
};
constexpr auto describe(serde::of<WallPackage>) {
  using namespace velmora::serde;
  using W = WallPackage;
  return record<W>("WallPackage", field("id", &W::id).doc("The folder name"), field("title", &W::title),
                   field("path", &W::path), field("previewPath", &W::previewPath), field("entryPath", &W::entryPath),
                   field("packageType", &W::packageType), field("gravity", &W::gravity),
                   field("platforms", &W::platforms), field("hasProperties", &W::hasProperties),
                   field("audioResponsive", &W::audioResponsive), field("sourceKind", &W::sourceKind));
}

struct Empty {};
constexpr auto describe(serde::of<Empty>) { return serde::record<Empty>("Empty"); }

struct Counted {
  std::optional<uint64_t> count;
  std::optional<WallPackage> package;
};
constexpr auto describe(serde::of<Counted>) {
  using namespace velmora::serde;
  return record<Counted>("Counted", field("count", &Counted::count),
                         field("package", &Counted::package).doc("The package, when one is chosen"));
}

}  // namespace demo_schema

namespace {

TEST(SerdeSchema, RecordsListsAndOptionals) {
  serde::SchemaGenerator gen;
  json::Value root = gen.root_schema<std::vector<demo_schema::WallPackage>>();
  EXPECT_EQ(json::write(root), R"({"title":"Array_of_WallPackage","type":"array","items":{"$ref":"#/definitions/WallPackage"}})");
  ASSERT_EQ(gen.definitions().size(), 1u);
  const json::Value& def = *gen.definitions().find("WallPackage");
  EXPECT_EQ(json::write(*def.find("required")),
            R"(["audioResponsive","gravity","hasProperties","id","packageType","path","platforms","title"])");
  EXPECT_EQ(def.find("properties")->as_object().size(), 11u);
  EXPECT_EQ(def.find("properties")->as_object().members()[3].key, "previewPath");
  EXPECT_EQ(json::write(*def.find("properties")->find("id")), R"({"description":"The folder name","type":"string"})");

  serde::SchemaGenerator g2;
  EXPECT_EQ(json::write(g2.root_schema<demo_schema::Empty>()), R"({"title":"Empty","type":"object"})");

  serde::SchemaGenerator g3;
  json::Value counted = g3.root_schema<demo_schema::Counted>();
  EXPECT_EQ(json::write(*counted.find("properties")->find("count")),
            R"({"type":["integer","null"],"format":"uint64","minimum":0.0})");
  EXPECT_EQ(json::write(*counted.find("properties")->find("package")),
            R"({"description":"The package, when one is chosen","anyOf":[{"$ref":"#/definitions/WallPackage"},{"type":"null"}]})");
  EXPECT_FALSE(counted.find("required"));
}

}  // namespace
