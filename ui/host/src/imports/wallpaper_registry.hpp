#pragma once
// Wallpaper registries: an index document (an array of entries, or an object
// holding it under "packages") fetched over HTTPS. Plain http only with
// VELMORA_ALLOW_HTTP=1.
#include <string>
#include <string_view>
#include <vector>

#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui {

struct RegistryEntry {
  std::string id;
  std::string title;
  std::string type;
  std::string version;
  std::string download_url;
  std::string sha256;
  bool operator==(const RegistryEntry&) const = default;
};

constexpr auto describe(velmora::serde::of<RegistryEntry>) {
  using namespace velmora::serde;
  return record<RegistryEntry>("RegistryEntry", field("id", &RegistryEntry::id).required(),
                               field("title", &RegistryEntry::title).required(),
                               field("type", &RegistryEntry::type).required(),
                               field("version", &RegistryEntry::version).required(),
                               field("download_url", &RegistryEntry::download_url).required(),
                               field("sha256", &RegistryEntry::sha256).required())
      .unknown_fields(Unknown::kIgnore)
      .expecting("struct RegistryEntry");
}

inline constexpr const char* kRegistrySchemeText =
    "레지스트리 URL은 HTTPS여야 합니다 — HTTP는 VELMORA_ALLOW_HTTP=1로만 허용됩니다";
inline constexpr const char* kAllowHttpVariable = "VELMORA_ALLOW_HTTP";
// An index larger than this is refused.
inline constexpr uint64_t kMaxIndexBytes = 16ULL << 20;

// Whether VELMORA_ALLOW_HTTP is exactly "1".
bool plain_http_allowed();
// https passes; http only when plain_http_allowed().
velmora::Status ensure_registry_scheme(std::string_view scheme);

// The entries of an index document, in document order.
velmora::Result<std::vector<RegistryEntry>> read_registry_index(std::string_view text);
// Fetches and reads the index at the address.
velmora::Result<std::vector<RegistryEntry>> fetch_registry(std::string_view index_url);

}  // namespace velmora_ui
