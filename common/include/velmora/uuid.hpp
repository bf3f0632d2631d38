#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace velmora {

// A random version-4 UUID in its hyphenated lower-case form (8-4-4-4-12).
std::string uuid_v4();
// Sixteen bytes from the kernel's random source.
std::array<uint8_t, 16> random_bytes16();

}  // namespace velmora
