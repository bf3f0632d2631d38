// Writes the page's bridge bindings for velmora_ui's package into the folder
// given as the only argument (see CMakeLists.txt).
#include <cstdio>
#include <filesystem>
#include <string>

#include "library_package.hpp"
#include "plexa_bridge/codegen.hpp"
#include "velmora/atomic_file.hpp"

namespace fs = std::filesystem;

namespace {

bool write_if_changed(const fs::path& file, const std::string& text) {
  auto current = velmora::atomic_file::read_text_or_empty(file);
  if (current && *current == text) return true;
  auto st = velmora::atomic_file::write_bytes(file, text);
  if (!st) std::fprintf(stderr, "Error: %s: %s\n", file.c_str(), st.error().c_str());
  return static_cast<bool>(st);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plexa_ts_generator <output folder>\n");
    return 2;
  }
  const fs::path out = argv[1];
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "Error: %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  auto package = velmora_ui::bridge::package(&velmora_ui::bridge::scan_unavailable);
  const auto generated = plexa_bridge::codegen::generate_typescript(*package);
  for (const auto& warning : generated.warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
  const bool ok = write_if_changed(out / "types.ts", generated.types_ts) &&
                  write_if_changed(out / "commands.ts", generated.commands_ts) &&
                  write_if_changed(out / "contract-hash.ts", generated.hash_ts) &&
                  write_if_changed(out / "events.ts", plexa_bridge::codegen::generate_events_ts(package->events()));
  return ok ? 0 : 1;
}
