#include "imports/wallpaper_registry.hpp"

#include <cstdlib>
#include <cstring>

#include "imports/http_fetch.hpp"
#include "velmora/json.hpp"

namespace velmora_ui {

using velmora::fail;

bool plain_http_allowed() {
  const char* v = std::getenv(kAllowHttpVariable);
  return v && std::strcmp(v, "1") == 0;
}

velmora::Status ensure_registry_scheme(std::string_view scheme) {
  if (scheme == "https") return {};
  if (scheme == "http" && plain_http_allowed()) return {};
  return fail(kRegistrySchemeText);
}

velmora::Result<std::vector<RegistryEntry>> read_registry_index(std::string_view text) {
  auto doc = velmora::json::parse(text);
  if (!doc) return fail(doc.error().text());
  const velmora::json::Value* list = doc->find("packages");
  auto entries = velmora::serde::from_json_value<std::vector<RegistryEntry>>(list ? *list : *doc);
  if (!entries) return fail(entries.error().text());
  return std::move(*entries);
}

velmora::Result<std::vector<RegistryEntry>> fetch_registry(std::string_view index_url) {
  auto url = http::parse_url(index_url);
  if (!url) return fail(url.error());
  if (auto s = ensure_registry_scheme(url->scheme); !s) return fail(s.error());
  auto body = http::get_body({url->text, plain_http_allowed()}, kMaxIndexBytes);
  if (!body) return fail(body.error());
  return read_registry_index(*body);
}

}  // namespace velmora_ui
