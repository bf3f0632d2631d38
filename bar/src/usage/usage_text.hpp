#pragma once
// Small text rules of the usage feature: trimming Unicode white space and
// line breaks, ASCII lower-casing (provider ids and the group rules are
// ASCII), and counting by Unicode scalar values.
#include <string>
#include <string_view>
#include <vector>

namespace velmora::bar::usage_text {

std::string trim(std::string_view s);
std::string lowerAscii(std::string_view s);
// The text split into the UTF-8 bytes of each Unicode scalar value.
std::vector<std::string> scalars(std::string_view s);
// The first scalar upper-cased when it is an ASCII letter.
std::string upperFirst(std::string_view scalar);

}  // namespace velmora::bar::usage_text
