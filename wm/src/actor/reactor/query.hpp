#pragma once
// A question put to the reactor through its inbox. The kinds and what each
// names are here; the answers, their reply channels and the responder come
// with query answering.
#include <cstdint>
#include <optional>
#include <string>

#include "model/ids.hpp"

namespace quarn_wm::actor::reactor {

struct Query {
  enum class Kind : std::uint8_t {
    Workspaces,
    Windows,
    ActiveWorkspace,
    Displays,
    WorkspaceLayouts,
    WindowInfo,
    Applications,
    LayoutState,
    Metrics
  };
  Kind kind = Kind::Workspaces;
  std::optional<model::SpaceId> space_id;
  std::optional<std::uint64_t> workspace_id;
  std::optional<model::WindowId> window_id;

  // The kind and its named fields; the reply channel prints as a placeholder.
  std::string debug_text() const;
};

}  // namespace quarn_wm::actor::reactor
