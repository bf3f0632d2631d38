// The TypeScript a web client is generated with: the type mapping with its
// warnings, command function names and field shapes, and the modules of a
// package.
#include "plexa_bridge/codegen.hpp"

#include <gtest/gtest.h>

#include "plexa_bridge/package.hpp"
#include "test_json.hpp"
#include "test_records.hpp"

namespace plexa_bridge::codegen {
namespace {

using testing::J;

std::vector<std::string> reasons() {
  std::vector<std::string> out;
  for (auto& w : take_codegen_warnings()) out.push_back(w.reason);
  return out;
}

TEST(TypeMapping, SchemaShapes) {
  struct Case {
    const char* schema;
    const char* type;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {R"({"$ref":"#/definitions/WallPackage"})", "WallPackage", {}},
      {R"({"$ref":"#/$defs/Gap"})", "Gap", {}},
      {R"({"$ref":"other.json#/Thing"})", "other.json#/Thing", {}},
      {R"({"allOf":[]})", "", {}},
      {R"({"allOf":[{"$ref":"#/definitions/A"},{"$ref":"#/definitions/B"}]})", "A & B", {}},
      {R"({"oneOf":[{"type":"string"},{"type":"null"}]})", "string | null", {}},
      {R"({"type":"array"})", "unknown[]", {"array"}},
      {R"({"type":"array","items":{"type":"integer","format":"uint8"}})", "Uint8Array | ArrayBuffer | number[]", {}},
      {R"({"type":"array","items":{"type":"integer","format":"uint16"}})", "number[]", {}},
      {R"({"type":"array","items":{"anyOf":[{"type":"string"},{"type":"null"}]}})", "(string | null)[]", {}},
      {R"({"type":"array","uniqueItems":true,"items":{"anyOf":[{"type":"string"},{"type":"null"}]}})",
       "Set<string | null>", {}},
      {R"({"type":"array","items":{"allOf":[{"$ref":"#/definitions/A"},{"$ref":"#/definitions/B"}]}})", "A & B[]", {}},
      {R"({"type":"array","items":[{"type":"string"},{"type":"boolean"}]})", "[string, boolean]", {}},
      {R"({"type":"array","prefixItems":[{"type":"number"}]})", "[number]", {}},
      {R"({"type":["string","null"]})", "string | null", {}},
      {R"({"type":["array","null"],"items":{"type":"string"}})", "string[] | null", {}},
      {R"({"type":["integer","null"],"format":"uint64"})", "number | bigint | null", {}},
      {R"({"type":["array"]})", "unknown[]", {"untyped schema"}},
      {R"({"type":"integer","format":"uint64"})", "number | bigint", {}},
      {R"({"type":"integer","format":"uint8"})", "number", {}},
      {R"({"type":"integer","enum":[1,2]})", "1 | 2", {}},
      {R"({"type":"string","enum":["cover","contain",3]})", "'cover' | 'contain'", {}},
      {R"({"type":"string","enum":[1,2]})", "string", {}},
      {R"({"type":"object","properties":{"a":{"type":"string"},"b":{"type":"integer"}},"required":["a"]})",
       "{\n  a: string;\n  b?: number;\n}", {}},
      {R"({"type":"object","required":["g"],"properties":{"g":{"const":"cover","description":"fit\nmode"}}})",
       "{\n  /** fit mode */\n  g: 'cover';\n}", {}},
      {R"({"type":"object"})", "Record<string, unknown>", {}},
      {R"({"type":"object","additionalProperties":false})", "Record<string, unknown>", {"untyped schema"}},
      {R"({"type":"object","additionalProperties":{"type":"boolean"}})", "Record<string, boolean>", {}},
      {R"({"type":"geo"})", "unknown", {"geo"}},
      {R"({"type":"geo","format":"x"})", "unknown", {"geo (format: x)"}},
      {R"({})", "unknown", {"untyped schema"}},
      {"true", "unknown", {"untyped schema"}},
      {R"({"type":5})", "unknown", {"untyped schema"}},
  };
  for (const auto& c : cases) {
    clear_codegen_warnings();
    EXPECT_EQ(ts_type_from_schema(J(c.schema)), c.type) << c.schema;
    EXPECT_EQ(reasons(), c.warnings) << c.schema;
  }
}

TEST(TypeMapping, WarningLinesCarryTheContext) {
  clear_codegen_warnings();
  set_codegen_command_context("Gaps");
  (void)ts_type_from_schema(J(R"({"type":"array"})"));
  auto warnings = take_codegen_warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warning_line(warnings[0]), R"(Gaps: unmapped schema fell back to "unknown" (array))");
  EXPECT_TRUE(take_codegen_warnings().empty());
}

TEST(TypeMapping, NamesAndReferences) {
  for (const char* name : {"Array_of_WallPackage", "uint64", "Null", "Map_of_String", "Nullable_X"})
    EXPECT_TRUE(is_host_internal_type_name(name)) << name;
  for (const char* name : {"Arrays", "Uint64", "WallPackage", "array_of_x"})
    EXPECT_FALSE(is_host_internal_type_name(name)) << name;
  EXPECT_NE(deprecated_alias_js_doc("Null").find("JS 내장 타입과 충돌"), std::string::npos);
  EXPECT_EQ(deprecated_alias_js_doc("uint64").find("JS 내장 타입과 충돌"), std::string::npos);

  std::set<std::string> names;
  collect_ref_type_names(J(R"({"anyOf":[{"$ref":"#/definitions/A"},{"type":"object","properties":{
      "b":{"type":"array","items":{"$ref":"#/definitions/B"}},
      "c":{"additionalProperties":{"$ref":"C"}}}}]})"),
                         names);
  EXPECT_EQ(names, (std::set<std::string>{"A", "B", "C"}));
}

TEST(CommandFunctions, NamesAndFieldShapes) {
  const std::pair<const char*, const char*> names[] = {
      {"scanLibrary", "scanLibrary"}, {"velmora.library.scan_library", "velmoraLibraryScanLibrary"},
      {"Scan-library", "scanLibrary"}, {"2fa.check", "2faCheck"}, {"a.1", "a1"}, {"...", "command"},
      {"é-x", "x"}};
  for (auto [id, fn] : names) EXPECT_EQ(command_function_name(id), fn) << id;

  const Json defs = J(R"({"Label":{"type":"string"},"Loop":{"$ref":"#/definitions/Loop"}})");
  struct Case {
    const char* schema;
    std::optional<std::vector<std::string>> fields;
  };
  const Case cases[] = {
      {R"({"properties":{"a":{"type":"string"},"b":{"type":"integer"}},"required":["a","b"]})",
       std::vector<std::string>{"a", "b"}},
      {R"({"properties":{"a":{"$ref":"#/definitions/Label"}},"required":["a"]})", std::vector<std::string>{"a"}},
      {R"({"properties":{"a":{"allOf":[{"$ref":"#/definitions/Label"}]}},"required":["a"]})",
       std::vector<std::string>{"a"}},
      {R"({"properties":{"a":{"$ref":"#/definitions/Loop"}},"required":["a"]})", std::nullopt},
      {R"({"properties":{"a":{"type":"string"},"b":{"type":"integer"}},"required":["a"]})", std::nullopt},
      {R"({"properties":{"a":{"type":"string"}}})", std::nullopt},
      {R"({"properties":{"a":{"type":"array","items":{"type":"string"}}},"required":["a"]})", std::nullopt},
      {R"({"properties":{"a":{},"b":{},"c":{},"d":{}},"required":["a","b","c","d"]})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(generated_field_names(J(c.schema), defs), c.fields) << c.schema;

  const char* bytes = R"({"properties":{"data":{"type":"array","items":{"type":"integer","format":"uint8"}}},"required":["data"]})";
  EXPECT_EQ(generated_byte_field_name(J(bytes)), "data");
  EXPECT_EQ(generated_byte_field_name(
                J(R"({"properties":{"data":{"type":"array","items":{"type":"integer","format":"uint8"}}}})")),
            std::nullopt);
}

// ------------------------------------------------------------ modules

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
constexpr auto describe(velmora::serde::of<Point>) {
  using namespace velmora::serde;
  return record<Point>("Point", field("x", &Point::x), field("y", &Point::y));
}
struct Blob {
  std::vector<std::uint8_t> data;
};
constexpr auto describe(velmora::serde::of<Blob>) {
  return velmora::serde::record<Blob>("Blob", velmora::serde::field("data", &Blob::data));
}

std::shared_ptr<Package> library_package() {
  return Package::builder("velmora.library")
      .command<testing::ScanLibraryInput, std::vector<testing::WallPackage>>(
          "scanLibrary",
          [](const testing::ScanLibraryInput&) -> velmora::Result<std::vector<testing::WallPackage>> { return {}; })
      .command_execution("scanLibrary", ExecutionKind::Sync)
      .event<testing::DownloadProgress>("download-progress")
      .build();
}

TEST(GeneratedModules, LibraryPackage) {
  auto package = library_package();
  auto g = generate_typescript(*package);
  EXPECT_EQ(g.schema_json, package->contract_schema_json());
  EXPECT_EQ(g.contract_hash, contract_hash(g.schema_json));
  EXPECT_EQ(g.hash_ts, "export const GENERATED_CONTRACT_HASH = '" + g.contract_hash +
                           "';\nexport const SCHEMA_VERSION = 1;\n");
  EXPECT_TRUE(g.warnings.empty());

  EXPECT_TRUE(g.types_ts.starts_with(
      "export type { EngineClient, PlexaError } from '@plexa-bridge/types';\n"
      "export { PlexaCommandError } from '@plexa-bridge/types';\n\n"
      "export type WallPackage = {\n  id: string;\n  title: string;\n  path: string;\n  previewPath?: string | null;\n"))
      << g.types_ts;
  EXPECT_NE(g.types_ts.find("  /** scene.runtime=unity에서"), std::string::npos);
  EXPECT_NE(g.types_ts.find("\n  platforms: string[];\n"), std::string::npos);
  EXPECT_NE(g.types_ts.find("export type ScanLibraryInput = Record<string, unknown>;\n\n"), std::string::npos);
  EXPECT_TRUE(g.types_ts.ends_with(deprecated_alias_js_doc("Array_of_WallPackage") +
                                   "export type Array_of_WallPackage = WallPackage[];\n\n"));

  EXPECT_TRUE(g.commands_ts.starts_with(
      "import type { ScanLibraryInput, WallPackage } from './types.js';\n"
      "import { invokeGenerated } from '@plexa-bridge/types';\n"
      "import type { InvokeOptions as CoreInvokeOptions } from '@plexa-bridge/types';\n\n/**\n"))
      << g.commands_ts;
  EXPECT_EQ(g.commands_ts.find("호출 규약"), std::string::npos);
  EXPECT_TRUE(g.commands_ts.ends_with(
      " */\nexport type InvokeOptions = CoreInvokeOptions;\n\n"
      "export function scanLibrary(input: ScanLibraryInput, options?: InvokeOptions): Promise<WallPackage[]> {\n"
      "  return invokeGenerated<WallPackage[]>(1, 'scanLibrary', input, options);\n}\n"
      "scanLibrary.commandId = 'scanLibrary';\n\n"))
      << g.commands_ts;

  EXPECT_EQ(generate_events_ts(package->events()),
            "import { listenBridgeEvent } from '@plexa-bridge/types';\n\n"
            "export type DownloadProgress = {\n  receivedBytes: number | bigint;\n"
            "  totalBytes?: number | bigint | null;\n};\n\n"
            "export function onDownloadProgress(handler: (payload: DownloadProgress) => void): Promise<() => void> {\n"
            "  return listenBridgeEvent('download-progress', (payload: unknown) => handler(payload as DownloadProgress));\n"
            "}\n\n");
}

TEST(GeneratedModules, FieldFormsAndPositionalFunctions) {
  auto ok = [](auto) -> velmora::Result<bool> { return true; };
  auto package = Package::builder("p")
                     .command<Point, bool>("move.point", [](const Point&) -> velmora::Result<bool> { return true; })
                     .command<Blob, bool>("put", [](const Blob&) -> velmora::Result<bool> { return true; })
                     .command<testing::ScanLibraryInput, bool>("zero", ok)
                     .function_args("zero", 0)
                     .build();
  std::string text;
  package->with_registry([&](const RegistryState& registry) { text = generate_commands_ts(registry); });
  EXPECT_NE(text.find("import { createGeneratedFields2, invokeGenerated, invokeGeneratedBytes } from "
                      "'@plexa-bridge/types';\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("export const movePoint = createGeneratedFields2<Point, boolean>(1, 'move.point', \"x\", \"y\", "
                      "'movePoint');\n\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("export function put(input: Blob, options?: InvokeOptions): Promise<boolean> {\n"
                      "  return invokeGeneratedBytes<boolean>(2, 'put', input, input[\"data\"], options);\n}\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("export function zero(options?: InvokeOptions): Promise<boolean> {\n"
                      "  return invokeGenerated<boolean>(3, 'zero', null, options);\n}\nzero.commandId = 'zero';\n"),
            std::string::npos)
      << text;
  // Both calling conventions in one package: the notice comes once.
  const auto notice = text.find("// ── 호출 규약 알림 ");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_EQ(text.find("// ── 호출 규약 알림 ", notice + 1), std::string::npos);
}

}  // namespace
}  // namespace plexa_bridge::codegen
