#pragma once
// The bridge's JSON values are the shared kit's insertion-ordered tree.
#include "velmora/json.hpp"

namespace plexa_bridge {

using Json = velmora::json::Value;

}  // namespace plexa_bridge
