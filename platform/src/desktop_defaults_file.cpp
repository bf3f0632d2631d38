#include "desktop_defaults_file.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include "velmora/atomic_file.hpp"

namespace velmora::platform::defaults_file {

namespace {

// Far above any domain our programs write; a larger file is not read whole.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

struct PlistFree {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

std::optional<DefaultValue> valueOf(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return DefaultValue(b != 0);
    }
    case PLIST_UINT: {
      // libplist keeps <integer> as 64 bits; negative numbers come back as
      // their two's complement.
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return DefaultValue(static_cast<int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return DefaultValue(d);
    }
    case PLIST_STRING: {
      // Read in place: libplist's copying getter asserts that the text holds
      // no NUL, which a file's string may (the process would abort). The
      // text ends at the first NUL, as much as a write keeps.
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      if (!s) return std::nullopt;
      return DefaultValue(std::string(s, strnlen(s, length)));
    }
    default: return std::nullopt;
  }
}

plist_t nodeOf(const DefaultValue& v) {
  if (auto* b = std::get_if<bool>(&v)) return plist_new_bool(*b ? 1 : 0);
  if (auto* i = std::get_if<int64_t>(&v)) return plist_new_uint(static_cast<uint64_t>(*i));
  if (auto* d = std::get_if<double>(&v)) return plist_new_real(*d);
  return plist_new_string(std::get<std::string>(v).c_str());
}

}  // namespace

Result<std::optional<Domain>> read(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::optional<Domain>();
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return fail(file.string() + ": cannot be read: " + ec.message());
  if (size > kMaxFileBytes) return fail(file.string() + ": larger than 16 MiB");
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
    return fail(file.string() + ": cannot be read");
  plist_t root = nullptr;
  if (!text.empty()) plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &root);
  PlistPtr owner(root);
  if (!root || plist_get_node_type(root) != PLIST_DICT)
    return fail(file.string() + ": not a property list with a dictionary");
  Domain domain;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root, &it);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root, it, &key, &value);
    if (!key) break;
    std::string name(key);
    std::free(key);
    if (auto v = value ? valueOf(value) : std::nullopt) domain[std::move(name)] = std::move(*v);
  }
  std::free(it);
  return std::optional<Domain>(std::move(domain));
}

Status write(const std::filesystem::path& file, const Domain& domain) {
  PlistPtr root(plist_new_dict());
  for (const auto& [key, value] : domain) plist_dict_set_item(static_cast<plist_t>(root.get()), key.c_str(), nodeOf(value));
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
  if (!xml) return fail(file.string() + ": the property list could not be made");
  std::string text(xml, length);
  plist_to_xml_free(xml);
  return atomic_file::write_bytes(file, text);
}

}  // namespace velmora::platform::defaults_file

namespace velmora::platform {

void keepUserDefaultsInPropertyLists() {
  static constexpr DomainFileFormat kPropertyLists{&defaults_file::read, &defaults_file::write};
  static std::once_flag once;
  std::call_once(once, [] {
    DesktopSettings::useDomainFileFormat(&kPropertyLists);
    DesktopSettings::shared().usePreferences(DesktopSettings::processPreferencesFile());
  });
}

}  // namespace velmora::platform
