#include "platform/ui/color.hpp"

#include <fmt/format.h>

#include <cctype>

#include "platform/ui/application.hpp"

namespace velmora::ui {

namespace {

struct NameFamily {
  const char* name;
  bool dark;
};
constexpr NameFamily kAppearances[] = {
    {"NSAppearanceNameAqua", false},
    {"NSAppearanceNameDarkAqua", true},
    {"NSAppearanceNameVibrantLight", false},
    {"NSAppearanceNameVibrantDark", true},
    {"NSAppearanceNameAccessibilityHighContrastAqua", false},
    {"NSAppearanceNameAccessibilityHighContrastDarkAqua", true},
    {"NSAppearanceNameAccessibilityHighContrastVibrantLight", false},
    {"NSAppearanceNameAccessibilityHighContrastVibrantDark", true},
};

const NameFamily* family(std::string_view name) {
  for (const auto& f : kAppearances)
    if (name == f.name) return &f;
  return nullptr;
}

thread_local std::optional<Appearance> tDrawingAppearance;

Color lightDark(const char* name, Color light, Color dark) {
  return Color::dynamic(name, [light, dark](const Appearance& a) { return a.isDark() ? dark : light; });
}

}  // namespace

std::optional<Appearance> Appearance::named(std::string_view name) {
  if (!family(name)) return std::nullopt;
  return Appearance(std::string(name));
}

bool Appearance::isDark() const {
  const NameFamily* f = family(name_);
  return f && f->dark;
}

std::optional<std::string> Appearance::bestMatch(const std::vector<std::string>& names) const {
  // An exact name wins; else the first candidate of the same family.
  for (const auto& n : names)
    if (n == name_) return n;
  for (const auto& n : names) {
    const NameFamily* f = family(n);
    if (f && f->dark == isDark()) return n;
  }
  return std::nullopt;
}

Appearance currentDrawingAppearance() {
  if (tDrawingAppearance) return *tDrawingAppearance;
  return Application::shared().effectiveAppearance();
}

void performAsCurrentDrawingAppearance(const Appearance& appearance, const std::function<void()>& body) {
  std::optional<Appearance> saved = tDrawingAppearance;
  tDrawingAppearance = appearance;
  struct Restore {
    std::optional<Appearance>& slot;
    std::optional<Appearance> value;
    ~Restore() { slot = value; }
  } restore{tDrawingAppearance, saved};
  body();
}

Color Color::srgb(double r, double g, double b, double a) {
  Color c;
  auto unit = [](double v) { return v < 0 ? 0.0 : v > 1 ? 1.0 : v; };
  c.rgba_ = {unit(r), unit(g), unit(b), unit(a)};
  return c;
}

std::optional<Color> Color::hex(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  unsigned v[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < text.size() / 2; ++i) {
    unsigned byte = 0;
    for (size_t j = 0; j < 2; ++j) {
      char ch = text[i * 2 + j];
      if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
      byte = byte * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(ch))
                                                   ? ch - '0'
                                                   : std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10);
    }
    v[i] = byte;
  }
  return srgb(v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0);
}

Color Color::dynamic(std::string name, Provider provider) {
  Color c;
  c.name_ = std::move(name);
  c.provider_ = std::make_shared<const Provider>(std::move(provider));
  return c;
}

// The system colours are fixed picks of ours, one value for light and one for dark.
Color Color::labelColor() {
  static const Color c = lightDark("labelColor", srgb(0, 0, 0, 0.85), srgb(1, 1, 1, 0.85));
  return c;
}
Color Color::secondaryLabelColor() {
  static const Color c = lightDark("secondaryLabelColor", srgb(0, 0, 0, 0.5), srgb(1, 1, 1, 0.55));
  return c;
}
Color Color::separatorColor() {
  static const Color c = lightDark("separatorColor", srgb(0, 0, 0, 0.1), srgb(1, 1, 1, 0.1));
  return c;
}
Color Color::quaternarySystemFillColor() {
  static const Color c = lightDark("quaternarySystemFillColor", srgb(0, 0, 0, 0.05), srgb(1, 1, 1, 0.05));
  return c;
}
Color Color::controlAccentColor() {
  static const Color c = lightDark("controlAccentColor", srgb(0, 122 / 255.0, 1), srgb(10 / 255.0, 132 / 255.0, 1));
  return c;
}
Color Color::windowBackgroundColor() {
  static const Color c = lightDark("windowBackgroundColor", srgb(236 / 255.0, 236 / 255.0, 236 / 255.0),
                                   srgb(50 / 255.0, 50 / 255.0, 50 / 255.0));
  return c;
}

Color Color::resolved(const Appearance& appearance) const {
  if (!provider_) return *this;
  Color fixed = (*provider_)(appearance);
  // A provider may hand back another dynamic colour.
  return fixed.resolved(appearance);
}

Rgba Color::components() const { return resolved(currentDrawingAppearance()).rgba_; }

Color Color::withAlpha(double alpha) const {
  if (!provider_) return srgb(rgba_.r, rgba_.g, rgba_.b, alpha);
  Color base = *this;
  return dynamic(name_, [base, alpha](const Appearance& a) { return base.resolved(a).withAlpha(alpha); });
}

std::string Color::describe() const {
  Rgba c = components();
  return fmt::format("srgb({:.4g}, {:.4g}, {:.4g}, {:.4g})", c.r, c.g, c.b, c.a);
}

bool Color::operator==(const Color& o) const {
  if (provider_ || o.provider_) return provider_ == o.provider_ && name_ == o.name_;
  return rgba_ == o.rgba_;
}

}  // namespace velmora::ui
