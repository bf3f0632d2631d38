#include "commands.hpp"

#include "execute_tree.hpp"
#include "value_kinds.hpp"
#include "value_parsers.hpp"

namespace quarn_cli {

namespace {

using quarn_protocol::QuarnRequest;

constexpr std::string_view kSpaceScopeGroup = "SpaceScopeArgs";
constexpr std::string_view kSpaceId = "space_id";
constexpr std::string_view kDisplay = "display";
constexpr std::string_view kWorkspaceIdArg = "workspace_id";
constexpr std::string_view kWindowIdArg = "window_id";
constexpr std::string_view kEvent = "event";
constexpr std::string_view kCommand = "command";
constexpr std::string_view kArgs = "args";

constexpr std::string_view kSubscribeEventHelp =
    "Event to subscribe to (workspace_changed, windows_changed, window_title_changed, "
    "focused_window_changed, stacks_changed, layout_changed, selection_changed, binding_mode_changed, *)";

std::vector<std::string> texts(std::initializer_list<std::string_view> items) {
  return {items.begin(), items.end()};
}

Command with_space_scope(Command c) {
  c.arg(Arg::option(std::string(kSpaceId), "space-id", "SPACE_ID")
            .help("macOS space ID; defaults to the active display space")
            .check(check_with(parse_u64_kind)));
  c.arg(Arg::option(std::string(kDisplay), "display", "UUID").help("Display UUID; uses the display's current macOS space"));
  c.group(ArgGroup{std::string(kSpaceScopeGroup), texts({kSpaceId, kDisplay}), false});
  return c;
}

Arg workspace_id_option() {
  return Arg::option(std::string(kWorkspaceIdArg), "workspace-id", "WORKSPACE_ID").check(check_with(parse_usize_kind));
}

Command query_commands() {
  Command q("query");
  q.about("Query information from quarn");
  q.subcommand(with_space_scope(Command("workspaces").about("List virtual workspaces (optionally for a specific MacOS space)")));
  q.subcommand(with_space_scope(Command("windows").about("List windows (optionally filtered by space)")));
  q.subcommand(Command("displays").about("List connected displays"));
  q.subcommand(Command("window")
                   .about("Get information about a specific window")
                   .arg(Arg::positional(std::string(kWindowIdArg), "WINDOW_ID").required()));
  q.subcommand(Command("applications").about("List running applications"));
  q.subcommand(with_space_scope(Command("layout").about("Get layout state and normalized container tree for a space"))
                   .arg(workspace_id_option().help("Virtual workspace index; defaults to the active workspace")));
  q.subcommand(with_space_scope(Command("workspace-layout").about("Get workspace layout-engine mode(s)")).arg(workspace_id_option()));
  q.subcommand(Command("binding-mode").about("Get the active binding mode name"));
  q.subcommand(Command("metrics").about("Get performance metrics"));
  return q;
}

Command subscribe_commands() {
  Command s("subscribe");
  s.about("Event subscription commands");
  s.subcommand(Command("mach")
                   .about("Subscribe to Mach IPC events")
                   .arg(Arg::positional(std::string(kEvent), "EVENT").required().help(std::string(kSubscribeEventHelp))));
  s.subcommand(Command("cli")
                   .about("Subscribe to events via CLI command execution")
                   .arg(Arg::option(std::string(kEvent), "event", "EVENT").required().help(std::string(kSubscribeEventHelp)))
                   .arg(Arg::option(std::string(kCommand), "command", "COMMAND").required().help("Command to execute when event occurs"))
                   .arg(Arg::option(std::string(kArgs), "args", "ARGS")
                            .multiple()
                            .allow_hyphen_values()
                            .help("Arguments to pass to command (event data will be appended as JSON)")));
  s.subcommand(Command("unsub-mach")
                   .about("Unsubscribe from Mach IPC events")
                   .arg(Arg::positional(std::string(kEvent), "EVENT").required().help("Event to unsubscribe from")));
  s.subcommand(Command("unsub-cli")
                   .about("Unsubscribe from CLI events")
                   .arg(Arg::positional(std::string(kEvent), "EVENT").required().help("Event to unsubscribe from")));
  s.subcommand(Command("list-cli").about("List current CLI subscriptions"));
  return s;
}

Command service_commands() {
  Command s("service");
  s.about("Manage the launchd service for quarn");
  s.subcommand(Command("install").about("Install the per-user launchd service"));
  s.subcommand(Command("uninstall").about("Uninstall the per-user launchd service"));
  s.subcommand(Command("start").about("Start (or bootstrap) the service"));
  s.subcommand(Command("stop").about("Stop (or bootout/kill) the service"));
  s.subcommand(Command("restart").about("Restart the service (kickstart -k)"));
  return s;
}

// Values the parser has already checked read back without failing.
std::optional<std::uint64_t> u64_value(const ParsedCommand& p, std::string_view id) {
  auto text = p.get(id);
  if (!text) return std::nullopt;
  return parse_u64_kind(*text).value_or(0);
}

std::optional<quarn_protocol::SpaceId> space_id_of(const ParsedCommand& p) {
  if (auto v = u64_value(p, kSpaceId)) return quarn_protocol::SpaceId{*v};
  return std::nullopt;
}

std::expected<CliAction, std::string> query_action(const ParsedCommand& p) {
  const std::string& sub = p.path.at(1);
  const auto display = p.get(kDisplay);
  const auto workspace = u64_value(p, kWorkspaceIdArg);
  if (sub == "workspaces")
    return display ? SendToWm{QuarnRequest::GetWorkspacesForDisplay{*display}}
                   : SendToWm{QuarnRequest::GetWorkspaces{space_id_of(p)}};
  if (sub == "windows")
    return display ? SendToWm{QuarnRequest::GetWindowsForDisplay{*display}}
                   : SendToWm{QuarnRequest::GetWindows{space_id_of(p)}};
  if (sub == "displays") return SendToWm{QuarnRequest::GetDisplays{}};
  if (sub == "window") {
    auto id = parse_window_id(p.get(kWindowIdArg).value_or(""));
    if (!id) return std::unexpected(std::move(id.error()));
    return SendToWm{QuarnRequest::GetWindowInfo{*id}};
  }
  if (sub == "applications") return SendToWm{QuarnRequest::GetApplications{}};
  if (sub == "layout")
    return display ? SendToWm{QuarnRequest::GetLayoutStateForDisplay{*display, workspace}}
                   : SendToWm{QuarnRequest::GetLayoutState{space_id_of(p), workspace}};
  if (sub == "workspace-layout")
    return display ? SendToWm{QuarnRequest::GetWorkspaceLayoutsForDisplay{*display, workspace}}
                   : SendToWm{QuarnRequest::GetWorkspaceLayouts{space_id_of(p), workspace}};
  if (sub == "binding-mode") return SendToWm{QuarnRequest::GetBindingMode{}};
  return SendToWm{QuarnRequest::GetMetrics{}};
}

std::expected<CliAction, std::string> subscribe_action(const ParsedCommand& p) {
  const std::string& sub = p.path.at(1);
  if (sub == "mach") return FollowEvents{p.get(kEvent).value_or("")};
  if (sub == "list-cli") return SendToWm{QuarnRequest::ListCliSubscriptions{}};
  auto event = parse_event_kind(p.get(kEvent).value_or(""));
  if (!event) return std::unexpected(std::move(event.error()));
  if (sub == "cli")
    return SendToWm{QuarnRequest::SubscribeCli{*event, p.get(kCommand).value_or(""), p.get_all(kArgs)}};
  if (sub == "unsub-mach") return SendToWm{QuarnRequest::Unsubscribe{*event}};
  return SendToWm{QuarnRequest::UnsubscribeCli{*event}};
}

std::expected<CliAction, std::string> execute_action(const ParsedCommand& p, const ExecuteContext& context) {
  auto built = build_execute_command(p, context);
  if (!built) return std::unexpected(std::move(built.error()));
  if (std::holds_alternative<GetConfigRequest>(*built)) return SendToWm{QuarnRequest::GetConfig{}};
  auto command = convert_command(std::get<FamilyCommand>(*built));
  if (!command) return std::unexpected(std::move(command.error()));
  return SendToWm{QuarnRequest::ExecuteCommand{std::move(*command)}};
}

}  // namespace

Command build_cli() {
  Command root{std::string(kProgramName)};
  root.about(std::string(kProgramAbout)).version(std::string(kProgramVersion));
  root.subcommand(query_commands());
  root.subcommand(execute_command_tree());
  root.subcommand(subscribe_commands());
  root.subcommand(service_commands());
  return root;
}

std::expected<CliAction, std::string> action_of(const ParsedCommand& parsed, const ExecuteContext& context) {
  if (parsed.path.size() < 2) return std::unexpected(std::string("no command given"));
  const std::string& top = parsed.path.front();
  if (top == "service") return PrintServiceMessage{};
  if (top == "query") return query_action(parsed);
  if (top == "subscribe") return subscribe_action(parsed);
  if (top == "execute") return execute_action(parsed, context);
  return std::unexpected(std::string("no command given"));
}

}  // namespace quarn_cli
