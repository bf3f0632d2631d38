#include "common/default_config.hpp"

#include <cstdio>
#include <cstdlib>

namespace quarn_wm::config {
namespace {

constexpr std::string_view kDefaultConfig = R"toml(# config.toml of the window manager.
#
# Without this file at the configuration path the window manager uses the
# values below. Keys left out take their defaults. A change on disk is read
# again while the window manager runs (see `hot_reload`).

[settings]
# Animate windows as they move and resize.
animate = false
# Length of one animation, in seconds.
animation_duration = 0.3
# Frames per second while animating.
animation_fps = 100.0
# Focus the window under the pointer as the pointer moves.
focus_follows_mouse = true
# Move the pointer onto a window when it gets the focus.
mouse_follows_focus = true
# Hide the pointer after it has followed the focus.
mouse_hides_on_focus = true
# Bundle identifiers of applications that may not take the focus or switch
# workspaces by themselves.
auto_focus_blacklist = []
# Command lines run once when the window manager starts.
run_on_start = []
# Apply changes of this file while running; when false only changed key
# bindings are read again.
hot_reload = true

# Every space starts inactive, its windows left where they are, until
# `toggle_space_activated` (Alt + Z below) turns it on: `default_disable` is
# true when left out. To tile every space from the start:
# default_disable = false
# Treat displays stacked one above the other as a row for the pointer:
# horizontal_mouse_warp = "top-to-bottom"   # or "bottom-to-top"
# Hold this key to pause focus-follows-mouse:
# focus_follows_mouse_disable_hotkey = "Meta"
# Commands to start with the window manager:
# run_on_start = [
#     "open -a Finder",
#     "/usr/local/bin/my-script --flag",
# ]

[settings.layout]
# Layout of new workspaces: traditional, bsp, stack, master_stack,
# scrolling or floating.
mode = "traditional"
# Where a new window goes: next_to_selection or end_of_tree. Each layout
# table below may set its own.
window_insertion_point = "next_to_selection"

[settings.layout.traditional]
# Give the windows of a split equal shares.
equalize_nodes = true

[settings.layout.master_stack]
# Share of the area the master windows take.
master_ratio = 0.6
# How many windows are masters.
master_count = 1
# Side of the master area: left, right, top or bottom.
master_side = "left"
# Where a new window goes: master, stack or focused.
new_window_placement = "master"
# How the windows inside each area line up (across the split when left out):
# master_arrangement = "vertical"    # or "horizontal"
# stack_arrangement = "horizontal"

[settings.layout.scrolling]
# Width of a new column, as a share of the screen.
column_width_ratio = 0.7
# Keep the size a window had when it joins a column.
preserve_window_sizes = true
# Narrowest and widest column.
min_column_width_ratio = 0.3
max_column_width_ratio = 0.9
# Where the focused column sits: left, center or right.
alignment = "center"
# How focus moves between columns: niri or anchored.
focus_navigation_style = "niri"
# Animate this layout apart from the setting above:
# animate = true

# Other column widths on one display, keyed by the display's UUID:
# [settings.layout.scrolling.per_display.37D8832A-2D66-02CA-B9F7-8F30A301B230]
# column_width_ratio = 0.5
# max_column_width_ratio = 0.8

[settings.layout.scrolling.gestures]
# Scroll the columns with a trackpad swipe.
enabled = false
invert_horizontal = false
fingers = 3
# Hand swipes at the end of the strip on to workspace switching.
propagate_to_workspace_swipe = false

[settings.layout.stack]
# Offset between the windows of a stack, in points.
stack_offset = 40.0
# Orientation of a new stack: perpendicular, same, horizontal or vertical.
default_orientation = "perpendicular"

[settings.layout.gaps.outer]
# Space between the windows and the screen's edges, in points.
top = 0
left = 0
bottom = 0
right = 0

[settings.layout.gaps.inner]
# Space between neighbouring windows, in points.
horizontal = 0
vertical = 0

# Other gaps on one display, keyed by the display's UUID; a group given here
# replaces the whole group above on that display:
# [settings.layout.gaps.per_display.37D8832A-2D66-02CA-B9F7-8F30A301B230.outer]
# top = 40
# left = 8
# bottom = 8
# right = 8

[settings.ui.menu_bar]
# A menu-bar item with the workspaces of the current space.
enabled = false
# Also show workspaces without windows.
show_empty = false
# Show all workspaces or only the active one.
mode = "all"
# Label the active workspace by its index or its name.
active_label = "index"
# Show each workspace by its layout or by its label.
display_style = "layout"
# Folder of saved layouts that the menu offers.
layout_folder = "~/.config/quarn/layouts"

[settings.ui.stack_line]
# A line beside stacked windows with one segment per window.
enabled = false
# Switch windows by click or by hovering over a segment.
hover = "hover"
# Where the line goes for horizontal and for vertical stacks.
horiz_placement = "top"
vert_placement = "left"
# Thickness of the line and the space between segments, in points.
thickness = 20.0
spacing = 1.0
# Colours of the segments, as red, green, blue and opacity from 0 to 1:
# selected_color = { r = 0.0, g = 0.5, b = 1.0, a = 1.0 }
# unselected_color = { r = 0.8, g = 0.8, b = 0.8, a = 1.0 }
# border_color = { r = 0.6, g = 0.6, b = 0.6, a = 1.0 }

[settings.gestures]
# Switch workspaces with a horizontal trackpad swipe.
enabled = false
# Keep the swipe from the Dock's own space switching.
consume_dock_swipe = true
invert_horizontal_swipe = false
# How far a swipe may stray from the horizontal, as a share of its length.
swipe_vertical_tolerance = 0.4
# Pass over workspaces without windows.
skip_empty = true
fingers = 3
# Length of a swipe that switches, as a share of the trackpad's width.
distance_pct = 0.08
# Trackpad feedback on each switch: generic, alignment or level_change.
haptics_enabled = true
haptic_pattern = "level_change"

[settings.drag_drop]
# Drag windows onto each other to swap or stack them.
enabled = true
# Key held while dragging: cmd, alt, shift, ctrl or fn.
modifier = "fn"
# What a drag with the key held does: move or none.
action1 = "move"
# What a drop on another window does: swap or stack.
drop_action = "swap"
# Share of a window's edge that counts as a drop zone, from 0.10 to 0.45.
drop_zone_fraction = 0.25
# Show where the window will land.
preview = true

[virtual_workspaces]
# Several workspaces on every space.
enabled = true
# Workspaces each space starts with.
default_workspace_count = 4
# Let app rules send new windows to their workspaces.
auto_assign_windows = true
# Each workspace remembers its focused window.
preserve_focus_per_workspace = true
# Switching to the active workspace goes back to the one before.
workspace_auto_back_and_forth = false
# Stop at the first and last workspace instead of wrapping around.
prevent_wrapping = false
# Look at the app rules again when a window's title changes.
reapply_app_rules_on_title_change = false
# Layout systems of single workspaces, by index (from 0) or by name:
# workspace_rules = [
#     { workspace = 1, layout = "bsp" },
#     { workspace = "second", layout = "scrolling" },
# ]
workspace_rules = []
# Names of the workspaces; the others are called "Workspace 3" and so on.
workspace_names = ["first", "second"]
# Workspace that is active when a space's workspaces are made:
# default_workspace = 0
# Rules for new windows, matched by bundle identifier, application name,
# title or accessibility role:
# app_rules = [
#     { app_id = "com.apple.Safari", workspace = 1 },
#     { app_name = "Calculator", floating = true, position = { x = 0.5, y = 0.5 } },
#     { title_regex = "^Preferences", floating = true, size = { w = 800.0, h = 600.0 } },
#     { app_id = "com.apple.systempreferences", manage = false },
# ]
app_rules = []

[modifier_combinations]
# A name that stands for modifiers at the start of a key text below.
comb1 = "Alt + Shift"

[keys]
# Each key text (modifiers and one key joined by "+") runs one command.
"Alt + Z" = "toggle_space_activated"

"Alt + H" = { move_focus = "left" }
"Alt + J" = { move_focus = "down" }
"Alt + K" = { move_focus = "up" }
"Alt + L" = { move_focus = "right" }

"comb1 + H" = { move_node = "left" }
"comb1 + J" = { move_node = "down" }
"comb1 + K" = { move_node = "up" }
"comb1 + L" = { move_node = "right" }

"Alt + 0" = { switch_to_workspace = 0 }
"Alt + 1" = { switch_to_workspace = 1 }
"Alt + 2" = { switch_to_workspace = 2 }
"Alt + 3" = { switch_to_workspace = 3 }

"comb1 + 0" = { move_window_to_workspace = 0 }
"comb1 + 1" = { move_window_to_workspace = 1 }
"comb1 + 2" = { move_window_to_workspace = 2 }
"comb1 + 3" = { move_window_to_workspace = 3 }

"Alt + Tab" = "switch_to_last_workspace"

"Alt + Shift + Left" = { join_window = "left" }
"Alt + Shift + Right" = { join_window = "right" }
"Alt + Shift + Up" = { join_window = "up" }
"Alt + Shift + Down" = { join_window = "down" }

"Alt + Comma" = "toggle_stack"
"Alt + Slash" = "toggle_orientation"
"Alt + Ctrl + E" = "unjoin_windows"

"Alt + Shift + Space" = "toggle_window_floating"
"Alt + F" = "toggle_fullscreen"
"Alt + Shift + F" = "toggle_fullscreen_within_gaps"
"comb1 + Ctrl + Space" = "toggle_focus_floating"

# Grow and shrink the focused window horizontally.
"Alt + Shift + Equal" = "resize_window_grow"
"Alt + Shift + Minus" = "resize_window_shrink"

"Alt + Enter" = { exec = ["/bin/bash", "-c", "open -a \"/System/Applications/Utilities/Terminal.app\""] }

"Alt + Shift + D" = "debug"
"Alt + Ctrl + S" = "serialize"
"Alt + Ctrl + Q" = "save_and_exit"

# More bindings to copy:
# "Alt + B" = { set_workspace_layout = { mode = "bsp" } }
# "Alt + Ctrl + Equal" = { resize_window_grow = "vertical" }
# "Alt + Ctrl + Minus" = { resize_window_shrink = "vertical" }
# "Alt + Ctrl + Left" = { focus_display = "left" }
# "Alt + Ctrl + 1" = { move_mouse_to_display = 1 }
# "Alt + Ctrl + Right" = { move_window_to_display = { selector = "right" } }
# "Alt + Ctrl + D" = { move_workspace_to_display = { selector = "37D8832A-2D66-02CA-B9F7-8F30A301B230", wrap_around = false } }
# "Alt + M" = "show_mission_control_all"
# "Alt + Shift + M" = "show_mission_control_current"
# "Alt + Escape" = "dismiss_mission_control"
# "Alt + Shift + C" = { toggle_window_floating = { center = true, size = { w = 1200.0, h = 800.0 } } }
# "Alt + R" = { binding_mode = "resize" }
#
# A binding mode: while "resize" is on, these keys apply instead of the ones
# above, and Escape returns to the default mode.
# [binding_modes.resize]
# H = { resize_window_shrink = "horizontal" }
# L = { resize_window_grow = "horizontal" }
# J = { resize_window_grow = "vertical" }
# K = { resize_window_shrink = "vertical" }
# Escape = { binding_mode = "default" }
)toml";

}  // namespace

std::string_view default_config_text() { return kDefaultConfig; }

Config default_config() {
  auto config = Config::parse(kDefaultConfig);
  if (!config) {
    std::fprintf(stderr, "the built-in configuration does not read: %s\n", config.error().c_str());
    std::abort();
  }
  return std::move(*config);
}

}  // namespace quarn_wm::config
