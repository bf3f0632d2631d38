#include "sys/hotkey_serde.hpp"

namespace quarn_wm::sys::hotkey {

velmora::json::Value hotkey_spec_table(const HotkeySpec& spec) {
  velmora::json::Object table;
  if (const auto* h = std::get_if<Hotkey>(&spec.value)) {
    table.push_back("modifiers", velmora::json::Value(h->modifiers.bits));
    table.push_back("key_code", velmora::json::Value(key_name(h->key_code)));
  } else {
    table.push_back("modifiers", velmora::json::Value(std::get<ModifiersOnly>(spec.value).modifiers.bits));
  }
  return velmora::json::Value(std::move(table));
}

}  // namespace quarn_wm::sys::hotkey

namespace velmora::serde {
using namespace quarn_wm::sys::hotkey;

bool Codec<HotkeySpec>::write_ron(const HotkeySpec& s, ron::Writer& w) {
  return Codec<Written>::write_ron(Written{s.value}, w);
}

bool Codec<HotkeySpec>::read_ron(ron::Reader& r, HotkeySpec& out) {
  Written f;
  if (!Codec<Written>::read_ron(r, f)) return false;
  out.value = std::move(f.value);
  return true;
}

void Codec<HotkeySpec>::debug(const HotkeySpec& s, std::string& out) { Codec<Written>::debug(Written{s.value}, out); }

bool Codec<HotkeySpec>::encode(const HotkeySpec& s, json::Value& out, Encoder& e) {
  return Codec<Written>::encode(Written{s.value}, out, e);
}

bool Codec<HotkeySpec>::decode(const json::Value& v, HotkeySpec& out, Decoder& d) {
  if (v.is_string()) {
    const std::string& text = v.as_string();
    auto parsed = parse_mods_and_optional_key(text);
    if (!parsed) return d.fail(parsed.error(), &v);
    if (parsed->key) {
      out.value = Hotkey{parsed->modifiers, *parsed->key};
    } else if (!parsed->modifiers.empty()) {
      out.value = ModifiersOnly{parsed->modifiers};
    } else {
      // A held set of nothing would suspend focus-follows-mouse for ever.
      return d.fail(std::string(kNoKeyInHotkey) + text, &v);
    }
    return true;
  }
  if (!v.is_object()) return d.fail(std::string(kNoHotkeyReprVariant), &v);
  // The table form: its members' own errors are not reported, only that no
  // form fits; other members are ignored.
  std::optional<Modifiers> mods;
  std::optional<KeyCode> key;
  bool seen_mods = false, seen_key = false;
  for (const auto& m : v.as_object()) {
    bool is_mods = m.key == "modifiers", is_key = m.key == "key_code";
    if (!is_mods && !is_key) continue;
    if ((is_mods && seen_mods) || (is_key && seen_key)) return d.fail(std::string(kNoHotkeyReprVariant), &v);
    (is_mods ? seen_mods : seen_key) = true;
    if (m.value.is_null() && d.form() != Form::kToml) continue;
    Decoder sub(d.form(), d.options());
    if (is_mods) {
      Modifiers x;
      if (!Codec<Modifiers>::decode(m.value, x, sub)) return d.fail(std::string(kNoHotkeyReprVariant), &v);
      mods = x;
    } else {
      KeyCode x{};
      if (!Codec<KeyCode>::decode(m.value, x, sub)) return d.fail(std::string(kNoHotkeyReprVariant), &v);
      key = x;
    }
  }
  if (key) {
    out.value = Hotkey{mods.value_or(Modifiers{}), *key};
    return true;
  }
  if (mods && !mods->empty()) {
    out.value = ModifiersOnly{*mods};
    return true;
  }
  return d.fail(std::string(kNoKeyInHotkeyMap), &v);
}

}  // namespace velmora::serde
