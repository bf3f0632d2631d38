// `quarn-cli execute` as a user runs it, against the fake window manager:
// the exact command each subcommand sends, the local checks that stop one
// before anything is sent, the parser's refusals, and layout files. The
// tables run the program's entry in this process (a sanitized process start
// costs more than the line it checks); the rest runs the built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli_process.hpp"
#include "layout_engine/engine_state.hpp"
#include "quarn_wm/fake_quarn_wm_test.hpp"

namespace execute_test {
namespace {

namespace fs = std::filesystem;
using quarn_cli::testing::CliRun;
using quarn_cli::testing::run_cli;
using quarn_cli::testing::run_cli_here;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::optional<std::string>>;

constexpr const char* kService = "test.velmora.quarn-cli-execute";

// The request that carries a command.
std::string execute(std::string_view command) {
  return R"({"execute_command":{"command":)" + std::string(command) + "}}";
}

std::string joined(const Args& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// Arrays nested `depth` levels deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class QuarnCliExecute : public velmora::fakes::FakeQuarnWmTest {
 protected:
  QuarnCliExecute() : FakeQuarnWmTest(kService) {}

  CliRun cli(Args args, const Env& env = {}, const fs::path& cwd = {}) {
    args.insert(args.begin(), "execute");
    return run_cli(args, out.path(), env, false, cwd);
  }

  // The same command line through the program's entry in this process.
  static CliRun here(Args args) {
    args.insert(args.begin(), "execute");
    return run_cli_here(args);
  }

  // Runs the command line (as a process, or here) and gives the payload it
  // sent, or "" when it sent none or did not end with success.
  std::string sent_by(const Args& args, const Env& env = {}, const fs::path& cwd = {}) {
    return sent_from(args, [&] { return cli(args, env, cwd); });
  }
  std::string sent_here(const Args& args) {
    return sent_from(args, [&] { return here(args); });
  }
  std::string sent_from(const Args& args, const std::function<CliRun()>& run_it) {
    const std::size_t before = wm->requests().size();
    auto run = run_it();
    EXPECT_EQ(run.status, 0) << joined(args) << "\n" << run.err;
    EXPECT_EQ(run.out, "null\n") << joined(args);
    const auto requests = wm->requests();
    if (run.status != 0 || requests.size() != before + 1) return "";
    return requests.back().json();
  }

  // A layout file the window manager's own reader accepts.
  static std::string valid_layout_text() { return quarn_wm::layout::LayoutEngine{}.serialize_to_string(); }

  TempDir out;
  ScopedEnv pretty{"QUARN_CLI_PRETTY", nullptr};
};

TEST_F(QuarnCliExecute, EachSubcommandSendsItsCommand) {
  struct Case {
    Args args;
    std::string request;
  };
  const std::vector<Case> cases = {
      // window
      {{"window", "next"}, execute(R"({"layout":"next_window"})")},
      {{"window", "prev"}, execute(R"({"layout":"prev_window"})")},
      {{"window", "focus", " Up "}, execute(R"({"layout":{"move_focus":"up"}})")},
      {{"window", "focus", "LEFT"}, execute(R"({"layout":{"move_focus":"left"}})")},
      {{"window", "focus", "--window-id", R"({"pid":501,"idx":3})"},
       execute(R"({"reactor":{"focus_window":{"window_id":{"pid":501,"idx":3},"window_server_id":null}}})")},
      {{"window", "focus", "--window-id", R"({"pid":501,"idx":3})", "--window-server-id", "0x1F"},
       execute(R"({"reactor":{"focus_window":{"window_id":{"pid":501,"idx":3},"window_server_id":31}}})")},
      {{"window", "toggle-float"}, execute(R"({"layout":"toggle_window_floating"})")},
      {{"window", "toggle-fullscreen"}, execute(R"({"layout":"toggle_fullscreen"})")},
      {{"window", "toggle-fullscreen-within-gaps"}, execute(R"({"layout":"toggle_fullscreen_within_gaps"})")},
      {{"window", "resize-grow"}, execute(R"({"layout":{"resize_window_grow":"horizontal"}})")},
      {{"window", "resize-grow", "--orientation", "smart"}, execute(R"({"layout":{"resize_window_grow":"smart"}})")},
      {{"window", "resize-shrink"}, execute(R"({"layout":{"resize_window_shrink":"horizontal"}})")},
      {{"window", "resize-by", "--amount=-0.10"}, execute(R"({"layout":{"resize_window_by":{"amount":-0.1}}})")},
      {{"window", "resize-by", "--amount", "-0.10"}, execute(R"({"layout":{"resize_window_by":{"amount":-0.1}}})")},
      {{"window", "close"}, execute(R"({"reactor":{"close_window":{"window_server_id":null}}})")},
      {{"window", "close", "--window-server-id", "1234"},
       execute(R"({"reactor":{"close_window":{"window_server_id":1234}}})")},
      {{"window", "close", "--window-id", "0x0x10"}, execute(R"({"reactor":{"close_window":{"window_server_id":16}}})")},
      // workspace
      {{"workspace", "next"}, execute(R"({"layout":{"next_workspace":null}})")},
      {{"workspace", "next", "true"}, execute(R"({"layout":{"next_workspace":true}})")},
      {{"workspace", "prev", "false"}, execute(R"({"layout":{"prev_workspace":false}})")},
      {{"workspace", "switch", "+3"}, execute(R"({"layout":{"switch_to_workspace":3}})")},
      {{"workspace", "move-window", "2", "--follow"},
       execute(R"({"layout":{"move_window_to_workspace":{"workspace":2,"follow":true,"window_id":null}}})")},
      {{"workspace", "move-window", "2", "17"},
       execute(R"({"layout":{"move_window_to_workspace":{"workspace":2,"follow":false,"window_id":17}}})")},
      {{"workspace", "create"}, execute(R"({"layout":"create_workspace"})")},
      {{"workspace", "last"}, execute(R"({"layout":"switch_to_last_workspace"})")},
      {{"workspace", "set-layout", " BSP "}, execute(R"({"layout":{"set_workspace_layout":{"workspace":null,"mode":"bsp"}}})")},
      {{"workspace", "set-layout", "--workspace-id", "1", "Master_Stack"},
       execute(R"({"layout":{"set_workspace_layout":{"workspace":1,"mode":"master_stack"}}})")},
      // layout
      {{"layout", "ascend"}, execute(R"({"layout":"ascend"})")},
      {{"layout", "descend"}, execute(R"({"layout":"descend"})")},
      {{"layout", "move-node", "left"}, execute(R"({"layout":{"move_node":"left"}})")},
      {{"layout", "join-window", "right"}, execute(R"({"layout":{"join_window":"right"}})")},
      {{"layout", "consume-or-expel-window", "down"}, execute(R"({"layout":{"consume_or_expel_window":"down"}})")},
      {{"layout", "toggle-stack"}, execute(R"({"layout":"toggle_stack"})")},
      {{"layout", "toggle-orientation"}, execute(R"({"layout":"toggle_orientation"})")},
      {{"layout", "unjoin"}, execute(R"({"layout":"unjoin_windows"})")},
      {{"layout", "toggle-focus-float"}, execute(R"({"layout":"toggle_focus_floating"})")},
      {{"layout", "adjust-master-ratio", "0.05"}, execute(R"({"layout":{"adjust_master_ratio":0.05}})")},
      {{"layout", "adjust-master-ratio", "--", "-0.05"}, execute(R"({"layout":{"adjust_master_ratio":-0.05}})")},
      {{"layout", "adjust-master-count", "1"}, execute(R"({"layout":{"adjust_master_count":{"delta":1}}})")},
      {{"layout", "adjust-master-count", "2147483647"},
       execute(R"({"layout":{"adjust_master_count":{"delta":2147483647}}})")},
      {{"layout", "promote-to-master"}, execute(R"({"layout":"promote_to_master"})")},
      {{"layout", "swap-master-stack"}, execute(R"({"layout":"swap_master_stack"})")},
      {{"layout", "swap-windows", "[12,3]", "WindowId { pid: 1, idx: 2 }"},
       execute(R"({"layout":{"swap_windows":[{"pid":12,"idx":3},{"pid":1,"idx":2}]}})")},
      {{"layout", "scroll-strip", "5."}, execute(R"({"layout":{"scroll_strip":{"delta":5.0}}})")},
      {{"layout", "snap-strip"}, execute(R"({"layout":"snap_strip"})")},
      {{"layout", "center-selection"}, execute(R"({"layout":"center_selection"})")},
      // config
      {{"config", "set-animate", "ON"}, execute(R"({"config":{"set_animate":true}})")},
      {{"config", "set-animate", "Off"}, execute(R"({"config":{"set_animate":false}})")},
      {{"config", "set-animation-duration", "0.25"}, execute(R"({"config":{"set_animation_duration":0.25}})")},
      {{"config", "set-animation-fps", "60"}, execute(R"({"config":{"set_animation_fps":60.0}})")},
      {{"config", "set-animation-easing", "ease_in_out_circ"},
       execute(R"({"config":{"set_animation_easing":"ease_in_out_circ"}})")},
      {{"config", "set-mouse-follows-focus", "false"}, execute(R"({"config":{"set_mouse_follows_focus":false}})")},
      {{"config", "set-mouse-hides-on-focus", "true"}, execute(R"({"config":{"set_mouse_hides_on_focus":true}})")},
      {{"config", "set-focus-follows-mouse", "true"}, execute(R"({"config":{"set_focus_follows_mouse":true}})")},
      {{"config", "set-stack-offset", "--", "-4"}, execute(R"({"config":{"set_stack_offset":-4.0}})")},
      {{"config", "set-stack-default-orientation", "diagonal"},
       execute(R"({"config":{"set":{"key":"settings.layout.stack.default_orientation","value":"diagonal"}}})")},
      {{"config", "set-outer-gaps", "1", "2.5", "3", "4"},
       execute(R"({"config":{"set_outer_gaps":{"top":1.0,"left":2.5,"bottom":3.0,"right":4.0}}})")},
      {{"config", "set-inner-gaps", "8", "8"},
       execute(R"({"config":{"set_inner_gaps":{"horizontal":8.0,"vertical":8.0}}})")},
      {{"config", "set-workspace-names"}, execute(R"({"config":{"set_workspace_names":[]}})")},
      {{"config", "set-workspace-names", "Main", "Dev"}, execute(R"({"config":{"set_workspace_names":["Main","Dev"]}})")},
      {{"config", "set", "settings.animate", "yes"},
       execute(R"({"config":{"set":{"key":"settings.animate","value":"yes"}}})")},
      {{"config", "set", "settings.animate", "true"},
       execute(R"({"config":{"set":{"key":"settings.animate","value":true}}})")},
      {{"config", "set", "k", "10 "}, execute(R"({"config":{"set":{"key":"k","value":10}}})")},
      {{"config", "set", "k", "10,"}, execute(R"({"config":{"set":{"key":"k","value":"10,"}}})")},
      {{"config", "set", "k", "true x"}, execute(R"({"config":{"set":{"key":"k","value":"true x"}}})")},
      {{"config", "set", "k", "\t{\"b\":[1.5],\"a\":null}\n"},
       execute(R"({"config":{"set":{"key":"k","value":{"a":null,"b":[1.5]}}}})")},
      {{"config", "set", "k", "\"quoted\""}, execute(R"({"config":{"set":{"key":"k","value":"quoted"}}})")},
      {{"config", "set", "k", " hello "}, execute(R"({"config":{"set":{"key":"k","value":" hello "}}})")},
      {{"config", "set", "k", "1e400"}, execute(R"({"config":{"set":{"key":"k","value":"1e400"}}})")},
      // The reader takes 127 nested levels; one more is text.
      {{"config", "set", "k", nested(127)}, execute(R"({"config":{"set":{"key":"k","value":)" + nested(127) + "}}}")},
      {{"config", "set", "k", nested(128)},
       execute(R"({"config":{"set":{"key":"k","value":")" + nested(128) + "\"}}}")},
      {{"config", "get"}, R"("get_config")"},
      {{"config", "save"}, execute(R"({"config":"save_config"})")},
      {{"config", "reload"}, execute(R"({"config":"reload_config"})")},
      // mission control, displays, spaces and the rest
      {{"mission-control", "show-all"}, execute(R"({"reactor":"show_mission_control_all"})")},
      {{"mission-control", "show-current"}, execute(R"({"reactor":"show_mission_control_current"})")},
      {{"mission-control", "dismiss"}, execute(R"({"reactor":"dismiss_mission_control"})")},
      {{"display", "focus", "--index", "0"}, execute(R"({"reactor":{"focus_display":0}})")},
      {{"display", "move-mouse", "--direction", "Right"}, execute(R"({"reactor":{"move_mouse_to_display":"right"}})")},
      {{"display", "move-mouse-to-index", "0"}, execute(R"({"reactor":{"move_mouse_to_display":0}})")},
      {{"display", "move-mouse-to-uuid", " ABC-1"}, execute(R"({"reactor":{"move_mouse_to_display":" ABC-1"}})")},
      {{"display", "move-window", "--uuid", "U-2", "--window-id", "4294967295"},
       execute(R"({"reactor":{"move_window_to_display":{"selector":"U-2","window_id":4294967295}}})")},
      {{"display", "move-window", "--direction", "up"},
       execute(R"({"reactor":{"move_window_to_display":{"selector":"up","window_id":null}}})")},
      {{"display", "move-workspace", "--direction", "left"},
       execute(R"({"reactor":{"move_workspace_to_display":{"selector":"left","wrap_around":false}}})")},
      {{"display", "move-workspace", "--index", "2", "--wrap-around"},
       execute(R"({"reactor":{"move_workspace_to_display":{"selector":2,"wrap_around":true}}})")},
      {{"space", "toggle-activated"}, execute(R"({"reactor":"toggle_space_activated"})")},
      {{"space", "switch", " DOWN "}, execute(R"({"reactor":{"switch_space":"down"}})")},
      {{"save-and-exit"}, execute(R"({"reactor":"save_and_exit"})")},
      {{"save-layout", "/saved/a.ron"}, execute(R"({"reactor":{"save_layout":{"path":"/saved/a.ron"}}})")},
      {{"debug"}, execute(R"({"reactor":"debug"})")},
      {{"serialize"}, execute(R"({"reactor":"serialize"})")},
      {{"show-timing"}, execute(R"({"metrics":"show_timing"})")},
  };
  for (const auto& c : cases) EXPECT_EQ(sent_here(c.args), c.request) << joined(c.args);
}

TEST_F(QuarnCliExecute, TheDeprecatedToggleWarnsAndSendsWhatTheSpaceCommandSends) {
  auto run = cli({"toggle-space-activated"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "this command is deprecated, use quarn-cli execute space toggle-activated\n");
  ASSERT_EQ(wm->requests().size(), 1u);
  EXPECT_EQ(wm->requests().back().json(), execute(R"({"reactor":"toggle_space_activated"})"));
  // The program's entry run here sends what the process sent.
  EXPECT_EQ(sent_here({"space", "toggle-activated"}), wm->requests().front().json());
}

TEST_F(QuarnCliExecute, LocalChecksEndWithErrorAndSendNothing) {
  const std::string window_id_hint = "; expected `{\"pid\":123,\"idx\":456}` or `WindowId { pid: 123, idx: 456 }`";
  struct Case {
    Args args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"window", "focus"}, "window focus requires a direction or --window-id"},
      {{"window", "focus", "North"}, "Invalid focus direction 'north'; must be left, right, up, or down"},
      {{"window", "focus", "--window-id", " nope "}, "Invalid window id 'nope'" + window_id_hint},
      {{"window", "focus", "--window-id", "[1,2]", "--window-server-id", "0x"},
       "Invalid hexadecimal window server id: 0x"},
      {{"window", "close", "--window-id", R"({"pid":1,"idx":2})"}, R"(Invalid window server id: {"pid":1,"idx":2})"},
      {{"window", "close", "--window-id", "  "}, "window_server_id cannot be empty"},
      {{"window", "resize-by", "--amount", "inf"}, "invalid type: null, expected f64"},
      {{"config", "set-inner-gaps", "nan", "1"}, "invalid type: null, expected f64"},
      {{"layout", "move-node", "Left"}, "Invalid direction string: Left"},
      {{"layout", "join-window", " left"}, "Invalid direction string:  left"},
      {{"layout", "swap-windows", "[1,2]", "[3,0]"}, "Invalid window id '[3,0]'" + window_id_hint},
      {{"workspace", "set-layout", " Grid "},
       "Invalid layout mode 'grid'; must be traditional, bsp, stack, master_stack, scrolling, or floating"},
      {{"config", "set-animate", "yes"}, "Invalid boolean value: yes. Use true/false"},
      {{"config", "set-animate", "1"}, "Invalid boolean value: 1. Use true/false"},
      {{"config", "set-animation-easing", "Linear"}, "Invalid animation easing: Linear"},
      {{"config", "set-animation-easing", "ease-in-out"}, "Invalid animation easing: ease-in-out"},
      {{"display", "focus", "--direction", "sideways"},
       "Invalid focus direction 'sideways'; must be left, right, up, or down"},
      {{"space", "switch", "North"}, "Invalid focus direction 'north'; must be left, right, up, or down"},
      {{"save-layout", "/saved/\xff.ron"}, "path contains invalid UTF-8 characters"},
  };
  for (const auto& c : cases) {
    auto run = here(c.args);
    EXPECT_EQ(run.status, 1) << joined(c.args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: " + c.message + "\n") << joined(c.args);
  }
  EXPECT_TRUE(wm->requests().empty());
}

TEST_F(QuarnCliExecute, UsageErrorsEndWithTwoAndSendNothing) {
  struct Case {
    Args args;
    std::string message;  // the first line of standard error, after "error: "
  };
  const std::vector<Case> cases = {
      {{"workspace", "switch", "-1"}, "unexpected argument '-1' found"},
      {{"layout", "adjust-master-ratio", "-0.05"}, "unexpected argument '-0.05' found"},
      {{"layout", "adjust-master-count", "1.5"}, "invalid value '1.5' for '<DELTA>': invalid digit found in string"},
      {{"layout", "adjust-master-count", "2147483648"},
       "invalid value '2147483648' for '<DELTA>': 2147483648 is not in -2147483648..=2147483647"},
      {{"workspace", "move-window", "2", "4294967296"},
       "invalid value '4294967296' for '[WINDOW_ID]': 4294967296 is not in 0..=4294967295"},
      {{"display", "move-window", "--index", "0", "--window-id=-1"},
       "invalid value '-1' for '--window-id <WINDOW_ID>': -1 is not in 0..=4294967295"},
      {{"display", "move-window", "--index", "0", "--window-id", "-1"},
       "invalid value '-1' for '--window-id <WINDOW_ID>': -1 is not in 0..=4294967295"},
      {{"window", "resize-by", "--amount", "-ten"}, "a value is required for '--amount <AMOUNT>' but none was supplied"},
      {{"save-layout"}, "the following required argument was not provided: <PATH|--master>"},
      {{"load-layout", "a.ron", "--master"}, "the argument '[PATH]' cannot be used with '--master'"},
      {{"load-layout", "--master", "--scope", "Space"}, "invalid value 'Space' for '--scope <SCOPE>'"},
      {{"window", "resize-grow", "--orientation", "SMART"}, "invalid value 'SMART' for '--orientation <ORIENTATION>'"},
      {{"window", "focus", "left", "--window-id", "[1,2]"},
       "the argument '--window-id <WINDOW_ID>' cannot be used with '[DIRECTION]'"},
      {{"window", "focus", "--window-server-id", "42"},
       "the following required argument was not provided: --window-id <WINDOW_ID>"},
      {{"window", "resize-by"}, "the following required argument was not provided: --amount <AMOUNT>"},
      {{"window", "resize-by", "--amount", "0,5"}, "invalid value '0,5' for '--amount <AMOUNT>': invalid float literal"},
      {{"display", "focus", "--index", "1", "--uuid", "U"}, "the argument '--index <INDEX>' cannot be used with '--uuid <UUID>'"},
      {{"display", "move-mouse"},
       "the following required argument was not provided: <--direction <DIRECTION>|--index <INDEX>|--uuid <UUID>>"},
      {{"display", "move-workspace", "--index", "1", "--wrap-around=yes"},
       "unexpected value 'yes' for '--wrap-around' found; no more were expected"},
      {{"workspace", "next", "yes"}, "invalid value 'yes' for '[SKIP_EMPTY]'"},
      {{"config", "set-mouse-follows-focus", "on"}, "invalid value 'on' for '<VALUE>'"},
      {{"config", "set-animation-duration", "fast"}, "invalid value 'fast' for '<VALUE>': invalid float literal"},
      {{"config", "set-outer-gaps", "1", "2", "3"}, "the following required argument was not provided: <RIGHT>"},
      {{"layout", "ascend", "extra"}, "unexpected argument 'extra' found"},
      {{"layout", "swap-windows", "[1,2]"}, "the following required argument was not provided: <B>"},
  };
  for (const auto& c : cases) {
    auto run = here(c.args);
    EXPECT_EQ(run.status, 2) << joined(c.args);
    EXPECT_EQ(run.out, "");
    const std::string first_line = run.err.substr(0, run.err.find('\n'));
    EXPECT_EQ(first_line, "error: " + c.message) << joined(c.args);
  }
  EXPECT_TRUE(wm->requests().empty());
}

TEST_F(QuarnCliExecute, AGroupWithoutItsSubcommandPrintsItsHelp) {
  struct Case {
    std::string group;
    std::string about;
  };
  const std::vector<Case> cases = {
      {"window", "Window management commands"},
      {"workspace", "Virtual workspace commands"},
      {"layout", "Layout commands"},
      {"config", "Configuration management commands"},
      {"mission-control", "Mission control commands"},
      {"display", "Display/mouse commands"},
      {"space", "macOS space commands (Mission Control spaces, not virtual workspaces)"},
  };
  for (const auto& c : cases) {
    auto run = here({c.group});
    EXPECT_EQ(run.status, 2) << c.group;
    EXPECT_TRUE(run.err.starts_with(c.about + "\n\nUsage: quarn-cli execute " + c.group + " <COMMAND>")) << run.err;
  }
  EXPECT_TRUE(wm->requests().empty());
}

TEST_F(QuarnCliExecute, HelpShowsTheLongTextsDefaultsAndValueSets) {
  auto load = cli({"load-layout", "--help"});
  EXPECT_EQ(load.status, 0);
  EXPECT_TRUE(load.out.starts_with("Restore a layout file to the current workspace or macOS Space\n\n"
                                   "Use --master instead of PATH to load Quarn's master file.\n"))
      << load.out;
  for (const char* piece : {"Usage: quarn-cli execute load-layout [OPTIONS] <PATH|--master>\n",
                            "--master         Use Quarn's master file (~/.quarn/layout.ron)",
                            "[default: workspace] [possible values: workspace, space]"})
    EXPECT_NE(load.out.find(piece), std::string::npos) << piece << " in\n" << load.out;

  auto grow = cli({"window", "resize-grow", "--help"});
  EXPECT_NE(grow.out.find("Axis to resize; smart chooses the nearest applicable split [default: horizontal] "
                          "[possible values: horizontal, vertical, smart]"),
            std::string::npos)
      << grow.out;
  auto close = cli({"window", "close", "--help"});
  EXPECT_NE(close.out.find("--window-id <WINDOW_ID>  Optional window server ID; defaults to the focused window "
                           "[aliases: --window-server-id]"),
            std::string::npos)
      << close.out;
  EXPECT_TRUE(cli({"window", "resize-by", "--help"})
                  .out.starts_with("Resize the selected window by a fractional amount. - Pass a signed floating value"));
  EXPECT_TRUE(wm->requests().empty());
}

// The examples resize-by's help gives, run as the user copies them: each
// sends its amount, the negative one included.
TEST_F(QuarnCliExecute, TheExamplesOfResizeByHelpWork) {
  const std::string all_help = cli({"window", "resize-by", "--help"}).out;
  const std::string help = all_help.substr(0, all_help.find("\n\nUsage: "));  // the about text
  const std::string example = "quarn-cli execute window resize-by --amount ";
  std::vector<std::pair<std::string, std::string>> sent;  // amount as written, the JSON sent
  for (auto at = help.find(example); at != std::string::npos; at = help.find(example, at + 1)) {
    const auto begin = at + example.size();
    const std::string amount = help.substr(begin, help.find_first_of(" \n", begin) - begin);
    sent.emplace_back(amount, sent_by({"window", "resize-by", "--amount", amount}));
  }
  const auto resize_by = [](std::string_view amount) {
    return execute(R"({"layout":{"resize_window_by":{"amount":)" + std::string(amount) + "}}}");
  };
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"0.05", resize_by("0.05")},
                                                                      {"-0.10", resize_by("-0.1")}}))
      << all_help;
}

