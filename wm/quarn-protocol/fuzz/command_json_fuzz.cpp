// Decodes outside JSON as each command vocabulary and as a key binding (and outside RON as a window
// identifier and a map keyed by them). Whatever decodes must be
// written back in every form without failing, and its JSON must read back as
// the same command; a key binding saved in its key table must read back too.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/config_command.hpp"
#include "quarn_protocol/key_table.hpp"
#include "quarn_protocol/layout_command.hpp"
#include "quarn_protocol/reactor_command.hpp"
#include "quarn_protocol/ron_window_map.hpp"
#include "quarn_protocol/wm_command.hpp"
#include "velmora/json.hpp"
#include "velmora/toml.hpp"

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

// Saved as a binding of a mode's key table, the command reads back.
void check_saved_binding(const quarn_protocol::WmCommand& command) {
  velmora::json::Object table;
  if (!quarn_protocol::serialize_toml(command, table, "k")) return;  // only a non-UTF-8 path
  auto doc = velmora::toml::parse(quarn_protocol::key_table_toml({"binding_modes", "m"}, table));
  if (!doc) std::abort();
  const velmora::json::Value* modes = doc->find("binding_modes");
  const velmora::json::Value* mode = modes ? modes->find("m") : nullptr;
  const velmora::json::Value* entry = mode ? mode->find("k") : nullptr;
  if (!entry) std::abort();
  auto back = quarn_protocol::read_key_binding(*entry, quarn_protocol::BindingTable::binding_mode);
  if (!back) std::abort();
  // TOML keeps every number, but not-a-number is never equal to itself, and
  // a name that several families share reads back as the first family's.
  const std::string debug = quarn_protocol::debug_string(command);
  if (debug.find("NaN") != std::string::npos) return;
  if (!(*back == command) && quarn_protocol::binding_toml_value(*back) != quarn_protocol::binding_toml_value(command))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The same bytes as a window identifier of the layout and record files.
  if (auto id = quarn_protocol::from_ron_text<quarn_protocol::WindowId>(text); id && id->idx == 0) std::abort();
  {
    velmora::ron::Reader r(text);
    std::unordered_map<quarn_protocol::WindowId, double> frames;
    const bool read = r.read_prelude() && quarn_protocol::read_ron_window_map(r, frames, [](velmora::ron::Reader& rr, double& d) {
      return rr.read_float(d);
    });
    if (!read && frames.size()) std::abort();  // a failed read keeps nothing
    for (const auto& [id, frame] : frames)
      if (id.idx == 0) std::abort();
  }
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
  if (auto binding = quarn_protocol::from_value<quarn_protocol::WmCommand>(*v)) check_saved_binding(*binding);
  return 0;
}
