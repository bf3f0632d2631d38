#pragma once
// The root record of the layout file: nine keys written as a map with quoted
// names, in a fixed order:
//   {"schema_version":2,"workspace_layouts":(map:{…}),"floating":(…),
//    "floating_positions":(…),"virtual_workspace_manager":(…),
//    "space_display_map":{…},"display_last_space":{…},"persisted_windows":{…},
//    "saved_active_space":Some(7)}
// The reader takes the keys in any order, skips unknown ones and needs the
// four records; the last two keys are read untyped first, then converted.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "layout_engine/engine_state.hpp"
#include "velmora/result.hpp"
#include "velmora/ron.hpp"

namespace quarn_wm::layout::persistence {

inline constexpr std::uint32_t kSchemaVersion = 2;
inline constexpr const char* kSerializationBroken =
    "persisted layout serialization must support all engine layout state";

struct PersistedLayout {
  std::uint32_t schema_version = 0;
  WorkspaceLayouts workspace_layouts;
  model::FloatingManager floating;  // only its saved part
  model::FloatingPositionStore floating_positions;
  model::WorkspaceStore virtual_workspace_manager;
  std::map<SpaceId, std::optional<std::string>> space_display_map;
  std::map<std::string, SpaceId> display_last_space;
  std::map<WindowId, WindowFingerprint, WindowIdLess> persisted_windows;
  std::optional<std::uint64_t> saved_active_space;
};

// What the writer borrows from the engine.
struct PersistedLayoutView {
  std::uint32_t schema_version = kSchemaVersion;
  const WorkspaceLayouts& workspace_layouts;
  const model::FloatingManager& floating;
  const model::FloatingPositionStore& floating_positions;
  const model::WorkspaceStore& virtual_workspace_manager;
  const std::map<SpaceId, std::optional<std::string>>& space_display_map;
  const std::map<std::string, SpaceId>& display_last_space;
  const std::map<WindowId, WindowFingerprint, WindowIdLess>& persisted_windows;
  std::optional<std::uint64_t> saved_active_space;
};

PersistedLayoutView persisted_view(const LayoutEngine& engine);
PersistedLayoutView persisted_view(const PersistedLayout& layout);

// The compact text; fails only past the writer's nesting budget.
velmora::Result<std::string> write_persisted_layout(const PersistedLayoutView& layout);
// One root record and nothing but whitespace and comments after it.
std::expected<PersistedLayout, velmora::ron::Error> parse_persisted_layout(std::string_view text);

}  // namespace quarn_wm::layout::persistence
