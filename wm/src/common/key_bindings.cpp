#include "common/key_bindings.hpp"

#include <unicode/uchar.h>

#include "common/app_rule_matcher.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::config {

std::string expand_modifier_combination(std::string_view text, const std::map<std::string, std::string>& combos) {
  constexpr std::string_view kJoin = " + ";
  const size_t at = text.find(kJoin);
  if (at == std::string_view::npos) return std::string(text);
  auto it = combos.find(std::string(text.substr(0, at)));
  if (it == combos.end()) return std::string(text);
  return it->second + std::string(text.substr(at));
}

namespace {

bool alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_isUAlphabetic(static_cast<UChar32>(c));
}

void append_word(std::string& out, std::string_view word) {
  if (word.size() == 1 && word[0] >= 'a' && word[0] <= 'z') {
    out += static_cast<char>(word[0] - 'a' + 'A');
    return;
  }
  const std::string lower = ascii_lower(word);
  if (lower == "left") out += "ArrowLeft";
  else if (lower == "right") out += "ArrowRight";
  else if (lower == "up") out += "ArrowUp";
  else if (lower == "down") out += "ArrowDown";
  else out += word;
}

}  // namespace

namespace {

// One part between "+" signs, word by word.
void normalize_part(std::string& out, std::string_view text) {
  size_t word_start = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t c = velmora::utf8::next(text, &i);
    if (alphabetic(c)) {
      if (word_start == std::string_view::npos) word_start = at;
      continue;
    }
    if (word_start != std::string_view::npos) {
      append_word(out, text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    }
    out += text.substr(at, i - at);
  }
  if (word_start != std::string_view::npos) append_word(out, text.substr(word_start));
}

}  // namespace

std::string normalize_binding_text(std::string_view text) {
  // The hotkey reader decides what a part names: a part it reads as a
  // modifier ("Left Alt", "right_cmd") stays as written, so its side word is
  // never taken for an arrow key.
  std::string out;
  for (size_t start = 0;;) {
    const size_t plus = text.find('+', start);
    const std::string_view part = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (sys::hotkey::Modifiers probe; probe.insert_from_token(part))
      out += part;
    else
      normalize_part(out, part);
    if (plus == std::string_view::npos) break;
    out += '+';
    start = plus + 1;
  }
  return out;
}

}  // namespace quarn_wm::config

namespace velmora::serde {

bool Codec<quarn_wm::config::BindingHotkey>::decode(const json::Value& v, quarn_wm::config::BindingHotkey& out,
                                                     Decoder& d) {
  namespace hk = quarn_wm::sys::hotkey;
  if (v.is_string()) {
    auto parsed = hk::parse_mods_and_optional_key(v.as_string());
    if (!parsed) return d.fail(parsed.error(), &v);
    if (!parsed->key) return d.fail(std::string(quarn_wm::config::kNoKeyInBindingHotkey) + v.as_string(), &v);
    out.value = hk::Hotkey{parsed->modifiers, *parsed->key};
    return true;
  }
  // The table form needs both members (others are ignored); any failure in
  // it is only reported as no form fitting.
  const auto no_form = [&] { return d.fail(std::string(hk::kNoHotkeyReprVariant), &v); };
  if (!v.is_object()) return no_form();
  const json::Value *mods = nullptr, *key = nullptr;
  for (const json::Member& m : v.as_object()) {
    const json::Value** slot = m.key == "modifiers" ? &mods : m.key == "key_code" ? &key : nullptr;
    if (!slot) continue;
    if (*slot) return no_form();
    *slot = &m.value;
  }
  Decoder attempt(d.form(), d.options());
  hk::Hotkey h;
  if (!mods || !key || !Codec<hk::Modifiers>::decode(*mods, h.modifiers, attempt) ||
      !Codec<hk::KeyCode>::decode(*key, h.key_code, attempt))
    return no_form();
  out.value = h;
  return true;
}

}  // namespace velmora::serde
