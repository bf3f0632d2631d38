#pragma once
// The workspace a window belongs to on its space, with what an application
// rule asks for it besides (floating, position, size, focus, whether it is
// managed at all). A place a restored layout gave the window wins over a
// rule's workspace; an existing assignment moves only on a title change.
//
//   auto result = model::assign_window_from_rules(engine, windows,
//       {.window = w, .space = s, .bundle_id = "com.apple.Mail", .title_changed = false});
//   if (auto* placed = std::get_if<layout::AppRuleEffects>(&*result)) ...   // assigned
#include <optional>
#include <string>
#include <variant>

#include "layout_engine/engine_state.hpp"
#include "model/window_store.hpp"
#include "model/workspace_store.hpp"

namespace quarn_wm::model {

// The window's identity under which a layout saves it: a blank title or
// bundle identifier is left out.
layout::WindowFingerprint window_fingerprint(const RecordedWindowInfo& info, const std::optional<std::string>& bundle_id);

struct RuleAssignmentRequest {
  WindowId window;
  SpaceId space;
  std::optional<std::string> bundle_id;
  std::optional<std::string> app_name;
  // The stored title when absent.
  std::optional<std::string> title;
  std::optional<std::string> ax_role;
  std::optional<std::string> ax_subrole;
  bool title_changed = false;
};

// The window is not managed; `by_heuristic` is false only when a rule said
// `manage = false`.
struct Unmanaged {
  bool by_heuristic = true;
  bool operator==(const Unmanaged&) const = default;
};

using RuleAssignment = std::variant<layout::AppRuleEffects, Unmanaged>;

std::expected<RuleAssignment, WorkspaceError> assign_window_from_rules(layout::LayoutEngine& engine,
                                                                      WindowStore& windows,
                                                                      const RuleAssignmentRequest& request);

}  // namespace quarn_wm::model
