#pragma once
// User defaults over the desktop's settings (scenario `defaults`, the
// control socket's set_default), and the run-time class lookup that tells
// whether the glass view exists (scenario `"glassEffect": true`).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/desktop_settings.hpp"
#include "platform/ui/color.hpp"
#include "platform/ui/view.hpp"

namespace velmora::ui {

class UserDefaults {
 public:
  static UserDefaults& standard();
  std::optional<platform::DefaultValue> objectForKey(std::string_view key) const;
  // false, 0, 0.0 or none when the key is missing or of another kind (a
  // number reads as bool when nonzero, as the platform does).
  bool boolForKey(std::string_view key) const;
  int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  void set(std::string key, platform::DefaultValue value);
  void removeObjectForKey(std::string key);
};

inline constexpr const char* kGlassEffectViewClass = "NSGlassEffectView";

// The glass view: exists only when the desktop has it. Its keys are
// "cornerRadius" (a number) and "tintColor" (a colour, or none).
class GlassEffectView : public View {
 public:
  std::string className() const override { return kGlassEffectViewClass; }
  double cornerRadius() const { return cornerRadius_; }
  const std::optional<Color>& tintColor() const { return tint_; }
  using KeyValue = std::variant<std::monostate, double, Color>;
  // false for another key or a value of the wrong kind (nothing changes).
  bool setValueForKey(std::string_view key, const KeyValue& value);

 private:
  double cornerRadius_ = 0;
  std::optional<Color> tint_;
};

// Whether a view class of that name exists here.
bool viewClassExists(std::string_view name);
// A new view of a class looked up by name; null when there is none.
ViewRef makeViewOfClass(std::string_view name);

}  // namespace velmora::ui
