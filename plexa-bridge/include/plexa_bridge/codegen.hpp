#pragma once
// The generation step: from a package's registry, the contract schema text
// and its hash, and the TypeScript a web client is compiled with (the types
// module, the commands module, the hash module, the event listeners).
//
//   auto generated = plexa_bridge::codegen::generate_typescript(*package);
//   generated.types_ts, generated.commands_ts, generated.hash_ts
//
// Schemas the type mapping cannot express become "unknown" and a warning,
// collected per thread.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plexa_bridge/json.hpp"

namespace plexa_bridge {
class Package;
struct RegistryState;
}  // namespace plexa_bridge

namespace plexa_bridge::codegen {

struct CodegenWarning {
  std::string reason;
  std::string context;
};

// context + ": unmapped schema fell back to "unknown" (" + reason + ")"
std::string warning_line(const CodegenWarning& warning);

void clear_codegen_warnings();
void set_codegen_command_context(std::string_view context);
void record_unknown_fallback(CodegenWarning warning);
// The thread's warnings, leaving the list empty.
std::vector<CodegenWarning> take_codegen_warnings();

std::string ts_type_from_schema(const Json& schema);
std::string ts_object_from_schema(const Json& schema);
std::optional<std::string> const_literal(const Json& schema);
// Always "unknown"; records a warning.
std::string unknown_fallback(const Json& schema);
void collect_ref_type_names(const Json& schema, std::set<std::string>& names);
bool is_host_internal_type_name(std::string_view name);
std::string deprecated_alias_js_doc(std::string_view name);
// The text as a doc comment block: "/**\n * ", the text with " * " after each line break, "\n */\n".
std::string js_doc_comment(std::string_view text);

std::string command_function_name(std::string_view id);
bool is_byte_buffer_schema(const Json& schema);
std::optional<std::string> generated_byte_field_name(const Json& input_schema);
std::optional<std::vector<std::string>> generated_field_names(const Json& input_schema, const Json& definitions);

std::string generate_types_ts(const RegistryState& registry);
std::string generate_commands_ts(const RegistryState& registry);
std::string hash_ts(std::string_view contract_hash, std::uint32_t schema_version);
// One listener per event ("download-progress" → onDownloadProgress) with the
// payload's type, over the web client's listenBridgeEvent.
std::string generate_events_ts(const std::map<std::string, Json, std::less<>>& events);

struct GeneratedPackage {
  std::string schema_json;
  std::string types_ts;
  std::string commands_ts;
  std::string contract_hash;
  std::string hash_ts;
  std::vector<std::string> warnings;
};

// Holds the registry's read lock for the whole step; never fails.
GeneratedPackage generate_typescript(const Package& package);

}  // namespace plexa_bridge::codegen
