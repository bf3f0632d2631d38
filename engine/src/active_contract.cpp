#include "active_contract.hpp"

#include <cmath>

namespace velmora::engine {
namespace {

// Numbers and the two booleans (as 1 and 0) are numeric; nothing else is.
std::optional<double> numericValue(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->is_bool()) return v->as_bool() ? 1.0 : 0.0;
  if (v->is_number()) return v->as_double();
  return std::nullopt;
}

// Truncated toward zero and limited to 0..120 without passing through an
// integer type that the value might not fit.
std::optional<int> fpsValue(const json::Value* v) {
  auto d = numericValue(v);
  if (!d) return std::nullopt;
  if (std::isnan(*d)) return 0;
  const double t = std::trunc(*d);
  if (t <= 0) return 0;
  if (t >= 120) return 120;
  return static_cast<int>(t);
}

bool booleanValue(const json::Value* v) {
  if (!v) return false;
  if (v->is_bool()) return v->as_bool();
  if (v->is_number()) return v->as_double() == 1.0;
  return false;
}

std::optional<std::string> stringValue(const json::Value* v) {
  if (v && v->is_string()) return v->as_string();
  return std::nullopt;
}

json::Object objectValue(const json::Value* v) {
  if (v && v->is_object()) return v->as_object();
  return {};
}

void readDisplays(const json::Value* v, std::map<std::string, DisplaySlotContract>& out) {
  if (!v || !v->is_object()) return;
  for (const auto& m : v->as_object())
    if (!m.value.is_object()) return;  // one odd entry drops them all
  for (const auto& m : v->as_object()) {
    const json::Value& e = m.value;
    auto active = stringValue(e.find("active"));
    if (!active || !ActiveContract::validActivePath(*active)) continue;
    DisplaySlotContract slot;
    slot.active = *active;
    slot.gravity = stringValue(e.find("gravity"));
    if (auto d = numericValue(e.find("volume"))) slot.volume = ActiveContract::clampVolume(*d);
    if (auto d = numericValue(e.find("playbackRate"))) slot.playbackRate = ActiveContract::clampRate(*d);
    slot.fpsLimit = fpsValue(e.find("fpsLimit"));
    slot.properties = objectValue(e.find("properties"));
    out.insert_or_assign(m.key, std::move(slot));
  }
}

}  // namespace

std::string_view rawValue(DisplayMode mode) {
  switch (mode) {
    case DisplayMode::perDisplay: return "perDisplay";
    case DisplayMode::span: return "span";
    case DisplayMode::clone: break;
  }
  return "clone";
}

DisplayMode parseDisplayMode(const std::optional<std::string>& text) {
  if (text == "perDisplay") return DisplayMode::perDisplay;
  if (text == "span") return DisplayMode::span;
  return DisplayMode::clone;
}

bool ActiveContract::validActivePath(std::string_view path) {
  if (path == "none") return true;
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

double ActiveContract::clampVolume(double v) {
  if (!std::isfinite(v)) return 0;
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

double ActiveContract::clampRate(double v) {
  if (!std::isfinite(v)) return 1;
  return v < 0.25 ? 0.25 : v > 2 ? 2 : v;
}

int ActiveContract::clampFps(int64_t v) { return v <= 0 ? 0 : v > 120 ? 120 : static_cast<int>(v); }

ActiveContract ActiveContract::empty(std::string videoPath) {
  ActiveContract c;
  c.active = std::move(videoPath);
  return c;
}

Result<ActiveContract> ActiveContract::parse(std::string_view bytes) {
  auto doc = json::parse(bytes, {.duplicates = json::DuplicateKeys::kLastWins});
  if (!doc) return fail(doc.error().text());
  if (!doc->is_object()) return fail(kInvalid);
  const json::Value& root = *doc;

  auto spec = numericValue(root.find("spec"));
  if (!spec || *spec != 0.2) return fail(kInvalid);
  auto active = stringValue(root.find("active"));
  if (!active || !validActivePath(*active)) return fail(kInvalid);

  ActiveContract c;
  c.active = std::move(*active);
  c.paused = booleanValue(root.find("paused"));
  c.gravity = stringValue(root.find("gravity"));
  c.interactive = booleanValue(root.find("interactive"));
  c.displayMode = parseDisplayMode(stringValue(root.find("displayMode")));
  if (auto d = numericValue(root.find("volume"))) c.volume = clampVolume(*d);
  c.muted = booleanValue(root.find("muted"));
  if (auto d = numericValue(root.find("playbackRate"))) c.playbackRate = clampRate(*d);
  c.fpsLimit = fpsValue(root.find("fpsLimit")).value_or(0);
  c.audioVisualizer = booleanValue(root.find("audioVisualizer"));
  c.properties = objectValue(root.find("properties"));
  const json::Value* rules = root.find("rules");
  c.rules = PerformanceRules::parse(rules && rules->is_object() ? &rules->as_object() : nullptr);
  readDisplays(root.find("displays"), c.displays);
  return c;
}

}  // namespace velmora::engine
