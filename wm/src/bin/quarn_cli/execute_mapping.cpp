#include "execute_mapping.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "codec/command_values.hpp"
#include "common/config_paths.hpp"
#include "execute_tree.hpp"
#include "layout_engine/engine_state.hpp"
#include "quarn_protocol/enum_names.hpp"
#include "quarn_protocol/generic_value.hpp"
#include "value_kinds.hpp"

namespace quarn_cli {

namespace {

namespace id = execute_ids;
using quarn_protocol::insert_entry;
using velmora::json::Array;
using velmora::json::Object;
using velmora::json::Value;

using Built = std::expected<BuiltCommand, std::string>;

std::string owned(std::string_view v) { return std::string(v); }

// A float the writer cannot put as a number travels as null.
Value float_value(double d) { return std::isfinite(d) ? Value(d) : Value(); }

// {variant: data}
Value variant_with(std::string_view variant, Value data) {
  Object o;
  insert_entry(o, owned(variant), std::move(data));
  return o;
}

Built family(CommandFamily f, Value v) { return BuiltCommand{FamilyCommand{f, std::move(v)}}; }
Built layout(Value v) { return family(CommandFamily::layout, std::move(v)); }
Built reactor(Value v) { return family(CommandFamily::reactor, std::move(v)); }
Built config(Value v) { return family(CommandFamily::config, std::move(v)); }
Built layout(const char* variant) { return layout(Value(variant)); }
Built reactor(const char* variant) { return reactor(Value(variant)); }
Built config(const char* variant) { return config(Value(variant)); }

// The parser has checked these values already, so reading them again succeeds.
std::string text(const ParsedCommand& p, std::string_view arg) { return p.get(arg).value_or(""); }
bool flag(const ParsedCommand& p, std::string_view arg) { return p.get(arg) == "true"; }
double float_arg(const ParsedCommand& p, std::string_view arg) { return parse_float_kind(text(p, arg)).value_or(0); }
Value float_arg_value(const ParsedCommand& p, std::string_view arg) { return float_value(float_arg(p, arg)); }
Value unsigned_arg_value(const ParsedCommand& p, std::string_view arg) {
  return Value(parse_u64_kind(text(p, arg)).value_or(0));
}
Value optional_u32_value(const ParsedCommand& p, std::string_view arg) {
  if (!p.has(arg)) return Value();
  return Value(parse_u32_kind(text(p, arg)).value_or(0));
}

Value direction_value(quarn_protocol::Direction d) { return Value(quarn_protocol::name_of(d)); }

template <class T>
std::expected<T, std::string> failed(std::string message) {
  return std::unexpected(std::move(message));
}

// ---- window ----

// The window-server id given with `arg`, or null when it is absent.
std::expected<Value, std::string> window_server_id_value(const ParsedCommand& p, std::string_view arg) {
  if (!p.has(arg)) return Value();
  auto parsed = parse_window_server_id(text(p, arg));
  if (!parsed) return failed<Value>(std::move(parsed.error()));
  return Value(*parsed);
}

Built focus_window(const ParsedCommand& p) {
  const bool by_direction = p.has(id::kDirection), by_id = p.has(id::kWindowId);
  if (by_direction && by_id) return failed<BuiltCommand>(owned(kFocusTakesOneTarget));
  if (!by_direction && !by_id) return failed<BuiltCommand>(owned(kFocusNeedsATarget));
  if (by_direction) {
    auto direction = parse_focus_direction(text(p, id::kDirection));
    if (!direction) return failed<BuiltCommand>(std::move(direction.error()));
    return layout(variant_with("move_focus", direction_value(*direction)));
  }
  auto window = parse_window_id(text(p, id::kWindowId));
  if (!window) return failed<BuiltCommand>(std::move(window.error()));
  auto server = window_server_id_value(p, id::kWindowServerId);
  if (!server) return failed<BuiltCommand>(std::move(server.error()));
  Object fields;
  insert_entry(fields, owned(id::kWindowId), window_id_value(*window));
  insert_entry(fields, owned(id::kWindowServerId), std::move(*server));
  return reactor(variant_with("focus_window", std::move(fields)));
}

// Under close, --window-id names a window-server id.
Built close_window(const ParsedCommand& p) {
  auto server = window_server_id_value(p, id::kWindowId);
  if (!server) return failed<BuiltCommand>(std::move(server.error()));
  Object fields;
  insert_entry(fields, owned(id::kWindowServerId), std::move(*server));
  return reactor(variant_with("close_window", std::move(fields)));
}

Built window_command(const std::string& sub, const ParsedCommand& p) {
  if (sub == "next") return layout("next_window");
  if (sub == "prev") return layout("prev_window");
  if (sub == "focus") return focus_window(p);
  if (sub == "toggle-float") return layout("toggle_window_floating");
  if (sub == "toggle-fullscreen") return layout("toggle_fullscreen");
  if (sub == "toggle-fullscreen-within-gaps") return layout("toggle_fullscreen_within_gaps");
  if (sub == "resize-grow") return layout(variant_with("resize_window_grow", Value(text(p, id::kOrientation))));
  if (sub == "resize-shrink") return layout(variant_with("resize_window_shrink", Value(text(p, id::kOrientation))));
  if (sub == "resize-by") {
    Object fields;
    insert_entry(fields, owned(id::kAmount), float_arg_value(p, id::kAmount));
    return layout(variant_with("resize_window_by", std::move(fields)));
  }
  return close_window(p);
}

// ---- workspace ----

Value skip_empty_value(const ParsedCommand& p) {
  if (!p.has(id::kSkipEmpty)) return Value();
  return Value(flag(p, id::kSkipEmpty));
}

Built workspace_command(const std::string& sub, const ParsedCommand& p) {
  if (sub == "next") return layout(variant_with("next_workspace", skip_empty_value(p)));
  if (sub == "prev") return layout(variant_with("prev_workspace", skip_empty_value(p)));
  if (sub == "switch") return layout(variant_with("switch_to_workspace", unsigned_arg_value(p, id::kWorkspaceId)));
  if (sub == "move-window") {
    Object fields;
    insert_entry(fields, "workspace", unsigned_arg_value(p, id::kWorkspaceId));
    insert_entry(fields, owned(id::kFollow), Value(flag(p, id::kFollow)));
    insert_entry(fields, owned(id::kWindowId), optional_u32_value(p, id::kWindowId));
    return layout(variant_with("move_window_to_workspace", std::move(fields)));
  }
  if (sub == "create") return layout("create_workspace");
  if (sub == "last") return layout("switch_to_last_workspace");
  auto mode = parse_layout_mode(text(p, id::kMode));
  if (!mode) return failed<BuiltCommand>(std::move(mode.error()));
  Object fields;
  std::optional<std::uint64_t> workspace;
  if (p.has(id::kWorkspaceId)) workspace = parse_usize_kind(text(p, id::kWorkspaceId)).value_or(0);
  insert_workspace_entry(fields, workspace);
  insert_layout_mode_entry(fields, *mode);
  return layout(variant_with("set_workspace_layout", std::move(fields)));
}

// ---- layout ----

Built exact_direction_command(std::string_view variant, const ParsedCommand& p) {
  auto direction = parse_exact_direction(text(p, id::kDirection));
  if (!direction) return failed<BuiltCommand>(std::move(direction.error()));
  return layout(variant_with(variant, direction_value(*direction)));
}

Value delta_fields(Value delta) {
  Object fields;
  insert_entry(fields, owned(id::kDelta), std::move(delta));
  return fields;
}

Built swap_windows(const ParsedCommand& p) {
  Array pair;
  for (std::string_view arg : {id::kA, id::kB}) {
    auto window = parse_window_id(text(p, arg));
    if (!window) return failed<BuiltCommand>(std::move(window.error()));
    push_window_id_value(pair, *window);
  }
  return layout(variant_with("swap_windows", std::move(pair)));
}

Built layout_command(const std::string& sub, const ParsedCommand& p) {
  if (sub == "ascend") return layout("ascend");
  if (sub == "descend") return layout("descend");
  if (sub == "move-node") return exact_direction_command("move_node", p);
  if (sub == "join-window") return exact_direction_command("join_window", p);
  if (sub == "consume-or-expel-window") return exact_direction_command("consume_or_expel_window", p);
  if (sub == "toggle-stack") return layout("toggle_stack");
  if (sub == "toggle-orientation") return layout("toggle_orientation");
  if (sub == "unjoin") return layout("unjoin_windows");
  if (sub == "toggle-focus-float") return layout("toggle_focus_floating");
  if (sub == "adjust-master-ratio") return layout(insert_f64_entry("adjust_master_ratio", float_arg(p, id::kDelta)));
  if (sub == "adjust-master-count")
    return layout(variant_with("adjust_master_count",
                               delta_fields(Value(std::int64_t(parse_i32_kind(text(p, id::kDelta)).value_or(0))))));
  if (sub == "promote-to-master") return layout("promote_to_master");
  if (sub == "swap-master-stack") return layout("swap_master_stack");
  if (sub == "swap-windows") return swap_windows(p);
  if (sub == "scroll-strip") return layout(variant_with("scroll_strip", delta_fields(float_arg_value(p, id::kDelta))));
  if (sub == "snap-strip") return layout("snap_strip");
  return layout("center_selection");
}

// ---- config ----

// The whole text as one JSON value with only white space around it, else the
// text itself as a string.
Value config_set_value(const std::string& typed) {
  std::size_t end = 0;
  auto parsed = quarn_protocol::parse_buffered_json(typed, &end);
  if (parsed && quarn_protocol::only_whitespace_after(typed, end))
    return quarn_protocol::json_value_from_buffered(std::move(*parsed));
  return Value(typed);
}

Value set_fields(std::string key, Value value) {
  Object fields;
  insert_entry(fields, owned(id::kKey), Value(std::move(key)));
  insert_entry(fields, owned(id::kValue), std::move(value));
  return variant_with("set", std::move(fields));
}

Built config_command(const std::string& sub, const ParsedCommand& p) {
  if (sub == "set-animate") {
    auto on = parse_bool_word(text(p, id::kValue));
    if (!on) return failed<BuiltCommand>(std::move(on.error()));
    return config(variant_with("set_animate", Value(*on)));
  }
  if (sub == "set-animation-duration") return config(insert_f64_entry("set_animation_duration", float_arg(p, id::kValue)));
  if (sub == "set-animation-fps") return config(insert_f64_entry("set_animation_fps", float_arg(p, id::kValue)));
  if (sub == "set-animation-easing") {
    auto easing = parse_animation_easing(text(p, id::kValue));
    if (!easing) return failed<BuiltCommand>(std::move(easing.error()));
    return config(variant_with("set_animation_easing", Value(quarn_protocol::name_of(*easing))));
  }
  for (std::string_view toggle : {"set-mouse-follows-focus", "set-mouse-hides-on-focus", "set-focus-follows-mouse"}) {
    if (sub != toggle) continue;
    std::string variant(toggle);
    std::ranges::replace(variant, '-', '_');
    return config(variant_with(variant, Value(flag(p, id::kValue))));
  }
  if (sub == "set-stack-offset") return config(insert_f64_entry("set_stack_offset", float_arg(p, id::kValue)));
  if (sub == "set-stack-default-orientation")
    return config(set_fields(owned(kStackDefaultOrientationKey), Value(text(p, id::kValue))));
  if (sub == "set-outer-gaps" || sub == "set-inner-gaps") {
    const bool outer = sub == "set-outer-gaps";
    Object fields;
    for (std::string_view side : outer ? std::vector<std::string_view>{id::kTop, id::kLeft, id::kBottom, id::kRight}
                                       : std::vector<std::string_view>{id::kHorizontal, id::kVertical})
      insert_entry(fields, owned(side), float_arg_value(p, side));
    return config(variant_with(outer ? "set_outer_gaps" : "set_inner_gaps", std::move(fields)));
  }
  if (sub == "set-workspace-names") {
    Array names;
    for (auto& name : p.get_all(id::kNames)) names.emplace_back(std::move(name));
    return config(variant_with("set_workspace_names", std::move(names)));
  }
  if (sub == "set") return config(set_fields(text(p, id::kKey), config_set_value(text(p, id::kValue))));
  if (sub == "get") return BuiltCommand{GetConfigRequest{}};
  if (sub == "save") return config("save_config");
  return config("reload_config");
}

// ---- displays and spaces ----

std::expected<Value, std::string> display_selector(const ParsedCommand& p) {
  if (p.has(id::kDirection)) {
    auto direction = parse_focus_direction(text(p, id::kDirection));
    if (!direction) return failed<Value>(std::move(direction.error()));
    return direction_value(*direction);
  }
  if (p.has(id::kIndex)) return unsigned_arg_value(p, id::kIndex);
  if (p.has(id::kUuid)) return Value(text(p, id::kUuid));
  return failed<Value>(owned(kDisplaySelectionNeedsOne));
}

Built display_command(const std::string& sub, const ParsedCommand& p) {
  if (sub == "move-mouse-to-index") return reactor(variant_with("move_mouse_to_display", unsigned_arg_value(p, id::kIndex)));
  if (sub == "move-mouse-to-uuid") return reactor(variant_with("move_mouse_to_display", Value(text(p, id::kUuid))));
  auto selector = display_selector(p);
  if (!selector) return failed<BuiltCommand>(std::move(selector.error()));
  if (sub == "focus") return reactor(variant_with("focus_display", std::move(*selector)));
  if (sub == "move-mouse") return reactor(variant_with("move_mouse_to_display", std::move(*selector)));
  Object fields;
  insert_entry(fields, "selector", std::move(*selector));
  if (sub == "move-window") {
    insert_entry(fields, owned(id::kWindowId), optional_u32_value(p, id::kWindowId));
    return reactor(variant_with("move_window_to_display", std::move(fields)));
  }
  insert_entry(fields, owned(id::kWrapAround), Value(flag(p, id::kWrapAround)));
  return reactor(variant_with("move_workspace_to_display", std::move(fields)));
}

Built space_command(const std::string& sub, const ParsedCommand& p) {
  if (sub == "toggle-activated") return reactor("toggle_space_activated");
  auto direction = parse_focus_direction(text(p, id::kDirection));
  if (!direction) return failed<BuiltCommand>(std::move(direction.error()));
  return reactor(variant_with("switch_space", direction_value(*direction)));
}

// ---- layout files ----

struct LayoutFile {
  std::filesystem::path path;
  bool master = false;
};

std::expected<LayoutFile, std::string> layout_file(const ParsedCommand& p, const ExecuteContext& context) {
  if (flag(p, id::kMaster)) {
    auto master = quarn_wm::config::restore_file();
    if (!master) return failed<LayoutFile>(std::move(master.error()));
    return LayoutFile{std::move(*master), true};
  }
  auto path = resolve_layout_path(text(p, id::kPath), context.cwd);
  if (!path) return failed<LayoutFile>(std::move(path.error()));
  return LayoutFile{std::move(*path), false};
}

Built layout_file_command(bool load, const ParsedCommand& p, const ExecuteContext& context) {
  auto file = layout_file(p, context);
  if (!file) return failed<BuiltCommand>(std::move(file.error()));
  if (load) {
    // The file must load here before the window manager is asked to restore it.
    auto loaded = quarn_wm::layout::LayoutEngine::load(file->path);
    if (!loaded) return failed<BuiltCommand>(fmt::format(fmt::runtime(kLayoutFileDoesNotLoad), file->path.string(), loaded.error()));
  }
  Object fields;
  if (auto put = insert_path_entry(fields, file->path); !put) return failed<BuiltCommand>(std::move(put.error()));
  if (!load) return reactor(variant_with("save_layout", std::move(fields)));
  insert_entry(fields, owned(id::kScope), Value(text(p, id::kScope)));
  insert_entry(fields, "source", Value(file->master ? "current_space" : "saved_active_space"));
  return reactor(variant_with("restore_layout", std::move(fields)));
}

}  // namespace

std::expected<BuiltCommand, std::string> build_execute_command(const ParsedCommand& p, const ExecuteContext& context) {
  const std::string group = p.path.size() > 1 ? p.path[1] : std::string();
  const std::string sub = p.path.size() > 2 ? p.path[2] : std::string();
  if (group == "window") return window_command(sub, p);
  if (group == "workspace") return workspace_command(sub, p);
  if (group == "layout") return layout_command(sub, p);
  if (group == "config") return config_command(sub, p);
  if (group == "mission-control") {
    if (sub == "show-all") return reactor("show_mission_control_all");
    if (sub == "show-current") return reactor("show_mission_control_current");
    return reactor("dismiss_mission_control");
  }
  if (group == "display") return display_command(sub, p);
  if (group == "space") return space_command(sub, p);
  if (group == "save-and-exit") return reactor("save_and_exit");
  if (group == "save-layout") return layout_file_command(false, p, context);
  if (group == "load-layout") return layout_file_command(true, p, context);
  if (group == "debug") return reactor("debug");
  if (group == "serialize") return reactor("serialize");
  if (group == "toggle-space-activated") {
    if (context.notice) context.notice(owned(kToggleSpaceActivatedDeprecated) + "\n");
    return reactor("toggle_space_activated");
  }
  return family(CommandFamily::metrics, Value("show_timing"));
}

std::expected<quarn_protocol::CommandInput, std::string> convert_command(const FamilyCommand& command) {
  auto wrap = [](auto typed) -> std::expected<quarn_protocol::CommandInput, std::string> {
    if (!typed) return std::unexpected(std::move(typed.error()));
    return quarn_protocol::CommandInput{std::move(*typed)};
  };
  switch (command.family) {
    case CommandFamily::layout: return wrap(layout_command_from_value(command.value));
    case CommandFamily::reactor: return wrap(reactor_command_from_value(command.value));
    case CommandFamily::config: return wrap(config_command_from_value(command.value));
    case CommandFamily::metrics: break;
  }
  return quarn_protocol::CommandInput{quarn_protocol::MetricsCommand{quarn_protocol::MetricsCommand::ShowTiming{}}};
}

}  // namespace quarn_cli
