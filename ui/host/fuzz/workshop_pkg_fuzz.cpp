// Outside scene.pkg archives through the parser, and any text through the
// path normaliser. A parsed archive's paths must be normal already and its
// entries must lie inside the bytes it was given.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "workshop/workshop_pkg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto path = velmora_ui::sanitize_pkg_path(text)) {
    auto again = velmora_ui::sanitize_pkg_path(*path);
    if (!again || *again != *path) abort();
    if (path->empty() || path->front() == '/' || path->back() == '/' ||
        path->find_first_of(std::string_view(":\\\0", 3)) != std::string::npos)
      abort();
  }

  auto archive = velmora_ui::PkgArchive::parse(bytes);
  if (!archive) return 0;
  if (!archive->version.starts_with("PKGV")) abort();
  for (const auto& [path, held] : archive->entries) {
    auto again = velmora_ui::sanitize_pkg_path(path);
    if (!again || *again != path) abort();
    auto read = held.read();
    if (!read) abort();  // bytes held in memory are always there
    const velmora_ui::SharedBytes& entry = *read;
    if (entry.size() != held.size()) abort();
    if (entry.size() > size || !entry.owner() || entry.owner()->size() > size) abort();
    // The slice's bytes are some range of the input.
    if (entry.size() > 0 && std::string_view(text).find(entry.view()) == std::string_view::npos) abort();
  }
  return 0;
}
