// config.toml text from an untrusted file: the document is read or refused
// with a message, never crash; a document that reads is saved, and the saved
// text reads back and saves to the same text; its JSON value reads back too.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = quarn_wm::config::Config::parse(text);
  if (!config) return 0;
  (void)config->validate();
  (void)config->to_ron_text();
  (void)config->to_json_text(true);
  if (auto value = config->to_json_value()) (void)quarn_wm::config::config_from_json_value(*value);
  auto saved = config->to_toml_text();
  if (!saved) return 0;
  auto back = quarn_wm::config::Config::parse(*saved);
  // NaN never equals itself; compare the saved texts instead.
  if (!back || back->to_toml_text() != saved) std::abort();
  return 0;
}
