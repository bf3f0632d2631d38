#include "bridge/remote_target.hpp"

#include <array>

namespace velmora::share {
namespace {

constexpr std::array<std::string_view, 4> kTargetKindTexts = {"phone", "external", "virtual", "unknown"};
constexpr std::array<std::string_view, 2> kAvailabilityTexts = {"available", "unavailable"};

}  // namespace

std::string_view rawValue(RemoteTargetKind kind) { return kTargetKindTexts[static_cast<size_t>(kind)]; }
std::optional<RemoteTargetKind> remoteTargetKind(std::string_view text) {
  for (size_t i = 0; i < kTargetKindTexts.size(); ++i)
    if (kTargetKindTexts[i] == text) return static_cast<RemoteTargetKind>(i);
  return std::nullopt;
}
std::string_view rawValue(RemoteTargetAvailability a) { return kAvailabilityTexts[static_cast<size_t>(a)]; }
std::optional<RemoteTargetAvailability> remoteTargetAvailability(std::string_view text) {
  for (size_t i = 0; i < kAvailabilityTexts.size(); ++i)
    if (kAvailabilityTexts[i] == text) return static_cast<RemoteTargetAvailability>(i);
  return std::nullopt;
}

namespace RemoteTargetCatalog {

RemoteTarget normalize(const protocol::DisplayInfo& d) {
  RemoteTargetKind kind = RemoteTargetKind::unknown;
  if (d.isDesktop())
    kind = RemoteTargetKind::external;
  else if (d.type == 1)
    kind = RemoteTargetKind::phone;
  else if (d.type == 2)
    kind = RemoteTargetKind::external;
  else if (d.type == 4)
    kind = RemoteTargetKind::virtual_;
  return {RemoteTargetID{d.displayId}, d.name, kind, RemoteTargetAvailability::available,
          d.width, d.height, d.densityDpi, d.rotation, d.uniqueId};
}

std::vector<RemoteTarget> normalize(std::span<const protocol::DisplayInfo> displays) {
  std::vector<RemoteTarget> out;
  out.reserve(displays.size());
  for (const auto& d : displays) out.push_back(normalize(d));
  return out;
}

std::optional<RemoteTarget> preferred(std::span<const RemoteTarget> in, std::optional<int64_t> override) {
  if (override && *override >= 0 && *override <= int64_t{UINT32_MAX})
    for (const auto& t : in)
      if (t.id.rawValue == static_cast<uint32_t>(*override)) return t;
  if (in.empty()) return std::nullopt;
  for (const auto& t : in)
    if (protocol::namedDesktop(t.name, t.uniqueId)) return t;
  for (const auto& t : in)
    if (t.kind == RemoteTargetKind::external) return t;
  return in.front();
}

}  // namespace RemoteTargetCatalog
}  // namespace velmora::share
