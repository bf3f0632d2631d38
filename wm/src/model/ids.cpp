#include "model/ids.hpp"

#include <fmt/format.h>

namespace quarn_wm::model {

std::string debug_text(VirtualWorkspaceId id) {
  if (id.idx == kNullWorkspaceIndex) return "VirtualWorkspaceId(null)";
  return fmt::format("VirtualWorkspaceId({}v{})", id.idx, id.version);
}

std::string display_text(VirtualWorkspaceId id) {
  const std::string debug = debug_text(id);
  std::uint64_t value = 0;
  bool any = false;
  for (char c : debug) {
    if (c < '0' || c > '9') continue;
    const std::uint64_t digit = std::uint64_t(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return debug;
    value = value * 10 + digit;
    any = true;
  }
  return any ? std::to_string(value) : debug;
}

}  // namespace quarn_wm::model