class QuarnCliLayoutFiles : public QuarnCliExecute {
 protected:
  TempDir files;
  // The working directory as the program sees it.
  fs::path home = fs::canonical(files.path());
};

TEST_F(QuarnCliLayoutFiles, APathIsSentAbsoluteAndRestoredFromItsSavedSpace) {
  write_file(home / "layouts/a.ron", valid_layout_text());
  const std::string dir = home.string();
  EXPECT_EQ(sent_by({"load-layout", "layouts/a.ron"}, {}, home),
            execute(R"({"reactor":{"restore_layout":{"path":")" + dir +
                    R"(/layouts/a.ron","scope":"workspace","source":"saved_active_space"}}})"));
  EXPECT_EQ(sent_by({"load-layout", dir + "/layouts/a.ron", "--scope", "space"}),
            execute(R"({"reactor":{"restore_layout":{"path":")" + dir +
                    R"(/layouts/a.ron","scope":"space","source":"saved_active_space"}}})"));
  // Saved as written: nothing is normalised, and the file need not exist yet.
  EXPECT_EQ(sent_by({"save-layout", "../b.ron"}, {}, home),
            execute(R"({"reactor":{"save_layout":{"path":")" + dir + R"(/../b.ron"}}})"));
}

TEST_F(QuarnCliLayoutFiles, TheMasterFileIsTheDataFoldersAndIsRestoredFromTheCurrentSpace) {
  const fs::path data = home / "state";
  write_file(data / "layout.ron", valid_layout_text());
  const Env env = {{"VELMORA_QUARN_DATA_DIR", data.string()}};
  const std::string master = (data / "layout.ron").string();
  EXPECT_EQ(sent_by({"load-layout", "--master", "--scope", "space"}, env),
            execute(R"({"reactor":{"restore_layout":{"path":")" + master +
                    R"(","scope":"space","source":"current_space"}}})"));
  EXPECT_EQ(sent_by({"save-layout", "--master"}, env),
            execute(R"({"reactor":{"save_layout":{"path":")" + master + R"("}}})"));
  // Without the variable the master file is the one under the home folder.
  EXPECT_EQ(sent_by({"save-layout", "--master"}, {{"VELMORA_QUARN_DATA_DIR", std::nullopt}, {"HOME", home.string()}}),
            execute(R"({"reactor":{"save_layout":{"path":")" + home.string() + R"(/.quarn/layout.ron"}}})"));
}

TEST_F(QuarnCliLayoutFiles, AFileThatDoesNotLoadIsNeverSent) {
  write_file(home / "bad.ron", "(not a layout");
  struct Case {
    Args args;
    std::string path;
  };
  const std::vector<Case> cases = {
      {{"load-layout", "bad.ron"}, (home / "bad.ron").string()},
      {{"load-layout", "missing.ron", "--scope", "space"}, (home / "missing.ron").string()},
  };
  for (const auto& c : cases) {
    auto run = cli(c.args, {}, home);
    EXPECT_EQ(run.status, 1) << joined(c.args);
    const std::string prefix = "Error: could not load layout file at " + c.path + ": ";
    EXPECT_TRUE(run.err.starts_with(prefix) && run.err.size() > prefix.size() + 1) << run.err;
  }
  // The master file is checked the same way.
  auto master = cli({"load-layout", "--master"}, {{"VELMORA_QUARN_DATA_DIR", (home / "empty").string()}});
  EXPECT_EQ(master.status, 1);
  EXPECT_TRUE(master.err.starts_with("Error: could not load layout file at " + (home / "empty/layout.ron").string()))
      << master.err;
  EXPECT_TRUE(wm->requests().empty());
}

}  // namespace
}  // namespace execute_test
