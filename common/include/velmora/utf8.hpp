#pragma once
#include <string>
#include <string_view>

namespace velmora::utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or
// code points past U+10FFFF).
bool valid(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

}  // namespace velmora::utf8
