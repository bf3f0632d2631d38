#pragma once
#include <cstdint>

namespace plexa_bridge::limits {

// The largest binary payload the bridge produces or delivers.
inline constexpr std::uint64_t MAX_PAYLOAD_BYTES = 1'048'576;

}  // namespace plexa_bridge::limits
