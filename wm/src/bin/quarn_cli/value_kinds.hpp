#pragma once
// The value kinds of quarn-cli's arguments: the numbers and closed sets the
// command-line parser enforces (a refusal there is a usage error), and the
// words quarn-cli itself tests while it builds a command (a refusal there
// ends the command with the message below).
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "quarn_protocol/arguments.hpp"

namespace quarn_cli {

// Each gives the number, or the reason the parser shows after the refused
// text. No kind takes white space, digit separators or a hexadecimal prefix.

// Optional sign, digits with an optional fraction and exponent, or inf,
// infinity and nan in any letter case.
std::expected<double, std::string> parse_float_kind(std::string_view text);
// Read as a signed 64-bit number first, then tested against the range
// ("... is not in -2147483648..=2147483647").
std::expected<std::int32_t, std::string> parse_i32_kind(std::string_view text);
std::expected<std::uint32_t, std::string> parse_u32_kind(std::string_view text);
// An optional "+" and digits.
std::expected<std::uint64_t, std::string> parse_u64_kind(std::string_view text);
std::expected<std::size_t, std::string> parse_usize_kind(std::string_view text);

// The closed sets the parser matches exactly (case counts, nothing trimmed).
inline constexpr std::array<std::string_view, 2> kBoolValues{"true", "false"};
inline constexpr std::array<std::string_view, 2> kRestoreScopeValues{"workspace", "space"};
inline constexpr std::array<std::string_view, 3> kResizeOrientationValues{"horizontal", "vertical", "smart"};

inline constexpr std::string_view kInvalidLayoutMode =
    "Invalid layout mode '{}'; must be traditional, bsp, stack, master_stack, scrolling, or floating";
inline constexpr std::string_view kInvalidBooleanWord = "Invalid boolean value: {}. Use true/false";
inline constexpr std::string_view kInvalidAnimationEasing = "Invalid animation easing: {}";

// Trimmed of Unicode white space, ASCII letters lower-cased, then one of the
// six modes.
std::expected<quarn_protocol::LayoutMode, std::string> parse_layout_mode(std::string_view text);
// true/on and false/off after lower-casing; the message quotes the text as typed.
std::expected<bool, std::string> parse_bool_word(std::string_view text);
// One of the 23 curves, exactly as written.
std::expected<quarn_protocol::AnimationEasing, std::string> parse_animation_easing(std::string_view text);

// The text with Unicode white space removed from both ends.
std::string_view trim_unicode_space(std::string_view text);
// ASCII letters A to Z turned to a to z, every other byte kept.
std::string ascii_lower(std::string_view text);

}  // namespace quarn_cli
