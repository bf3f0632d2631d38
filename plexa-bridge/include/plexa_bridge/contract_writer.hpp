#pragma once
// What schema-emitter does: writes a package's contract schema as
// schema.json into the page's generated sources, or into the folder named by
// PLEXA_SCHEMA_OUT, leaving an up-to-date file untouched.
#include <filesystem>
#include <string_view>

#include "plexa_bridge/error.hpp"

namespace plexa_bridge {
class Package;
}

namespace plexa_bridge::contract_writer {

inline constexpr const char* kOutputVariable = "PLEXA_SCHEMA_OUT";
inline constexpr const char* kSchemaFile = "schema.json";

// PLEXA_SCHEMA_OUT when set (used as it is, also empty or relative), else
// the default; created with its parents. I/O failures are "internal" errors
// carrying the system's text.
PlexaResult<std::filesystem::path> resolve_output_dir(const std::filesystem::path& default_dir);
// Writes the text to <dir>/schema.json unless the file already holds exactly these bytes.
PlexaStatus write_schema(const std::filesystem::path& dir, std::string_view schema_json);
// The whole program: 0, or 1 after one "Error: PlexaError { … }" line on standard error.
int run(const Package& package, const std::filesystem::path& default_dir);

}  // namespace plexa_bridge::contract_writer
