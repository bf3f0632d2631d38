// schema-emitter: writes velmora_ui's bridge contract as schema.json into the
// page's generated sources (or the folder named by PLEXA_SCHEMA_OUT).
#include <filesystem>

#include "library_package.hpp"
#include "plexa_bridge/contract_writer.hpp"

int main() {
  const std::filesystem::path default_dir = std::filesystem::path(VELMORA_UI_HOST_SOURCE_DIR) / "../src/generated";
  auto package = velmora_ui::bridge::package(&velmora_ui::bridge::scan_unavailable);
  return plexa_bridge::contract_writer::run(*package, default_dir);
}
