#include "execute_tree.hpp"

#include "value_kinds.hpp"

namespace quarn_cli {

namespace {

namespace id = execute_ids;

std::string str(std::string_view v) { return std::string(v); }

template <std::size_t N>
std::vector<std::string> values_of(const std::array<std::string_view, N>& values) {
  return {values.begin(), values.end()};
}

// The kinds the parser enforces.
Arg float_kind(Arg a) { return std::move(a.check(check_with(parse_float_kind))); }
Arg i32_kind(Arg a) { return std::move(a.check(check_with(parse_i32_kind))); }
Arg u32_kind(Arg a) { return std::move(a.check(check_with(parse_u32_kind))); }
Arg u64_kind(Arg a) { return std::move(a.check(check_with(parse_u64_kind))); }
Arg usize_kind(Arg a) { return std::move(a.check(check_with(parse_usize_kind))); }
Arg bool_kind(Arg a) { return std::move(a.possible_values(values_of(kBoolValues))); }

Arg required_positional(std::string_view arg_id, std::string value_name) {
  return std::move(Arg::positional(str(arg_id), std::move(value_name)).required());
}

Command leaf(std::string name, std::string about) { return std::move(Command(std::move(name)).about(std::move(about))); }

constexpr std::string_view kResizeByAbout =
    "Resize the selected window by a fractional amount. - Pass a signed floating value: positive to grow, negative "
    "to shrink. - The value is a fraction of the current size (e.g. `0.05` = 5%). Examples: quarn-cli execute "
    "window resize-by --amount 0.05    # grow by 5% quarn-cli execute window resize-by --amount -0.10   # shrink "
    "by 10%";

Command with_orientation(Command c) {
  c.arg(Arg::option(str(id::kOrientation), "orientation", "ORIENTATION")
            .possible_values(values_of(kResizeOrientationValues))
            .default_value("horizontal")
            .help("Axis to resize; smart chooses the nearest applicable split"));
  return c;
}

Command window_commands() {
  Command w("window");
  w.about("Window management commands");
  w.subcommand(leaf("next", "Focus the next window"));
  w.subcommand(leaf("prev", "Focus the previous window"));
  w.subcommand(
      leaf("focus", "Focus a window by direction or by a specific window ID")
          .arg(Arg::positional(str(id::kDirection), "DIRECTION").help("Direction to focus (left, right, up, down)"))
          .arg(Arg::option(str(id::kWindowId), "window-id", "WINDOW_ID")
                   .help("Quarn window ID as JSON (`{\"pid\":123,\"idx\":456}`) or debug text")
                   .conflicts_with(str(id::kDirection)))
          .arg(Arg::option(str(id::kWindowServerId), "window-server-id", "WINDOW_SERVER_ID")
                   .help("Optional macOS window server ID for the target window")
                   .requires_arg(str(id::kWindowId))));
  w.subcommand(leaf("toggle-float", "Toggle window floating state"));
  w.subcommand(leaf("toggle-fullscreen", "Toggle fullscreen mode (fills the whole screen, ignores outer gaps)"));
  w.subcommand(leaf("toggle-fullscreen-within-gaps",
                    "Toggle fullscreen within configured outer gaps (respects outer gaps / fills tiling area)"));
  w.subcommand(with_orientation(leaf("resize-grow", "Grow the current window size (increments by ~5%)")));
  w.subcommand(with_orientation(leaf("resize-shrink", "Shrink the current window size (decrements by ~5%)")));
  w.subcommand(leaf("resize-by", str(kResizeByAbout))
                   .arg(float_kind(Arg::option(str(id::kAmount), "amount", "AMOUNT").required())));
  w.subcommand(leaf("close", "Close a window as if Command-W was pressed")
                   .arg(Arg::option(str(id::kWindowId), "window-id", "WINDOW_ID")
                            .visible_alias("window-server-id")
                            .help("Optional window server ID; defaults to the focused window")));
  return w;
}

Command workspace_commands() {
  Command w("workspace");
  w.about("Virtual workspace commands");
  w.subcommand(
      leaf("next", "Switch to next workspace").arg(bool_kind(Arg::positional(str(id::kSkipEmpty), "SKIP_EMPTY"))));
  w.subcommand(
      leaf("prev", "Switch to previous workspace").arg(bool_kind(Arg::positional(str(id::kSkipEmpty), "SKIP_EMPTY"))));
  w.subcommand(leaf("switch", "Switch to specific workspace")
                   .arg(usize_kind(required_positional(id::kWorkspaceId, "WORKSPACE_ID"))));
  w.subcommand(
      leaf("move-window", "Move current window to workspace")
          .arg(usize_kind(required_positional(id::kWorkspaceId, "WORKSPACE_ID")))
          .arg(
              Arg::flag(str(id::kFollow), "follow").help("Switch to the destination workspace after moving the window"))
          .arg(u32_kind(Arg::positional(str(id::kWindowId), "WINDOW_ID"))));
  w.subcommand(leaf("create", "Create a new workspace"));
  w.subcommand(leaf("last", "Switch to the last workspace"));
  w.subcommand(leaf("set-layout", "Set layout mode for a workspace (or active workspace when omitted)")
                   .arg(usize_kind(Arg::option(str(id::kWorkspaceId), "workspace-id", "WORKSPACE_ID")
                                       .help("Workspace index (0-based). Defaults to active workspace if omitted")))
                   .arg(required_positional(id::kMode, "MODE")
                            .help("Layout mode: traditional, bsp, stack, master_stack, scrolling, floating")));
  return w;
}

Command with_direction(Command c) { return std::move(c.arg(required_positional(id::kDirection, "DIRECTION"))); }

Command layout_commands() {
  Command l("layout");
  l.about("Layout commands");
  l.subcommand(leaf("ascend", "Move selection up the tree"));
  l.subcommand(leaf("descend", "Move selection down the tree"));
  l.subcommand(with_direction(leaf("move-node", "Move the selected node in a direction")));
  l.subcommand(with_direction(leaf("join-window", "Join the selected window with neighbor in a direction")));
  l.subcommand(with_direction(
      leaf("consume-or-expel-window", "Join with a neighbor, or unjoin when the selected window is already joined")));
  l.subcommand(leaf("toggle-stack", "Toggle stacked state for the selected container"));
  l.subcommand(leaf("toggle-orientation",
                    "Global orientation toggle that works consistently across layout modes (and between splits/stacks)"));
  l.subcommand(leaf("unjoin", "Unjoin previously joined windows"));
  l.subcommand(leaf("toggle-focus-float", "Toggle floating on the focused selection (tree focus)"));
  l.subcommand(leaf("adjust-master-ratio", "Adjust master ratio by a delta (master/stack layout only)")
                   .arg(float_kind(required_positional(id::kDelta, "DELTA"))));
  l.subcommand(leaf("adjust-master-count", "Adjust master count by a delta (master/stack layout only)")
                   .arg(i32_kind(required_positional(id::kDelta, "DELTA"))));
  l.subcommand(leaf("promote-to-master", "Promote the selected window into the master area (master/stack layout only)"));
  l.subcommand(leaf("swap-master-stack", "Swap the first master with the first stack window (master/stack layout only)"));
  l.subcommand(leaf("swap-windows", "Swap two windows by window id (`WindowId { pid: ..., idx: ... }`)")
                   .arg(required_positional(id::kA, "A"))
                   .arg(required_positional(id::kB, "B")));
  l.subcommand(leaf("scroll-strip", "Scroll the strip by a normalized delta (scrolling layout only)")
                   .arg(float_kind(required_positional(id::kDelta, "DELTA"))));
  l.subcommand(leaf("snap-strip", "Snap the strip to the nearest column boundary (scrolling layout only)"));
  l.subcommand(leaf("center-selection",
                    "Toggle centering of the selected column in scrolling layout. If invoked again on the same "
                    "selection, centering is removed"));
  return l;
}

Command with_value(Command c, Arg (*kind)(Arg)) {
  Arg value = required_positional(id::kValue, "VALUE");
  return std::move(c.arg(kind ? kind(std::move(value)) : std::move(value)));
}

Command config_commands() {
  Command c("config");
  c.about("Configuration management commands");
  c.subcommand(with_value(leaf("set-animate", "Update animation settings"), nullptr));
  c.subcommand(with_value(leaf("set-animation-duration", "Set the animation duration in seconds"), float_kind));
  c.subcommand(with_value(leaf("set-animation-fps", "Set the animation frame rate"), float_kind));
  c.subcommand(with_value(leaf("set-animation-easing", "Set the animation easing curve"), nullptr));
  c.subcommand(with_value(leaf("set-mouse-follows-focus", "Update mouse settings"), bool_kind));
  c.subcommand(with_value(leaf("set-mouse-hides-on-focus", "Show or hide the pointer after focus changes"), bool_kind));
  c.subcommand(
      with_value(leaf("set-focus-follows-mouse", "Enable or disable focusing windows under the pointer"), bool_kind));
  c.subcommand(with_value(leaf("set-stack-offset", "Update layout settings"), float_kind));
  c.subcommand(with_value(leaf("set-stack-default-orientation",
                               "Set the default stack orientation behavior. Value should be one of: \"perpendicular\", "
                               "\"same\", \"horizontal\", or \"vertical\""),
                          nullptr));
  c.subcommand(leaf("set-outer-gaps", "Set the outer gap on each screen edge")
                   .arg(float_kind(required_positional(id::kTop, "TOP")))
                   .arg(float_kind(required_positional(id::kLeft, "LEFT")))
                   .arg(float_kind(required_positional(id::kBottom, "BOTTOM")))
                   .arg(float_kind(required_positional(id::kRight, "RIGHT"))));
  c.subcommand(leaf("set-inner-gaps", "Set the horizontal and vertical gaps between windows")
                   .arg(float_kind(required_positional(id::kHorizontal, "HORIZONTAL")))
                   .arg(float_kind(required_positional(id::kVertical, "VERTICAL"))));
  c.subcommand(leaf("set-workspace-names", "Update workspace settings")
                   .arg(Arg::positional(str(id::kNames), "NAMES").multiple()));
  c.subcommand(leaf("set", "Set any configuration value by its key path")
                   .arg(required_positional(id::kKey, "KEY")
                            .help("Dot-separated key path (e.g. settings.animate or settings.layout.gaps.outer.top)"))
                   .arg(required_positional(id::kValue, "VALUE")
                            .help("Value should be valid JSON (true, 1, \"string\", {\"a\":1}), but if it's not valid "
                                  "JSON it will be treated as a string")));
  c.subcommand(leaf("get", "Get current config"));
  c.subcommand(leaf("save", "Save current config to file"));
  c.subcommand(leaf("reload", "Reload config from file"));
  return c;
}

constexpr std::string_view kDisplaySelectionGroup = "DisplaySelectionArgs";
constexpr std::string_view kLayoutFileSelectionGroup = "LayoutFileSelection";

// --direction, --index, --uuid: exactly one, and first among the options.
Command with_display_selection(Command c) {
  c.arg(Arg::option(str(id::kDirection), "direction", "DIRECTION")
            .help("Direction relative to the current display (left, right, up, down)"));
  c.arg(u64_kind(Arg::option(str(id::kIndex), "index", "INDEX").help("Display index (0-based)")));
  c.arg(Arg::option(str(id::kUuid), "uuid", "UUID").help("Display UUID"));
  c.group(ArgGroup{str(kDisplaySelectionGroup), {str(id::kDirection), str(id::kIndex), str(id::kUuid)}, true});
  return c;
}

Command mission_control_commands() {
  Command m("mission-control");
  m.about("Mission control commands");
  m.subcommand(leaf("show-all", "Show all workspaces in mission control"));
  m.subcommand(leaf("show-current", "Show current workspace in mission control"));
  m.subcommand(leaf("dismiss", "Dismiss mission control"));
  return m;
}

Command display_commands() {
  Command d("display");
  d.about("Display/mouse commands");
  d.subcommand(with_display_selection(leaf("focus", "Focus a display by direction, index, or UUID")));
  d.subcommand(with_display_selection(leaf("move-mouse", "Move the mouse cursor to a display by direction, index, or UUID")));
  d.subcommand(leaf("move-mouse-to-index", "Move mouse cursor to a display by index (0-based)")
                   .arg(u64_kind(required_positional(id::kIndex, "INDEX").help("Display index (0-based)"))));
  d.subcommand(leaf("move-mouse-to-uuid", "Move mouse cursor to a display by UUID")
                   .arg(required_positional(id::kUuid, "UUID").help("Display UUID")));
  d.subcommand(
      with_display_selection(leaf("move-window", "Move a window to a display by direction, index, or UUID"))
          .arg(u32_kind(Arg::option(str(id::kWindowId), "window-id", "WINDOW_ID")
                            .help("Optional window id (window idx); defaults to the focused window if omitted"))));
  d.subcommand(with_display_selection(
                   leaf("move-workspace", "Move the active workspace to a display by direction, index, or UUID"))
                   .arg(Arg::flag(str(id::kWrapAround), "wrap-around")
                            .help("Continue from the opposite edge for directional selectors")));
  return d;
}

Command space_commands() {
  Command sp("space");
  sp.about("macOS space commands (Mission Control spaces, not virtual workspaces)");
  sp.subcommand(leaf("toggle-activated", "Toggle whether quarn manages the current macOS space"));
  sp.subcommand(leaf("switch", "Switch to an adjacent macOS space (Mission Control spaces, not virtual workspaces)")
                    .arg(required_positional(id::kDirection, "DIRECTION").help("Direction to switch (left, right, up, down)")));
  return sp;
}

// <PATH> or --master, exactly one.
Command with_layout_file_selection(Command c) {
  c.arg(Arg::positional(str(id::kPath), "PATH").help("Layout file path"));
  c.arg(Arg::flag(str(id::kMaster), "master").help("Use Quarn's master file (~/.quarn/layout.ron)"));
  c.group(ArgGroup{str(kLayoutFileSelectionGroup), {str(id::kPath), str(id::kMaster)}, true});
  return c;
}

constexpr std::string_view kSaveLayoutAbout = "Save Quarn's current layout state without exiting";
constexpr std::string_view kLoadLayoutAbout = "Restore a layout file to the current workspace or macOS Space";

}  // namespace

Command execute_command_tree() {
  Command e("execute");
  e.about("Execute commands in quarn");
  e.subcommand(window_commands());
  e.subcommand(workspace_commands());
  e.subcommand(layout_commands());
  e.subcommand(config_commands());
  e.subcommand(mission_control_commands());
  e.subcommand(display_commands());
  e.subcommand(space_commands());
  e.subcommand(leaf("save-and-exit", "Save the master file and exit Quarn"));
  e.subcommand(
      with_layout_file_selection(leaf("save-layout", str(kSaveLayoutAbout)))
          .long_about(str(kSaveLayoutAbout) + "\n\nUse --master instead of PATH to update Quarn's master file."));
  e.subcommand(with_layout_file_selection(leaf("load-layout", str(kLoadLayoutAbout)))
                   .long_about(str(kLoadLayoutAbout) + "\n\nUse --master instead of PATH to load Quarn's master file.")
                   .arg(Arg::option(str(id::kScope), "scope", "SCOPE")
                            .possible_values(values_of(kRestoreScopeValues))
                            .default_value("workspace")
                            .help("Restore one workspace or all saved workspaces for the current macOS Space")));
  e.subcommand(leaf("debug", "Print layout tree debugging output in the running quarn instance"));
  e.subcommand(leaf("serialize", "Serialize and print runtime state"));
  e.subcommand(leaf("toggle-space-activated", "this command is deprecated, use `quarn-cli execute space toggle-activated`"));
  e.subcommand(leaf("show-timing", "Show timing metrics"));
  return e;
}

}  // namespace quarn_cli
