#pragma once
// Building a workspace's layout system for a layout mode from [settings.layout],
// and pushing new settings into an existing one. The insertion point of a
// mode is its own table's, else the layout-wide one, else next to the
// selection (the floating mode has no table and takes the layout-wide one).
#include <optional>
#include <string_view>

#include "common/layout_settings.hpp"
#include "layout_engine/layout_system_kind.hpp"

namespace quarn_wm::model {

WindowInsertionPoint effective_insertion_point(LayoutMode mode, const LayoutSettings& settings);

// A fresh, empty system of the mode's kind.
layout::LayoutSystemKind create_layout_system(LayoutMode mode, const LayoutSettings& settings);

// New settings for the system's later operations, by its kind; layouts are not
// laid out again. `display_uuid` picks the scrolling widths of the space's
// display. True when the system rebuilt its layouts (the master and stack
// layout does so when its geometry changes, a ratio or count adjusted by a
// command included), whose windows are then to be laid out again.
bool apply_layout_settings(layout::LayoutSystemKind& system, LayoutMode mode, const LayoutSettings& settings,
                           std::optional<std::string_view> display_uuid);

}  // namespace quarn_wm::model
