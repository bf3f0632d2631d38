#pragma once
// Shortest round-trip texts of floating-point numbers, shared by the JSON,
// RON, TOML and debug writers so every form spells a number the same way.
#include <string>

namespace velmora::number_text {

enum class FloatStyle {
  // Plain positional digits, never an exponent: 1e21 is
  // "1000000000000000000000.0", 1e-7 is "0.0000001".
  kPositional,
  // Positional between 1e-5 and 1e16, else "1e16" / "1.5e-7" (the JSON writer's form).
  kExponentOutside,
  // Positional between 1e-4 and 1e16, else the exponent form: the debug texts.
  kDebug,
};

// The shortest digits that read back as the same value of the given width,
// with ".0" after a whole number. Non-finite values are written "inf", "-inf",
// "NaN" or "-NaN" (the caller decides whether its form has them).
void append_shortest(std::string& out, double d, FloatStyle style);
void append_shortest(std::string& out, float f, FloatStyle style);

std::string shortest(double d, FloatStyle style = FloatStyle::kPositional);
std::string shortest(float f, FloatStyle style = FloatStyle::kPositional);

}  // namespace velmora::number_text
