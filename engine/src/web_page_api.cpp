#include "web_page_api.hpp"

#include <fmt/format.h>

#include <cmath>

#include <algorithm>

namespace velmora::engine {

extern const char* const kPageScriptText;

std::string makeWebBridgeUserScript(std::string_view powerPolicy, int initialRate) {
  // The policy as a JavaScript string literal: a JSON array of it, brackets dropped.
  std::string literal = json::write(json::Value(json::Array{json::Value(std::string(powerPolicy))}));
  literal = literal.size() >= 2 ? literal.substr(1, literal.size() - 2) : std::string("\"auto\"");
  std::string script = kPageScriptText;
  while (!script.empty() && (script.back() == '\n' || script.back() == ' ')) script.pop_back();
  return script + "(" + literal + ", " + std::to_string(initialRate) + ");\n";
}

json::Object defaultProperties(const json::Object& manifest) {
  json::Object out;
  const json::Value* props = manifest.find("properties");
  if (!props || !props->is_object()) return out;
  for (const json::Member& m : props->as_object()) {
    const json::Value* inner = m.value.is_object() ? m.value.find("value") : nullptr;
    out.set(m.key, inner ? *inner : m.value);
  }
  return out;
}

namespace page_expression {

std::string properties(std::string_view json) { return kPropertiesBefore + std::string(json) + kCallAfter; }

std::string general(std::string_view json) { return kGeneralBefore + std::string(json) + kCallAfter; }

std::string audioMute(bool muted, double volume) {
  const double v = std::isnan(volume) ? 0 : std::clamp(volume, 0.0, 1.0);
  return fmt::format("{}{}, {:.3f}{}", kAudioMuteBefore, muted ? "true" : "false", v, kCallAfter);
}

std::string pause(bool paused) { return kPauseBefore + std::string(paused ? "true" : "false") + kCallAfter; }

std::string frameRate(int rate) { return kFrameRateBefore + std::to_string(rate) + kCallAfter; }

std::string hook(std::string_view name) {
  return kHookBefore + std::string(name) + kHookMiddle + std::string(name) + kHookAfter;
}

std::string cursor(double x, double y) {
  std::string out = kCursorBefore;
  json::append_double(out, x);
  out += ",";
  json::append_double(out, y);
  return out + kCursorAfter;
}

std::string spectrum(std::string_view jsonArray) { return kSpectrumBefore + std::string(jsonArray) + kCallAfter; }

std::string media(std::string_view function, std::string_view jsonObject) {
  return kMediaBefore + std::string(function) + kMediaMiddle + std::string(function) + "(" + std::string(jsonObject) +
         kCallAfter;
}

}  // namespace page_expression

}  // namespace velmora::engine
