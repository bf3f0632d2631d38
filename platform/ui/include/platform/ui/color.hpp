#pragma once
// Appearances (light, dark and their variants) and colours: fixed sRGB
// colours and dynamic ones whose value depends on the appearance they are
// drawn in.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui {

class Appearance {
 public:
  static inline const std::string aqua = "NSAppearanceNameAqua";
  static inline const std::string darkAqua = "NSAppearanceNameDarkAqua";
  static inline const std::string vibrantLight = "NSAppearanceNameVibrantLight";
  static inline const std::string vibrantDark = "NSAppearanceNameVibrantDark";

  // Only the names above (and their high-contrast forms) exist.
  static std::optional<Appearance> named(std::string_view name);
  static Appearance light() { return Appearance(aqua); }
  static Appearance dark() { return Appearance(darkAqua); }

  const std::string& name() const { return name_; }
  bool isDark() const;
  // The first of `names` that belongs to this appearance's family (light or
  // dark); none when no candidate does.
  std::optional<std::string> bestMatch(const std::vector<std::string>& names) const;
  bool operator==(const Appearance& o) const { return name_ == o.name_; }

 private:
  explicit Appearance(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// The appearance colours resolve in on this thread: set for the length of a
// call by performAsCurrentDrawingAppearance, else the application's.
Appearance currentDrawingAppearance();
void performAsCurrentDrawingAppearance(const Appearance& appearance, const std::function<void()>& body);

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Rgba&) const = default;
};

class Color {
 public:
  using Provider = std::function<Color(const Appearance&)>;

  Color() = default;  // clear
  static Color srgb(double r, double g, double b, double a = 1);
  // "#RRGGBB" or "#RRGGBBAA" (the "#" optional); none for anything else.
  static std::optional<Color> hex(std::string_view text);
  static Color white(double grey, double alpha = 1) { return srgb(grey, grey, grey, alpha); }
  static Color dynamic(std::string name, Provider provider);

  static Color clear() { return srgb(0, 0, 0, 0); }
  static Color black() { return srgb(0, 0, 0); }
  static Color whiteColor() { return srgb(1, 1, 1); }
  // System colours, with fixed values for light and dark.
  static Color labelColor();
  static Color secondaryLabelColor();
  static Color separatorColor();
  static Color quaternarySystemFillColor();
  static Color controlAccentColor();
  static Color windowBackgroundColor();

  bool isDynamic() const { return bool(provider_); }
  const std::string& name() const { return name_; }
  // The fixed colour for an appearance (a fixed colour is itself).
  Color resolved(const Appearance& appearance) const;
  // Components for the current drawing appearance.
  Rgba components() const;
  Color withAlpha(double alpha) const;
  // "srgb(r, g, b, a)" of the current drawing appearance, components to 4 places.
  std::string describe() const;
  bool operator==(const Color& o) const;

 private:
  Rgba rgba_{0, 0, 0, 0};
  std::string name_;
  std::shared_ptr<const Provider> provider_;
};

}  // namespace velmora::ui
