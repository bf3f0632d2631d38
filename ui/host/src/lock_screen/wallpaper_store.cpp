#include "lock_screen/wallpaper_store.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <plist/plist.h>

namespace velmora_ui::lock_screen {

namespace json = velmora::json;

void PlistDeleter::operator()(void* node) const {
  if (node) plist_free(static_cast<plist_t>(node));
}

namespace {

constexpr size_t kStringBuffer = 4096;
constexpr int kMaxDepth = 32;
// Seconds between the Unix epoch and 2001-01-01, the property lists' epoch.
constexpr int64_t kPlistEpoch = 978307200;

plist_t node(const void* v) { return const_cast<plist_t>(v); }

velmora::Result<Plist> cf_string(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return velmora::fail(kPlistNulText);
  plist_t s = plist_new_string(std::string(text).c_str());
  if (!s) return velmora::fail(kPlistCreateFailedText);
  return Plist(s);
}

velmora::Status set_value(plist_t dict, std::string_view key, Plist value) {
  if (key.find('\0') != std::string_view::npos) return velmora::fail(kPlistNulText);
  plist_dict_set_item(dict, std::string(key).c_str(), static_cast<plist_t>(value.release()));
  return {};
}

plist_t dictionary_get_dictionary(plist_t dict, const char* key) {
  plist_t v = plist_dict_get_item(dict, key);
  return v && plist_get_node_type(v) == PLIST_DICT ? v : nullptr;
}

int set_idle_in(plist_t section, plist_t content) {
  if (!section) return 0;
  plist_t idle = dictionary_get_dictionary(section, "Idle");
  if (!idle) return 0;
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count() - kPlistEpoch * 1000000;
  int64_t sec = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
  int64_t usec = micros - sec * 1000000;
  plist_t copy = plist_copy(content);
  plist_t set = plist_new_date(int32_t(sec), int32_t(usec));
  plist_t use = plist_new_date(int32_t(sec), int32_t(usec));
  if (!copy || !set || !use) {
    for (plist_t p : {copy, set, use})
      if (p) plist_free(p);
    return 0;
  }
  plist_dict_set_item(idle, "Content", copy);
  plist_dict_set_item(idle, "LastSet", set);
  plist_dict_set_item(idle, "LastUse", use);
  return 1;
}

// Each dictionary value of the dictionary under key, in the store's order.
template <class F>
void each_dictionary_in(plist_t dict, const char* key, F&& f) {
  plist_t inner = dictionary_get_dictionary(dict, key);
  if (!inner) return;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(inner, &it);
  if (!it) return;
  for (;;) {
    char* k = nullptr;
    plist_t v = nullptr;
    plist_dict_next_item(inner, it, &k, &v);
    std::free(k);
    if (!v) break;
    if (plist_get_node_type(v) == PLIST_DICT) f(v);
  }
  std::free(it);
}

}  // namespace

velmora::Result<Plist> parse_plist(std::string_view bytes) {
  if (bytes.size() > UINT32_MAX) return velmora::fail(kPlistCreateFailedText);
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
  if (!root) return velmora::fail(kPlistCreateFailedText);
  return Plist(root);
}

velmora::Status validate_plist(std::string_view bytes) {
  auto root = parse_plist(bytes);
  if (!root) return velmora::fail(root.error());
  if (plist_get_node_type(static_cast<plist_t>(root->get())) != PLIST_DICT) return velmora::fail(kPlistRootNotDictText);
  return {};
}

velmora::Result<std::string> serialize_plist_binary(const void* value) {
  char* out = nullptr;
  uint32_t length = 0;
  plist_to_bin(node(value), &out, &length);
  if (!out) return velmora::fail(kPlistCreateFailedText);
  std::string bytes(out, length);
  plist_to_bin_free(out);
  return bytes;
}

std::string cf_string_value(const void* value) {
  // Read in place: libplist's copying getter asserts that the text holds no
  // NUL, which a store file's string may (the process would abort).
  uint64_t length = 0;
  const char* s = plist_get_string_ptr(node(value), &length);
  if (!s) return "<string>";
  const size_t n = strnlen(s, length);  // cut at the first NUL
  return n < kStringBuffer ? std::string(s, n) : "<string>";
}

json::Value plist_value_to_json(const void* value, int depth) {
  if (depth > kMaxDepth || !value) return nullptr;
  plist_t v = node(value);
  switch (plist_get_node_type(v)) {
    case PLIST_STRING:
      return cf_string_value(v);
    case PLIST_DICT: {
      json::Object o;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(v, &it);
      if (!it) return o;
      for (;;) {
        char* k = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(v, it, &k, &item);
        if (!item) {
          std::free(k);
          break;
        }
        std::string key = k && std::strlen(k) < kStringBuffer ? std::string(k) : "<string>";
        std::free(k);
        o.push_back(std::move(key), plist_value_to_json(item, depth + 1));
      }
      std::free(it);
      return o;
    }
    case PLIST_ARRAY: {
      json::Array a;
      uint32_t n = plist_array_get_size(v);
      for (uint32_t i = 0; i < n; ++i) a.push_back(plist_value_to_json(plist_array_get_item(v, i), depth + 1));
      return a;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(v, &sec, &usec);
      return double(sec) + double(usec) / 1e6;
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(v, &b);
      return bool(b);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(v, &u);
      return int64_t(u);  // the store keeps signed integers in two's complement
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(v, &d);
      if (!std::isfinite(d)) return nullptr;
      return d;
    }
    case PLIST_DATA: {
      char* data = nullptr;
      uint64_t length = 0;
      plist_get_data_val(v, &data, &length);
      std::string bytes = data ? std::string(data, length) : std::string();
      std::free(data);
      if (bytes.size() >= 8 && bytes.starts_with("bplist00"))
        if (auto nested = parse_plist(bytes)) return plist_value_to_json(nested->get(), depth + 1);
      return "<data " + std::to_string(length) + " bytes>";
    }
    default:
      return nullptr;
  }
}

std::string file_url(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain) {
      url.push_back(char(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

velmora::Result<int> edit_wallpaper_store(void* root_value, const std::filesystem::path& picture) {
  plist_t root = static_cast<plist_t>(root_value);
  // Build the whole content first: a failure here leaves the store as it was.
  Plist url_dict(plist_new_dict());
  Plist configuration(plist_new_dict());
  if (!url_dict || !configuration) return velmora::fail(kPlistCreateFailedText);
  auto url = cf_string(file_url(picture.native()));
  if (!url) return velmora::fail(url.error());
  if (auto st = set_value(static_cast<plist_t>(url_dict.get()), "relative", std::move(*url)); !st) return velmora::fail(st.error());
  auto type = cf_string("imageFile");
  if (!type) return velmora::fail(type.error());
  if (auto st = set_value(static_cast<plist_t>(configuration.get()), "type", std::move(*type)); !st) return velmora::fail(st.error());
  if (auto st = set_value(static_cast<plist_t>(configuration.get()), "url", std::move(url_dict)); !st) return velmora::fail(st.error());
  auto encoded = serialize_plist_binary(configuration.get());
  if (!encoded) return velmora::fail(encoded.error());

  Plist data(plist_new_data(encoded->data(), encoded->size()));
  Plist files(plist_new_array());
  Plist choice(plist_new_dict());
  Plist choices(plist_new_array());
  Plist content(plist_new_dict());
  auto provider = cf_string("com.apple.wallpaper.choice.image");
  auto null_options = cf_string("$null");
  auto null_shuffle = cf_string("$null");
  if (!data || !files || !choice || !choices || !content) return velmora::fail(kPlistCreateFailedText);
  for (auto* s : {&provider, &null_options, &null_shuffle})
    if (!*s) return velmora::fail(s->error());
  plist_t choice_node = static_cast<plist_t>(choice.get());
  (void)set_value(choice_node, "Configuration", std::move(data));
  (void)set_value(choice_node, "Files", std::move(files));
  (void)set_value(choice_node, "Provider", std::move(*provider));
  plist_array_append_item(static_cast<plist_t>(choices.get()), static_cast<plist_t>(choice.release()));
  plist_t content_node = static_cast<plist_t>(content.get());
  (void)set_value(content_node, "Choices", std::move(choices));
  (void)set_value(content_node, "EncodedOptionValues", std::move(*null_options));
  (void)set_value(content_node, "Shuffle", std::move(*null_shuffle));

  int count = 0;
  count += set_idle_in(dictionary_get_dictionary(root, "AllSpacesAndDisplays"), content_node);
  count += set_idle_in(dictionary_get_dictionary(root, "SystemDefault"), content_node);
  each_dictionary_in(root, "Displays", [&](plist_t section) { count += set_idle_in(section, content_node); });
  each_dictionary_in(root, "Spaces", [&](plist_t space) {
    count += set_idle_in(dictionary_get_dictionary(space, "Default"), content_node);
    each_dictionary_in(space, "Displays", [&](plist_t section) { count += set_idle_in(section, content_node); });
  });
  return count;
}

}  // namespace velmora_ui::lock_screen
