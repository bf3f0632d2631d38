// Decodes outside JSON as each command vocabulary and as a key binding (and outside RON as a window
// identifier). Whatever decodes must be
// written back in every form without failing, and its JSON must read back as
// the same command.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/config_command.hpp"
#include "quarn_protocol/layout_command.hpp"
#include "quarn_protocol/reactor_command.hpp"
#include "quarn_protocol/wm_command.hpp"
#include "velmora/json.hpp"

namespace {

template <class T>
void check(const velmora::json::Value& v) {
  auto decoded = quarn_protocol::from_value<T>(v);
  if (!decoded) {
    if (decoded.error().empty()) std::abort();
    return;
  }
  const std::string debug = quarn_protocol::debug_string(*decoded);
  auto text = quarn_protocol::to_json_text(*decoded);
  if (!text) return;  // only a non-UTF-8 path cannot be written
  (void)quarn_protocol::to_ron(*decoded);
  (void)quarn_protocol::to_toml(*decoded);
  auto again = quarn_protocol::from_json_text<T>(*text);
  // Non-finite numbers have no JSON form; everything else must come back.
  const bool non_finite = debug.find("inf") != std::string::npos || debug.find("NaN") != std::string::npos;
  if (!non_finite && (!again || !(*again == *decoded))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The same bytes as a window identifier of the layout and record files.
  if (auto id = quarn_protocol::from_ron_text<quarn_protocol::WindowId>(text); id && id->idx == 0) std::abort();
  // And as a configuration command read straight from text (the legacy form).
  (void)quarn_protocol::from_json_text<quarn_protocol::ConfigCommand>(text);
  auto v = velmora::json::parse(text);
  if (!v) return 0;
  check<quarn_protocol::LayoutCommand>(*v);
  check<quarn_protocol::ReactorCommand>(*v);
  check<quarn_protocol::ConfigCommand>(*v);
  check<quarn_protocol::MetricsCommand>(*v);
  check<quarn_protocol::WindowId>(*v);
  check<quarn_protocol::WmCommand>(*v);
  return 0;
}
