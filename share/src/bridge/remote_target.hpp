#pragma once
// The device's displays as targets that input can be sent to, and the choice
// of the one input goes to when the user has chosen none.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/messages.hpp"

namespace velmora::share {

struct RemoteTargetID {
  uint32_t rawValue = 0;
  bool operator==(const RemoteTargetID&) const = default;
};

enum class RemoteTargetKind : uint8_t { phone, external, virtual_, unknown };
std::string_view rawValue(RemoteTargetKind kind);
std::optional<RemoteTargetKind> remoteTargetKind(std::string_view text);

enum class RemoteTargetAvailability : uint8_t { available, unavailable };
std::string_view rawValue(RemoteTargetAvailability availability);
std::optional<RemoteTargetAvailability> remoteTargetAvailability(std::string_view text);

struct RemoteTarget {
  RemoteTargetID id;
  std::string name;
  RemoteTargetKind kind = RemoteTargetKind::unknown;
  RemoteTargetAvailability availability = RemoteTargetAvailability::available;
  uint32_t width = 0, height = 0, densityDpi = 0;
  uint8_t rotation = 0;
  std::string uniqueId;
  bool operator==(const RemoteTarget&) const = default;
};

namespace RemoteTargetCatalog {
RemoteTarget normalize(const protocol::DisplayInfo& display);
std::vector<RemoteTarget> normalize(std::span<const protocol::DisplayInfo> displays);
std::optional<RemoteTarget> preferred(std::span<const RemoteTarget> in, std::optional<int64_t> override);
}  // namespace RemoteTargetCatalog

}  // namespace velmora::share

template <>
struct std::hash<velmora::share::RemoteTargetID> {
  size_t operator()(const velmora::share::RemoteTargetID& id) const noexcept { return std::hash<uint32_t>{}(id.rawValue); }
};
